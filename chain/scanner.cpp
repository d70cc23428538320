#include "chain/scanner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "chain/find_queue.hpp"
#include "image/header_search.hpp"
#include "image/word_sum.hpp"
#include "io/read.hpp"

namespace zorv {
namespace {

// The bytes kept from one read to the next: a header that starts in the
// last 255 bytes is judged once it is whole.
constexpr std::size_t kCarry = IMAGE_HEADER_SIZE - 1;

// HeaderIDs taken from one search at a time.
constexpr std::size_t kHitsAtOnce = 256;

// Each read goes to the same place on a page boundary, where the kernel
// copies fastest, the bytes kept from the read before just in front of it.
constexpr std::size_t kPage = 4096;
static_assert(kCarry <= kPage);

// The sums of the stretch the running chains were last handed, kept for
// the next of them that sums the same stretch: every chain inside another's
// contents takes the same bytes, and they are summed once.
class LastSums : public SharedSums {
 public:
  PositionSums of(const std::uint8_t* data, std::size_t size) override {
    if (data != data_ || size != size_) {
      sums_ = positionSums(data, size);
      data_ = data;
      size_ = size;
    }
    return sums_;
  }
  // The bytes where the last stretch was are read anew.
  void forget() { data_ = nullptr; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  PositionSums sums_;
};

class Scanner {
 public:
  Scanner(ScanListener& listener, const ScanOptions& options)
      : options_(options),
        finds_(listener, options.rejectedAmongFinds, result_),
        fillRuns_([&listener](const Region& run) { listener.fillRun(run); }) {}

  ScanResult run(int fd);

 private:
  // The window holds the input from offset `windowStart_`.
  const std::uint8_t* at(std::uint64_t offset) const {
    return window_ + (offset - windowStart_);
  }
  // Brings every running chain up to `offset`; `lazily`, only those for
  // which it may change what the scan asks of them (each is up to the end
  // of the window before the window moves on).
  void feedTo(std::uint64_t offset, bool lazily = false);
  void candidate(std::uint64_t offset, bool whole);
  // Rejects the candidate at `offset` at once where nothing else is to be
  // done about it (no chain running, no list, a wrong header checksum):
  // dumps of HeaderIDs over and over cost a few nanoseconds each.
  bool quickReject(std::uint64_t offset, std::uint64_t windowEnd) {
    if (!running_.empty() || options_.listRejected ||
        offset + IMAGE_HEADER_SIZE > windowEnd) {
      return false;
    }
    const std::uint8_t* header = at(offset);
    if (loadField(header, U32Field::HeaderChecksum32) ==
        headerChecksum32(header, wordSum(offset))) {
      return false;
    }
    fedTo_ = std::max(fedTo_, offset);
    ++result_.rejected;
    return true;
  }
  // A sound header where no running chain reads one: a find of its own.
  // Kept out of candidate(), whose common case is a quick rejection.
  [[gnu::noinline]] void follow(std::uint64_t offset);
  // Counted, and listed when asked for.
  void reject(const RejectedCandidate& rejected) {
    ++result_.rejected;
    if (options_.listRejected) finds_.rejected(rejected);
  }
  // The exact sum of the 64 big-endian words of the header at `offset`.
  std::uint64_t wordSum(std::uint64_t offset);

  // A chain still being checked, and how far the input has been fed to it.
  struct Running {
    ChainCheck* check;
    std::uint64_t fedTo;
  };

  const ScanOptions& options_;
  ScanResult result_;
  FindQueue finds_;
  std::unique_ptr<std::uint8_t[]> storage_;  // the window's memory
  std::uint8_t* window_ = nullptr;
  FillRuns fillRuns_;
  std::uint64_t windowStart_ = 0;
  // The word sum of the last header summed, and where it starts.
  bool summed_ = false;
  std::uint64_t sumAt_ = 0;
  std::uint64_t sum_ = 0;
  std::uint64_t fedTo_ = 0;  // the scan has come this far
  // The finds whose chains are still being checked, in file order; at most
  // SCAN_CHAINS_AT_ONCE.
  std::vector<Running> running_;
  LastSums lastSums_;
};

void Scanner::feedTo(std::uint64_t offset, bool lazily) {
  fedTo_ = std::max(fedTo_, offset);
  bool finished = false;
  for (Running& chain : running_) {
    if (chain.fedTo >= offset) continue;
    // Contents that go on past `offset` are taken later, in one piece with
    // the bytes after them: nothing the scan asks of the chain changes
    // meanwhile, and every chain inside them then takes the same stretch.
    if (lazily && chain.check->quietUntil() > offset) continue;
    chain.check->feed(at(chain.fedTo),
                      static_cast<std::size_t>(offset - chain.fedTo));
    chain.fedTo = offset;
    finished = finished || chain.check->done();
  }
  if (finished) {
    std::erase_if(running_,
                  [](const Running& chain) { return chain.check->done(); });
  }
}

void Scanner::candidate(std::uint64_t offset, bool whole) {
  // A header that a running chain reads next belongs to that chain.
  for (const Running& chain : running_) {
    if (!chain.check->done() && chain.check->nextHeaderAt() == offset) {
      return;
    }
  }
  using Reason = RejectedCandidate::Reason;
  if (!whole) {
    reject({offset, Reason::CutShort, 0, 0});
    return;
  }
  const std::uint8_t* header = at(offset);
  const std::uint32_t found = loadField(header, U32Field::HeaderChecksum32);
  const std::uint32_t expected = headerChecksum32(header, wordSum(offset));
  if (found != expected) {
    reject({offset, Reason::HeaderChecksum, expected, found});
  } else if (running_.size() >= SCAN_CHAINS_AT_ONCE) {
    ++result_.unchecked;
    reject({offset, Reason::NotChecked, 0, 0});
  } else {
    follow(offset);
  }
}

void Scanner::follow(std::uint64_t offset) {
  CheckOptions options;
  options.trailingToClaim = true;
  options.sharedSums = &lastSums_;
  ChainCheck& check = finds_.follow(offset, options);
  // It starts where the scan has come already.
  check.feed(at(offset), static_cast<std::size_t>(fedTo_ - offset));
  if (!check.done()) running_.push_back({&check, fedTo_});
}

inline std::uint64_t Scanner::wordSum(std::uint64_t offset) {
  // A header that starts a whole number of words after the last one summed,
  // and overlaps it, as HeaderIDs over and over do: the words that leave
  // come off its sum and the words that join go on, the bytes between both
  // headers' starts still in the window.
  const std::uint64_t step = offset - sumAt_;
  if (summed_ && offset >= sumAt_ && step < IMAGE_HEADER_SIZE / 2 &&
      step % 4 == 0 && sumAt_ >= windowStart_) {
    const std::uint8_t* leaving = at(sumAt_);
    std::uint64_t sum = sum_;  // in a register, not stored word by word
    for (std::size_t i = 0; i < step; i += 4) {
      sum -= loadBigEndian32(leaving + i);
      sum += loadBigEndian32(leaving + i + IMAGE_HEADER_SIZE);
    }
    sum_ = sum;
  } else {
    sum_ = sumBigEndianWords(at(offset), IMAGE_HEADER_SIZE / 4);
  }
  summed_ = true;
  sumAt_ = offset;
  return sum_;
}

ScanResult Scanner::run(int fd) {
  const std::size_t readSize = std::max<std::size_t>(1, options_.readSize);
  storage_.reset(new std::uint8_t[2 * kPage + readSize]);
  // The first page boundary after the first page of the storage.
  std::uint8_t* const afterPage = storage_.get() + kPage;
  std::uint8_t* const readAt =
      afterPage +
      (kPage - reinterpret_cast<std::uintptr_t>(afterPage) % kPage) % kPage;
  window_ = readAt;
  if (struct stat st{}; options_.progress != nullptr && fstat(fd, &st) == 0 &&
                        S_ISREG(st.st_mode)) {
    options_.progress->total(static_cast<std::uint64_t>(st.st_size));
  }
  std::size_t kept = 0;             // bytes carried over at the window's start
  std::uint64_t nextCandidate = 0;  // the first offset not yet looked at
  for (;;) {
    const Result<std::size_t> read =
        readSome(fd, {readAt, readSize}, windowStart_ + kept);
    if (!read) {
      result_.error = read.error();
      return result_;
    }
    const std::size_t n = read.value();
    lastSums_.forget();
    if (options_.progress != nullptr) options_.progress->advance(n);
    fillRuns_.bytes({readAt, n});
    result_.bytes += n;
    const std::uint64_t windowEnd = windowStart_ + kept + n;
    const bool end = n == 0;
    if (end) fillRuns_.finish();
    // Header starts whose 256 bytes are all here; at the end, every one.
    const std::uint64_t lastWhole =
        windowEnd >= IMAGE_HEADER_SIZE ? windowEnd - IMAGE_HEADER_SIZE : 0;
    const std::uint64_t searchEnd =
        end ? windowEnd
            : std::min(windowEnd, lastWhole + IMAGE_HEADER_ID.size());
    std::uint64_t from = std::max(nextCandidate, windowStart_);
    bool searching = true;
    while (searching && from + IMAGE_HEADER_ID.size() <= searchEnd) {
      std::uint32_t hits[kHitsAtOnce];
      const std::size_t count =
          findHeaderIds(at(from), static_cast<std::size_t>(searchEnd - from),
                        hits, kHitsAtOnce);
      searching = count == kHitsAtOnce;
      for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t offset = from + hits[k];
        if (quickReject(offset, windowEnd)) {
          nextCandidate = offset + 1;
          continue;
        }
        if (offset + IMAGE_HEADER_SIZE <= windowEnd) {
          feedTo(offset, true);
          candidate(offset, true);
        } else if (end) {
          feedTo(windowEnd);
          candidate(offset, false);
        } else {
          searching = false;  // judged once the rest of its header is read
          break;
        }
        if (result_.spoolError) return result_;
        nextCandidate = offset + 1;
      }
      from = std::max(from, nextCandidate);
    }
    feedTo(windowEnd);
    if (end) running_.clear();  // each is finished as it is handed on
    finds_.handOn(end);
    if (end || result_.spoolError) return result_;
    nextCandidate = std::max(from, windowEnd > kCarry ? windowEnd - kCarry : 0);
    // The last bytes move to just before where the next read goes.
    const std::uint64_t keepFrom =
        std::max(windowStart_, std::min(nextCandidate, windowEnd > kCarry
                                                           ? windowEnd - kCarry
                                                           : std::uint64_t{0}));
    kept = static_cast<std::size_t>(windowEnd - keepFrom);
    std::memmove(readAt - kept, at(keepFrom), kept);
    window_ = readAt - kept;
    windowStart_ = keepFrom;
  }
}

}  // namespace

ScanResult scanImages(int fd, ScanListener& listener,
                      const ScanOptions& options) {
  return Scanner(listener, options).run(fd);
}

std::uint64_t chainEndOf(const FoundChain& chain) {
  if (chain.end) return chain.end->offset + chain.end->counted;
  return chain.imagesEnd;
}

}  // namespace zorv
