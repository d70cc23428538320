// The rebuild of an image or image chain from its parts: which
// zorv-makeimage runs make the file again byte for byte, what in the file
// no run of zorv-makeimage can make, and the shell script that does the
// runs. No I/O: unpacking (checkimage/unpack.hpp) reads the file and writes
// the parts and the script (rebuild/rebuild_script.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain/chain_layout.hpp"
#include "image/image_header.hpp"
#include "image/image_rules.hpp"

namespace zorv {

// Whether `zorv-makeimage -t` needs -v, or -i, to make these settings:
// bytes 0..5 of the contents version are not all zero, or bytes 6..7.
bool givesVersion(const CreateSettings& settings);
bool givesProduct(const CreateSettings& settings);

// The arguments of zorv-makeimage after its name, in the order it takes
// them: "-t<type>", `source`, then "-v...", "-i..", "-r0x...", "-pimg...",
// "-ptot..." where given.
std::vector<std::string> makeImageArguments(const CreateSettings& options,
                                            const std::string& source);

// One command of a rebuild, on files of the directory it runs in.
struct RebuildStep {
  enum class Kind {
    Make,     // zorv-makeimage -t: the contents file inputs[0] into output
    Combine,  // zorv-makeimage -c: the 2 or 3 inputs into output
    Append,   // the bytes of inputs[0] appended to output
    Rename,   // inputs[0] renamed to output, replacing it
  };
  Kind kind = Kind::Make;
  std::vector<std::string> inputs;
  std::string output;
  CreateSettings options;  // Make
};

// Padding after the last image, kept in a file of its own.
struct PaddingFile {
  std::string name;
  std::uint64_t offset = 0;  // in the file taken apart
  std::uint64_t bytes = 0;
  // The chain's remaining lengths count it: it goes onto the last image
  // before the combine; otherwise it is appended to the chain.
  bool counted = false;
};

struct RebuildPlan {
  std::string output;                      // the rebuilt file's name
  std::vector<std::string> contentsFiles;  // the contents of image 1, 2, ...
  // The padding in file order: none, one file ("padding.bin", counted or
  // not), or, when the chain counts only part of it, the counted part
  // ("padding-in-chain.bin") and the rest ("padding-after-chain.bin").
  std::vector<PaddingFile> paddingFiles;
  std::string script;  // the script's own name
  // Files the steps make on the way and the script removes at its end.
  std::vector<std::string> scratchFiles;
  bool paddingCounted = false;  // the chain's remaining lengths count some
  std::vector<RebuildStep> steps;
  // Bytes of the file that no run of zorv-makeimage makes again; empty
  // when the steps make the file byte for byte.
  std::vector<Finding> problems;
};

// Plans the rebuild of the file `layout` describes as `output`, a plain
// file name. The names the plan gives are "image1.bin", "image2.bin", ...,
// "padding.bin" (or "padding-in-chain.bin" and "padding-after-chain.bin"),
// "rebuild.sh" and the scratch files "image1.rom", ...,
// "tail2.rom", ..., "chain.rom"; when `output` is one of them, each has a
// "_" more in front until none is.
RebuildPlan planRebuild(const ChainLayout& layout, const std::string& output);

}  // namespace zorv
