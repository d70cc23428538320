// The scan in small reads where a candidate's header ends exactly at the
// end of a read and another HeaderID starts 4 bytes later, in the next
// read: each rejected candidate carries its own header's checksum, and a
// sound header there is found, however the reads fall and whether the
// rejected are listed or only counted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "chain/scanner.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

struct Seen : ScanListener {
  std::vector<std::uint64_t> finds;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> listed;
  void found(const FoundChain& chain) override {
    finds.push_back(chain.offset);
  }
  void rejected(const RejectedCandidate& candidate) override {
    listed.emplace_back(candidate.offset, candidate.expected);
  }
};

// The checksum the header at `at` of `bytes` should hold.
std::uint32_t ownChecksum(const std::string& bytes, std::size_t at) {
  ImageHeader header = test::headerFromBytes(bytes.substr(at, 256));
  header.updateHeaderChecksum();
  return header.get(U32Field::HeaderChecksum32);
}

TEST(ScanReads, AHeaderAtTheEndOfAReadAndAnotherJustAfterAreEachTheirOwn) {
  const std::string image = test::imageOf("contents", 2);
  // A header whose checksum fails, and the same header broken otherwise.
  const std::string broken =
      test::withU32(image.substr(0, 256), 16, 0x12345678);
  const std::string brokenToo =
      test::withU32(image.substr(0, 256), 20, 0x1111, std::string::npos);
  for (const std::size_t readSize : {300u, 512u, 4096u}) {
    for (const bool sound : {false, true}) {
      for (const bool list : {false, true}) {
        SCOPED_TRACE(std::to_string(readSize) + (sound ? " sound" : "") +
                     (list ? " listed" : ""));
        // The first candidate's header ends where the second read ends.
        const std::size_t first = 2 * readSize - 256;
        const std::size_t second = first + 256 + 4;
        const std::string dump = std::string(first, 'n') + broken + "nnnn" +
                                 (sound ? image : brokenToo) +
                                 std::string(100, 'n');
        test::TempDir dir;
        test::writeFile(dir / "dump", dump);
        const int fd = ::open((dir / "dump").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Seen seen;
        ScanOptions options;
        options.readSize = readSize;
        options.listRejected = list;
        const ScanResult result = scanImages(fd, seen, options);
        ::close(fd);
        EXPECT_EQ(result.rejected, sound ? 1u : 2u);
        EXPECT_EQ(seen.finds, sound ? std::vector<std::uint64_t>{second}
                                    : std::vector<std::uint64_t>{});
        if (!list) continue;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> expected = {
            {first, ownChecksum(dump, first)}};
        if (!sound) expected.emplace_back(second, ownChecksum(dump, second));
        EXPECT_EQ(seen.listed, expected);
      }
    }
  }
}

}  // namespace
}  // namespace zorv
