/*
 * Splits a byte stream into regions in two stages. FillRuns takes the bytes piece by piece,
 * samples them sparsely and reports long runs of 0xFF or 0x00 by absolute offset. RegionLayout
 * takes those runs and the chains found, fills the gaps between chains with runs and data, and
 * hands regions on in file order. A run must reach it before any find that starts after it,
 * because laying out a find settles everything before that find. Both need a final finish() call,
 * which releases what they still hold back.
 */
#include "chain/regions.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zorv {

const char* regionKindName(RegionKind kind) {
  switch (kind) {
    case RegionKind::Chain:
      return "chain";
    case RegionKind::Erased:
      return "erased";
    case RegionKind::Zeros:
      return "zeros";
    case RegionKind::Data:
      break;
  }
  return "data";
}

namespace {

// The index of the first of `size` bytes that is not `value`, or `size`.
std::size_t firstOther(const std::uint8_t* bytes, std::size_t size,
                       std::uint8_t value) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  // The multiplication repeats the value in all eight bytes: 0xFF gives a word of all ones.
  const std::uint64_t pattern = 0x0101010101010101ULL * value;
  std::size_t i = 0;
  // 64 bytes a step while they all hold the value: one test each step.
  typedef std::uint64_t U64x2 __attribute__((vector_size(16)));
  constexpr std::size_t kVector = sizeof(U64x2);
  const U64x2 patterns = {pattern, pattern};
  for (; i + 4 * kVector <= size; i += 4 * kVector) {
    U64x2 v0, v1, v2, v3;
    std::memcpy(&v0, bytes + i, kVector);
    std::memcpy(&v1, bytes + i + kVector, kVector);
    std::memcpy(&v2, bytes + i + 2 * kVector, kVector);
    std::memcpy(&v3, bytes + i + 3 * kVector, kVector);
    const U64x2 other = ((v0 ^ patterns) | (v1 ^ patterns)) |
                        ((v2 ^ patterns) | (v3 ^ patterns));
    // The differing byte is somewhere in these 64; the word loop and then the byte loop below
    // narrow it down from the same i.
    if ((other[0] | other[1]) != 0) break;
  }
  for (; i + kWord <= size; i += kWord) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, kWord);
    if (word != pattern) break;
  }
  while (i < size && bytes[i] == value) ++i;
  return i;
}

bool isFill(std::uint8_t byte) { return byte == 0xFF || byte == 0x00; }

RegionKind fillKind(std::uint8_t byte) {
  return byte == 0xFF ? RegionKind::Erased : RegionKind::Zeros;
}

}  // namespace

// The minimum is raised to at least 2 so that the stride is at least 1; with a stride of 0 the
// sampling would never move on. A minimum of 4096 gives a stride of 2048.
FillRuns::FillRuns(Sink run, std::uint64_t minimum)
    : run_(std::move(run)),
      minimum_(std::max<std::uint64_t>(minimum, 2)),
      stride_(minimum_ / 2) {}

void FillRuns::close(std::uint64_t end) {
  if (end - runStart_ >= minimum_) {
    run_({runStart_, end - runStart_, fillKind(runByte_), 0});
  }
  // No later run can reach back before `end`, and the byte at `end` is sampled next, so zeros that
  // follow 0xFF directly are caught from their first byte.
  inRun_ = false;
  floor_ = end;
  nextSample_ = end;
}

void FillRuns::bytes(std::span<const std::uint8_t> piece) {
  const std::uint8_t* p = piece.data();
  const std::size_t n = piece.size();
  const std::uint64_t base = offset_;
  std::size_t i = 0;
  while (i < n) {
    if (inRun_) {
      const std::size_t j = i + firstOther(p + i, n - i, runByte_);
      // The run goes on into the next piece; runStart_ is an absolute offset, so it stays valid
      // there.
      if (j == n) break;
      close(base + j);
      i = j;
      continue;
    }
    // Outside a run only every stride-th byte is looked at: a run of the
    // minimum length holds at least one of them.
    if (nextSample_ >= base + n) break;
    // Outside a run nextSample_ never lies before this piece, so the difference cannot wrap.
    const std::size_t s = nextSample_ - base;
    const std::uint8_t b = p[s];
    if (!isFill(b)) {
      nextSample_ += stride_;
      continue;
    }
    // Back to where the run begins, into the previous piece's last bytes
    // when it reaches this piece's start.
    const std::size_t lowest = floor_ > base ? floor_ - base : 0;
    std::size_t k = s;
    while (k > lowest && p[k - 1] == b) --k;
    runStart_ = base + k;
    // The run fills this piece up to the sample, so the equal bytes that ended the previous piece
    // belong to it too: with base 1000 and a tail of 300 it starts at 700.
    if (k == 0 && tailByte_ == b) runStart_ -= tailLength_;
    inRun_ = true;
    runByte_ = b;
    i = s + 1;
  }
  // The last bytes of this piece, for a run that the next one goes on with.
  if (!inRun_ && n > 0) {
    const std::uint8_t last = p[n - 1];
    const std::size_t lowest = floor_ > base ? floor_ - base : 0;
    std::size_t k = n - 1;
    while (k > lowest && p[k - 1] == last) --k;
    std::uint64_t length = n - k;
    // A piece made of one byte value throughout extends the earlier tail, so a run spread over
    // many small pieces keeps its full length until a sample hits it.
    if (k == 0 && tailByte_ == last) length += tailLength_;
    tailByte_ = last;
    tailLength_ = isFill(last) && base + k >= floor_ ? length : 0;
  } else {
    tailLength_ = 0;
  }
  offset_ = base + n;
}

void FillRuns::finish() {
  if (inRun_) close(offset_);
  tailLength_ = 0;
}

RegionLayout::RegionLayout(Sink region, std::uint64_t minimum)
    : region_(std::move(region)), minimum_(minimum) {}

// Holds the newest region back in last_ so that an adjoining one of the same kind can lengthen it,
// and hands it on when a different one follows. Chains are never joined, so each find keeps its
// own region and index. An empty range adds nothing, which lets callers pass gaps or padding of 0
// bytes.
Status RegionLayout::add(std::uint64_t from, std::uint64_t to, RegionKind kind,
                         std::size_t find) {
  if (from >= to) return {};
  if (last_ && kind != RegionKind::Chain && last_->kind == kind &&
      last_->offset + last_->length == from) {
    last_->length += to - from;
    return {};
  }
  if (last_) {
    if (Status status = region_(*last_)) return status;
  }
  last_ = Region{from, to - from, kind, find};
  return {};
}

Status RegionLayout::run(const Region& run) {
  if (run.offset + run.length <= at_) return {};  // inside what is laid out
  return runs_.push(run);
}

// Cuts each waiting run to the gap and makes it a region only if the part left is long enough.
// With a minimum of 4096, a run from 8000 to 20000 and a gap ending at 10000, the 2000 bytes
// inside become data; if the chain there ends at 12000, the next gap can still use the other 8000.
Status RegionLayout::gap(std::uint64_t to) {
  while (at_ < to) {
    if (!nextRun_ && runs_.waiting() != 0) {
      nextRun_.emplace();
      if (Status status = runs_.pop(*nextRun_)) return status;
    }
    if (!nextRun_ || nextRun_->offset >= to) break;
    const Region run = *nextRun_;
    const std::uint64_t runEnd = run.offset + run.length;
    // A run that reaches past this gap stays in nextRun_, since its rest may count in the gap
    // after the next chain.
    if (runEnd <= to) nextRun_.reset();
    const std::uint64_t start = std::max(run.offset, at_);
    const std::uint64_t stop = std::min(runEnd, to);
    // Testing stop <= start first keeps the unsigned difference from wrapping when the run ends
    // before at_.
    if (stop <= start || stop - start < minimum_) {
      // The run is still held, so going round again would meet it unchanged without end.
      if (runEnd > to) break;
      continue;
    }
    if (Status status = add(at_, start, RegionKind::Data, 0)) return status;
    if (Status status = add(start, stop, run.kind, 0)) return status;
    at_ = stop;
  }
  if (Status status = add(at_, to, RegionKind::Data, 0)) return status;
  at_ = std::max(at_, to);
  return {};
}

Status RegionLayout::find(const FoundSpan& found, std::size_t index) {
  if (found.offset < at_) return {};  // inside the one before: not its own
  if (Status status = gap(found.offset)) return status;
  if (Status status = add(found.offset, found.end, RegionKind::Chain, index)) {
    return status;
  }
  // Padding gets its region whatever its length, and a fill run of the same kind that goes on
  // after it is joined to it by add() if the rest is long enough.
  if (Status status =
          add(found.end, found.end + found.padding,
              found.erased ? RegionKind::Erased : RegionKind::Zeros, 0)) {
    return status;
  }
  at_ = std::max(at_, found.end + found.padding);
  return {};
}

Status RegionLayout::finish(std::uint64_t size) {
  if (Status status = gap(size)) return status;
  if (!last_) return {};
  // last_ is emptied before the hand-over, so the region is not handed on twice.
  const Region last = *last_;
  last_.reset();
  return region_(last);
}

std::vector<Region> layOutRegions(std::uint64_t size,
                                  const std::vector<FoundSpan>& finds,
                                  const std::vector<Region>& runs,
                                  std::uint64_t minimum) {
  std::vector<Region> regions;
  RegionLayout layout(
      [&](const Region& region) -> Status {
        regions.push_back(region);
        return {};
      },
      minimum);
  std::size_t run = 0;
  for (std::size_t f = 0; f < finds.size(); ++f) {
    // The runs found before the find: those that start before it.
    for (; run < runs.size() && runs[run].offset < finds[f].offset; ++run) {
      (void)layout.run(runs[run]);
    }
    (void)layout.find(finds[f], f);
  }
  // Runs that start at or after the last find's offset come here; run() drops those that end
  // within what is laid out.
  for (; run < runs.size(); ++run) (void)layout.run(runs[run]);
  (void)layout.finish(size);
  return regions;
}

}  // namespace zorv
