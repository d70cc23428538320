#include "chain/regions.hpp"

#include <algorithm>
#include <cstring>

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
  const std::uint64_t pattern = 0x0101010101010101ULL * value;
  std::size_t i = 0;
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

FillRuns::FillRuns(std::uint64_t minimum)
    : minimum_(std::max<std::uint64_t>(minimum, 2)), stride_(minimum_ / 2) {}

void FillRuns::close(std::uint64_t end) {
  if (end - runStart_ >= minimum_) {
    runs_.push_back({runStart_, end - runStart_, fillKind(runByte_), 0});
  }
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
      if (j == n) break;
      close(base + j);
      i = j;
      continue;
    }
    // Outside a run only every stride-th byte is looked at: a run of the
    // minimum length holds at least one of them.
    if (nextSample_ >= base + n) break;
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

std::vector<Region> layOutRegions(std::uint64_t size,
                                  const std::vector<FoundSpan>& finds,
                                  const std::vector<Region>& runs) {
  std::vector<Region> regions;
  const auto add = [&](std::uint64_t from, std::uint64_t to, RegionKind kind,
                       std::size_t find) {
    to = std::min(to, size);
    if (from >= to) return;
    if (kind != RegionKind::Chain && !regions.empty() &&
        regions.back().kind == kind &&
        regions.back().offset + regions.back().length == from) {
      regions.back().length += to - from;
      return;
    }
    regions.push_back({from, to - from, kind, find});
  };
  std::size_t run = 0;
  // The room [from, to) between finds: the fill runs in it, data around.
  const auto fillGap = [&](std::uint64_t from, std::uint64_t to) {
    while (run < runs.size() && runs[run].offset + runs[run].length <= from) {
      ++run;
    }
    std::uint64_t at = from;
    for (std::size_t r = run; r < runs.size() && runs[r].offset < to; ++r) {
      const std::uint64_t start = std::max(runs[r].offset, at);
      const std::uint64_t stop = std::min(runs[r].offset + runs[r].length, to);
      if (start >= stop) continue;
      add(at, start, RegionKind::Data, 0);
      add(start, stop, runs[r].kind, 0);
      at = stop;
    }
    add(at, to, RegionKind::Data, 0);
  };
  std::uint64_t at = 0;
  for (std::size_t f = 0; f < finds.size(); ++f) {
    const FoundSpan& found = finds[f];
    if (found.offset < at) continue;  // inside the one before: not its own
    fillGap(at, found.offset);
    add(found.offset, found.end, RegionKind::Chain, f);
    add(found.end, found.end + found.padding,
        found.erased ? RegionKind::Erased : RegionKind::Zeros, 0);
    at = std::min(size, std::max(at, found.end + found.padding));
  }
  fillGap(at, size);
  return regions;
}

}  // namespace zorv
