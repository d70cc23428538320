// Fuzzing of the dump scan against a reference that tries every offset.
// The input is the dump itself; the scan reads it in pieces of a size taken
// from its last byte, so finds straddle its reads.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "chain/chain_check.hpp"
#include "chain/scanner.hpp"
#include "fuzz/fuzz_support.hpp"
#include "image/image_header.hpp"

namespace {

struct Find {
  std::uint64_t offset;
  unsigned images;
  zorv::CheckResult result;
};

struct Collected : zorv::ScanListener {
  std::vector<Find> finds;
  void found(const zorv::FoundChain& chain) override {
    finds.push_back({chain.offset, chain.result.images, chain.result});
  }
};

struct Ignored : zorv::ChainListener {
  void image(const zorv::ImageSummary& /*summary*/,
             const std::vector<zorv::Finding>& /*findings*/) override {}
};

// The check of the chain at `at` on its own, handed every byte after it at
// once and summing them itself: what the scan, which hands the bytes of
// chains inside others in shared and deferred pieces, must find too.
zorv::CheckResult checkAlone(const std::uint8_t* data, std::size_t size,
                             std::size_t at) {
  Ignored ignored;
  zorv::CheckOptions options;
  options.trailingToClaim = true;
  zorv::ChainCheck check(ignored, at, options);
  check.feed(data + at, size - at);
  if (!check.done()) check.finish();
  return check.result();
}

zorv::ImageHeader headerAt(const std::uint8_t* data, std::size_t at) {
  zorv::ImageHeader header;
  std::memcpy(header.data(), data + at, zorv::IMAGE_HEADER_SIZE);
  return header;
}

bool isHeaderId(const std::uint8_t* data, std::size_t size, std::size_t at) {
  return at + 8 <= size &&
         std::memcmp(data + at, zorv::IMAGE_HEADER_ID.data(), 8) == 0;
}

bool checksumRight(const std::uint8_t* data, std::size_t size, std::size_t at) {
  if (at + zorv::IMAGE_HEADER_SIZE > size) return false;
  zorv::ImageHeader header = headerAt(data, at);
  const std::uint32_t found = header.get(zorv::U32Field::HeaderChecksum32);
  header.updateHeaderChecksum();
  return header.get(zorv::U32Field::HeaderChecksum32) == found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The reference: every offset, in order.
  std::vector<Find> expected;
  std::uint64_t rejected = 0;
  std::set<std::uint64_t> members;
  for (std::size_t at = 0; at < size; ++at) {
    if (!isHeaderId(data, size, at) || members.count(at) != 0) continue;
    if (!checksumRight(data, size, at)) {
      ++rejected;
      continue;
    }
    // Its chain: header after header while the contents are all there.
    Find find{at, 0, {}};
    std::uint64_t next = at;
    for (;;) {
      ++find.images;
      if (next + zorv::IMAGE_HEADER_SIZE > size) break;
      const zorv::ImageHeader header = headerAt(data, next);
      const std::uint64_t end = next + zorv::IMAGE_HEADER_SIZE +
                                header.get(zorv::U32Field::ContentsLength);
      // A remaining length of 0 ends the chain unless OffsetToNextHeader
      // points just past the contents.
      const bool linked =
          header.get(zorv::U32Field::ChainedImageLengthRemaining) != 0 ||
          header.get(zorv::U32Field::OffsetToNextHeader) == end - next;
      if (!linked || end > size) {
        break;
      }
      next = end;
      members.insert(next);
    }
    expected.push_back(find);
  }

  const int fd = memfd_create("scan", 0);
  if (fd < 0) std::abort();
  if (size != 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  lseek(fd, 0, SEEK_SET);
  Collected collected;
  zorv::ScanOptions options;
  options.readSize = size == 0 ? 1 : 1 + data[size - 1] * 3;
  const zorv::ScanResult result = zorv::scanImages(fd, collected, options);
  close(fd);

  // Past SCAN_CHAINS_AT_ONCE chains at once, the scan checks no more: the
  // reference holds only where that limit is not reached.
  if (result.unchecked != 0) return 0;
  if (result.error || result.rejected != rejected ||
      collected.finds.size() != expected.size() ||
      result.finds != expected.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const zorv::CheckResult alone = checkAlone(data, size, expected[i].offset);
    const zorv::CheckResult& scanned = collected.finds[i].result;
    if (collected.finds[i].offset != expected[i].offset ||
        collected.finds[i].images != expected[i].images ||
        scanned.images != alone.images || scanned.corrupt != alone.corrupt ||
        scanned.warnings != alone.warnings) {
      std::abort();
    }
  }
  return 0;
}
