// The rebuild of an image or image chain from its parts: which
// zorv-makeimage runs make the file again byte for byte, what in the file
// no run of zorv-makeimage can make, and the shell script that does the
// runs. No I/O: unpacking (verify/unpack.hpp) reads the file and writes the
// parts and the script.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_header.hpp"
#include "io/io_error.hpp"
#include "verify/image_verify.hpp"

namespace zorv {

// The options of one `zorv-makeimage -t` run. An option that is not given
// leaves its bytes zero.
struct MakeImageOptions {
  std::uint32_t type = 0;                  // -t
  ContentsVersion version{};               // bytes 0..5 from -v, 6..7 from -i
  bool giveVersion = false;                // -v
  bool giveProduct = false;                // -i
  std::uint32_t loadAddress = 0;           // -r, given when not 0
  std::uint32_t imagePartitionKBytes = 0;  // -pimg, given when not 0
  std::uint32_t totalPartitionKBytes = 0;  // -ptot, given when not 0
};

// The arguments of zorv-makeimage after its name, in the order it takes
// them: "-t<type>", `source`, then "-v...", "-i..", "-r0x...", "-pimg...",
// "-ptot..." where given.
std::vector<std::string> makeImageArguments(const MakeImageOptions& options,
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
  MakeImageOptions options;  // Make
};

// Bytes of the file that no run of zorv-makeimage makes again.
struct RebuildProblem {
  unsigned image = 0;  // 1 is the first; 0 for the file as a whole
  std::uint64_t offset = 0;
  std::string field;
  std::string detail;
};

// "  not rebuildable: image 2, offset 0x2078: HeaderType: ...\n"
std::string rebuildProblemLine(const RebuildProblem& problem);

// What the check learns about a file, as a rebuild needs it.
struct ChainLayout {
  std::vector<ImageSummary> images;
  std::vector<Finding> corrupt;  // every finding that makes an image corrupt
  std::uint64_t chainEnd = 0;    // file offset after the last image
  std::uint64_t trailing = 0;    // bytes after it
  bool padding = false;          // they are all 0xFF or all 0x00
};

// Walks the file in `image` from its current position as the check does.
// The stream's failure, if any.
IoStatus readChainLayout(std::FILE* image, ChainLayout& layout);

struct RebuildPlan {
  std::string output;                      // the rebuilt file's name
  std::vector<std::string> contentsFiles;  // the contents of image 1, 2, ...
  std::string paddingFile;                 // empty without padding
  std::string script;                      // the script's own name
  // Files the steps make on the way and the script removes at its end.
  std::vector<std::string> scratchFiles;
  bool paddingCounted = false;  // the chain's remaining lengths count it
  std::vector<RebuildStep> steps;
  // Empty when the steps make the file byte for byte.
  std::vector<RebuildProblem> problems;
};

// Plans the rebuild of the file `layout` describes as `output`, a plain
// file name. The names the plan gives are "image1.bin", "image2.bin", ...,
// "padding.bin", "rebuild.sh" and the scratch files "image1.rom", ...,
// "tail2.rom", ..., "chain.rom"; when `output` is one of them, each has a
// "_" more in front until none is.
RebuildPlan planRebuild(const ChainLayout& layout, const std::string& output);

// The POSIX sh script that runs the plan's steps in its own directory.
// `paddingBytes` is for its comments.
std::string rebuildScript(const RebuildPlan& plan, std::uint64_t paddingBytes);

// `text` as one shell word in single quotes, each ' written as '\''.
std::string shellQuoted(std::string_view text);

}  // namespace zorv
