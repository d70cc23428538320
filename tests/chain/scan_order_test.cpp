// The scan's hand-on of what it finds: finds followed and found in file
// order, each find's follower told all that its chain's check says before
// the find is reported, an image inside another's contents a find of its
// own, and the rejected candidates in file order among the finds (or, when
// not wanted there, as the search meets them), in reads of any size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chain/scanner.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::imageOf;

std::string hex(std::uint64_t value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "0x%llX",
                      static_cast<unsigned long long>(value));
  return text;
}

// Counts the images a find's chain check tells its follower of.
struct Follower : ChainListener {
  unsigned images = 0;
  void image(const ImageSummary& /*summary*/,
             const std::vector<Finding>& /*findings*/) override {
    ++images;
  }
};

// What a scan hands on, a line an event: "follow 0x40", "found 0x40: 1 of
// 1 images told", "rejected 0x20".
struct Log : ScanListener {
  std::vector<std::string> events;
  std::map<std::uint64_t, std::unique_ptr<Follower>> followers;

  ChainListener* follow(std::uint64_t offset) override {
    events.push_back("follow " + hex(offset));
    return (followers[offset] = std::make_unique<Follower>()).get();
  }
  void found(const FoundChain& chain) override {
    const auto follower = followers.find(chain.offset);
    const unsigned told =
        follower == followers.end() ? 0 : follower->second->images;
    events.push_back("found " + hex(chain.offset) + ": " +
                     std::to_string(told) + " of " +
                     std::to_string(chain.images.size()) + " images told");
  }
  void rejected(const RejectedCandidate& candidate) override {
    events.push_back("rejected " + hex(candidate.offset));
  }
  // The events that start with `kind`, in order.
  std::vector<std::string> only(const std::string& kind) const {
    std::vector<std::string> picked;
    std::copy_if(events.begin(), events.end(), std::back_inserter(picked),
                 [&](const std::string& e) { return e.starts_with(kind); });
    return picked;
  }
  // The finds and the rejected candidates, in order.
  std::vector<std::string> handedOn() const {
    std::vector<std::string> picked;
    std::copy_if(events.begin(), events.end(), std::back_inserter(picked),
                 [](const std::string& e) { return !e.starts_with("follow"); });
    return picked;
  }
  // The place of `event` among the events.
  std::size_t at(const std::string& event) const {
    return static_cast<std::size_t>(
        std::find(events.begin(), events.end(), event) - events.begin());
  }
};

// A dump of a rejected candidate, an image A with another one's header
// whose checksum fails and an image B in its contents, another rejected
// candidate, an image C, and a header that the end of the input cuts short.
class ScanOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string fake = imageOf("x", 2).substr(0, IMAGE_HEADER_SIZE);
    fake[20] ^= 1;
    const std::string b = imageOf("inner", 2);
    const std::string a = imageOf(fill(50) + fake + fill(10) + b + fill(20), 4);
    const std::string c = imageOf("c", 3);
    const std::string cut = imageOf("", 2).substr(0, 100);
    fakeAt_ = 30;
    aAt_ = fakeAt_ + fake.size();
    fakeInAAt_ = aAt_ + IMAGE_HEADER_SIZE + 50;
    bAt_ = fakeInAAt_ + fake.size() + 10;
    fake2At_ = aAt_ + a.size() + 40;
    cAt_ = fake2At_ + fake.size();
    cutAt_ = cAt_ + c.size() + 5;
    test::writeFile(dir_ / "dump",
                    fill(30) + fake + a + fill(40) + fake + c + fill(5) + cut);
  }

  static std::string fill(std::size_t size) { return std::string(size, 'n'); }

  // The dump scanned in reads of `readSize` bytes.
  ScanResult scan(Log& log, std::size_t readSize, bool listRejected,
                  bool rejectedAmongFinds = true) const {
    ScanOptions options;
    options.listRejected = listRejected;
    options.rejectedAmongFinds = rejectedAmongFinds;
    options.readSize = readSize;
    const int fd = ::open((dir_ / "dump").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    ScanResult result = scanImages(fd, log, options);
    ::close(fd);
    return result;
  }

  std::string found(std::uint64_t offset) const {
    return "found " + hex(offset) + ": 1 of 1 images told";
  }

  test::TempDir dir_;
  std::uint64_t fakeAt_ = 0, aAt_ = 0, fakeInAAt_ = 0, bAt_ = 0, fake2At_ = 0,
                cAt_ = 0, cutAt_ = 0;
};

constexpr std::size_t kReadSizes[] = {1, 7, 256, 1000, CHECK_READ_SIZE};

// Wanted among the finds, the rejected candidates come between them in
// file order, those inside A's contents after A; B, inside A, is followed
// before A is found, and every follower is told its chain's images.
TEST_F(ScanOrder, FindsAndTheRejectedAmongThemComeInFileOrder) {
  for (const std::size_t readSize : kReadSizes) {
    SCOPED_TRACE(readSize);
    Log log;
    const ScanResult result = scan(log, readSize, true);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.finds, 3u);
    EXPECT_EQ(result.images, 3u);
    EXPECT_EQ(result.corrupt, 0u);
    EXPECT_EQ(result.rejected, 4u);
    const std::vector<std::string> inFileOrder = {
        "rejected " + hex(fakeAt_),    found(aAt_),
        "rejected " + hex(fakeInAAt_), found(bAt_),
        "rejected " + hex(fake2At_),   found(cAt_),
        "rejected " + hex(cutAt_)};
    EXPECT_EQ(log.handedOn(), inFileOrder);
    EXPECT_EQ(
        log.only("follow"),
        (std::vector<std::string>{"follow " + hex(aAt_), "follow " + hex(bAt_),
                                  "follow " + hex(cAt_)}));
    // B is followed while A, around it, is still being checked.
    EXPECT_LT(log.at("follow " + hex(bAt_)), log.at(found(aAt_)));
    EXPECT_LT(log.at("follow " + hex(cAt_)), log.at(found(cAt_)));
  }
}

// Wanted apart from the finds, a rejected candidate comes as the search
// meets it: the one inside A's contents before A, whose check goes on past
// it. Not listed, they are only counted.
TEST_F(ScanOrder, RejectedNotWantedAmongTheFindsComeAsMetOrNotAtAll) {
  for (const std::size_t readSize : kReadSizes) {
    SCOPED_TRACE(readSize);
    Log apart;
    EXPECT_EQ(scan(apart, readSize, true, false).rejected, 4u);
    EXPECT_EQ(apart.only("rejected"),
              (std::vector<std::string>{
                  "rejected " + hex(fakeAt_), "rejected " + hex(fakeInAAt_),
                  "rejected " + hex(fake2At_), "rejected " + hex(cutAt_)}));
    EXPECT_EQ(apart.only("found"), (std::vector<std::string>{
                                       found(aAt_), found(bAt_), found(cAt_)}));
    EXPECT_LT(apart.at("rejected " + hex(fakeInAAt_)), apart.at(found(aAt_)));

    Log counted;
    EXPECT_EQ(scan(counted, readSize, false).rejected, 4u);
    EXPECT_EQ(counted.only("rejected"), std::vector<std::string>{});
    EXPECT_EQ(counted.only("found").size(), 3u);
  }
}

}  // namespace
}  // namespace zorv
