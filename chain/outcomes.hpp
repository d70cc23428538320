// What a check or a scan came to beyond each chain's own checks: the
// verdict of a run, and what the passes that ride on the one read found (a
// detached signature, digests, a find's carved file). The passes fill them;
// the reports print them; the program entries turn the verdict into an exit
// status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chain/listener.hpp"

namespace zorv {

// What a check, a scan, an extraction or an unpacking came to.
enum class Verdict {
  Ok,       // every image checked is sound (warnings allowed)
  Corrupt,  // an image is corrupt
  Trouble,  // a file could not be opened, read or written
};

// What the check of a detached signature (--key) came to.
struct SignatureOutcome {
  bool good = false;  // the signature and its trusted comment hold
  std::string keyId;  // "0x5477CCA8A3342FC4"; empty when never read
  std::string form;   // "prehashed" or "legacy"; empty when never read
  // Shown only when `good`.
  std::string trustedComment;
  // Why it is not good: "signature does not match the image", ...
  std::string failure;
  // The trusted comment holds a record of the chain (see chainRecord)
  // that differs from what the check found; `mismatch` says how.
  std::string mismatch;
  // A good signature of the chain alone, in a file that goes on with
  // padding (a partition read back from flash): the bytes it covers from
  // the start, and those after them, all 0xFF (`erased`) or all 0x00.
  struct Covered {
    std::uint64_t bytes = 0;
    std::uint64_t after = 0;
    bool erased = false;
  };
  std::optional<Covered> covers;
};

// SHA-256 of the whole file and of each image's contents (--digest), in
// lower-case hexadecimal.
struct DigestOutcome {
  std::string file;
  std::vector<std::pair<unsigned, std::string>> images;  // number, digest
};

// SHA-256 of a chain found by the scan (--scan --digest), from its first
// header to its end as the check finds it: the end of its last image, and
// the padding after it that its remaining lengths count; where the chain
// breaks off, the end of the input. And of each image's contents.
struct FindDigests {
  std::string chain;
  std::uint64_t chainBytes = 0;
  std::vector<std::pair<unsigned, std::string>> images;  // number, digest
};

// A find of the scan as its report takes it, once and whole: its chain as
// checked, and what the passes that ride on the scan added to it.
struct Find {
  const FoundChain& chain;
  std::optional<FindDigests> digests;  // --digest
  std::optional<std::string> carved;   // --carve: the file its chain went to
};

}  // namespace zorv
