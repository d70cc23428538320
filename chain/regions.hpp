// A flash dump as consecutive regions: the chains the scan found, erased
// flash (0xFF), zeros, and other data between them. The fill runs are found
// as the bytes go by, in the scan's one pass; the regions are laid out once
// the finds are known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorv {

enum class RegionKind { Chain, Erased, Zeros, Data };

// "chain", "erased", "zeros" or "data": the kind's name in reports.
const char* regionKindName(RegionKind kind);

struct Region {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  RegionKind kind = RegionKind::Data;
  // For a chain, its place among the finds (0 is the first).
  std::size_t find = 0;
};

// A run of one fill byte (0xFF or 0x00) is a region of its own when it is
// at least this long, an erased flash page; shorter runs are part of the
// data around them, unless they are the padding right after a chain.
inline constexpr std::uint64_t FILL_RUN_MINIMUM = 4096;

// Finds the runs of 0xFF and of 0x00 at least `minimum` bytes long in
// bytes handed on in order, in pieces of any size. Random data costs a look
// at one byte in every minimum / 2; a run, a pass over its bytes. Keeps one
// Region per run found.
class FillRuns {
 public:
  explicit FillRuns(std::uint64_t minimum = FILL_RUN_MINIMUM);
  void bytes(std::span<const std::uint8_t> piece);
  // After the last piece: closes a run that reaches the end.
  void finish();
  const std::vector<Region>& runs() const { return runs_; }

 private:
  void close(std::uint64_t end);

  std::uint64_t minimum_;
  std::uint64_t stride_;
  std::uint64_t offset_ = 0;      // of the next piece's first byte
  std::uint64_t nextSample_ = 0;  // the next byte looked at outside a run
  // Where the bytes not yet ruled out of a run begin: a run found later
  // reaches back no further than this.
  std::uint64_t floor_ = 0;
  // The run under way: its byte and first offset.
  bool inRun_ = false;
  std::uint8_t runByte_ = 0;
  std::uint64_t runStart_ = 0;
  // The previous piece's last bytes equal to its last byte, from floor_ on.
  std::uint8_t tailByte_ = 0;
  std::uint64_t tailLength_ = 0;
  std::vector<Region> runs_;
};

// A find's bytes, and the padding right after them (0 bytes when none).
struct FoundSpan {
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  std::uint64_t padding = 0;
  bool erased = false;  // the padding is 0xFF (else 0x00)
};

// The dump of `size` bytes as consecutive regions from offset 0 to its
// end: each find (in file order, not overlapping) and its padding, the fill
// runs (clipped to the room between finds), and data in every gap.
std::vector<Region> layOutRegions(std::uint64_t size,
                                  const std::vector<FoundSpan>& finds,
                                  const std::vector<Region>& runs);

}  // namespace zorv
