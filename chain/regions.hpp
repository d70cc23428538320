// A flash dump as consecutive regions: the chains the scan found, erased
// flash (0xFF), zeros, and other data between them. The fill runs are found
// as the bytes go by, in the scan's one pass; the regions are laid out as
// the finds come, each handed on once it is final.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "io/error.hpp"
#include "io/spool.hpp"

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

// Regions waiting in a spool, in file order: those of a scan wait there
// for the report to print them after the finds.
using RegionSpool = RecordSpool<Region>;

// A run of one fill byte (0xFF or 0x00) is a region of its own when it is
// at least this long, an erased flash page; shorter runs are part of the
// data around them, unless they are the padding right after a chain.
inline constexpr std::uint64_t FILL_RUN_MINIMUM = 4096;

// Finds the runs of 0xFF and of 0x00 at least `minimum` bytes long in
// bytes handed on in order, in pieces of any size, and hands each to `run`
// once it has ended. Random data costs a look at one byte in every
// minimum / 2; a run, a pass over its bytes.
class FillRuns {
 public:
  using Sink = std::function<void(const Region&)>;
  explicit FillRuns(Sink run, std::uint64_t minimum = FILL_RUN_MINIMUM);
  void bytes(std::span<const std::uint8_t> piece);
  // After the last piece: closes a run that reaches the end.
  void finish();

 private:
  void close(std::uint64_t end);

  Sink run_;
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
};

// A find's bytes, and the padding right after them (0 bytes when none).
struct FoundSpan {
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  std::uint64_t padding = 0;
  bool erased = false;  // the padding is 0xFF (else 0x00)
};

// The dump as consecutive regions from offset 0 to its end, laid out as
// the fill runs and the finds come, each region handed on once it is
// final: each find (in file order; one inside the one before is none of
// its own) and its padding, data in every gap, and the fill runs in the
// gaps. A region's kind depends only on the bytes in it: a run counts for
// the part of it in a gap, and only when that part is itself at least
// `minimum` long. The runs that wait for the finds before them wait in a
// spool, so that the memory stays the same however many there are.
class RegionLayout {
 public:
  using Sink = std::function<Status(const Region&)>;
  explicit RegionLayout(Sink region, std::uint64_t minimum = FILL_RUN_MINIMUM);

  // A fill run, in file order, whenever it is found: before every find
  // that starts after it.
  Status run(const Region& run);
  // The find numbered `index` (0 is the first) and its span.
  Status find(const FoundSpan& found, std::size_t index);
  // The dump ends after `size` bytes: the last regions go.
  Status finish(std::uint64_t size);

 private:
  // Lays out the gap from at_ to `to`.
  Status gap(std::uint64_t to);
  Status add(std::uint64_t from, std::uint64_t to, RegionKind kind,
             std::size_t find);

  Sink region_;
  std::uint64_t minimum_;
  std::uint64_t at_ = 0;  // laid out up to here
  RecordSpool<Region> runs_;
  std::optional<Region> nextRun_;  // the oldest run waiting, taken out
  std::optional<Region> last_;     // not yet handed on: the next may join it
};

// The dump of `size` bytes laid out whole (RegionLayout).
std::vector<Region> layOutRegions(std::uint64_t size,
                                  const std::vector<FoundSpan>& finds,
                                  const std::vector<Region>& runs,
                                  std::uint64_t minimum = FILL_RUN_MINIMUM);

}  // namespace zorv
