// The carver over fixed finds, told what their chains' checks say: each
// chain's file named by its offset, holding the chain's bytes up to its end
// (the claimed padding only when it counts, never what lies after), and
// the files kept, or discarded, all together.
#include "checkimage/carver.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace zorv {
namespace {

struct Carved {
  const char* what;
  std::uint64_t offset;
  std::string image;    // its header and contents, as the check takes them
  std::string claimed;  // after the last image, within the claimed end
  std::string after;    // beyond it
  // How it ended: the claimed bytes the remaining lengths count; none when
  // the chain broke off.
  std::optional<std::uint64_t> counted;
  std::string file;  // what its file holds
};

const std::vector<Carved> kFinds = {
    {"padding that its remaining lengths count", 0x40, test::imageOf("abc", 2),
     std::string(4, '\xFF'), "next", 4,
     test::imageOf("abc", 2) + std::string(4, '\xFF')},
    {"claimed bytes that are not its own", 0x100000, test::imageOf("de", 3),
     "junk", "", 0, test::imageOf("de", 3)},
    {"a chain that breaks off", 0x123456789,
     test::imageOf("cut short", 4).substr(0, 260), "", "", std::nullopt,
     test::imageOf("cut short", 4).substr(0, 260)},
};

const std::uint8_t* bytesOf(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Follows every find first, as the scan does for chains inside others'
// contents, then tells each its chain's bytes and end and completes it.
std::vector<Find> carve(Carver& carver, std::vector<FoundChain>& chains) {
  std::vector<ChainListener*> pieces;
  for (const Carved& c : kFinds) pieces.push_back(carver.follow(c.offset));
  std::vector<Find> finds;
  for (std::size_t i = 0; i < kFinds.size(); ++i) {
    const Carved& c = kFinds[i];
    ChainListener& piece = *pieces[i];
    piece.chainBytes(ChainPart::Image, bytesOf(c.image), c.image.size());
    piece.chainBytes(ChainPart::Claimed, bytesOf(c.claimed), c.claimed.size());
    piece.chainBytes(ChainPart::After, bytesOf(c.after), c.after.size());
    FoundChain& chain = chains[i];
    chain.offset = c.offset;
    chain.imagesEnd = c.offset + c.image.size();
    ImageSummary image;
    image.offset = c.offset;
    image.headerComplete = c.image.size() >= IMAGE_HEADER_SIZE;
    image.contentsFound = c.image.size() - IMAGE_HEADER_SIZE;
    chain.images.push_back({image, {}});
    if (c.counted) {
      ChainEnd end;
      end.offset = c.offset + c.image.size();
      end.trailing = c.claimed.size() + c.after.size();
      end.counted = *c.counted;
      piece.end(end);
      chain.end = end;
    }
    finds.push_back({chain, std::nullopt, std::nullopt});
    carver.addTo(finds.back());
  }
  return finds;
}

TEST(Carver, KeepsEachChainInAFileNamedByItsOffsetUpToItsEnd) {
  test::TempDir dir;
  Carver carver;
  ASSERT_FALSE(carver.open(dir / "out"));
  std::vector<FoundChain> chains(kFinds.size());
  const std::vector<Find> finds = carve(carver, chains);
  ASSERT_FALSE(carver.keep());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kFinds.size(); ++i) {
    SCOPED_TRACE(kFinds[i].what);
    const std::string name = carvedName(kFinds[i].offset);
    names.push_back(name);
    EXPECT_EQ(finds[i].carved, dir / "out/" + name);
    EXPECT_TRUE(test::readFile(dir / "out/" + name) == kFinds[i].file);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"0x00000040.rom", "0x00100000.rom",
                                             "0x123456789.rom"}));
  EXPECT_EQ(test::namesIn(dir / "out"), names);
}

TEST(Carver, DiscardedLeavesNeitherFilesNorTheDirectory) {
  test::TempDir dir;
  Carver carver;
  ASSERT_FALSE(carver.open(dir / "out"));
  std::vector<FoundChain> chains(kFinds.size());
  (void)carve(carver, chains);
  carver.discard();
  EXPECT_FALSE(test::fileExists(dir / "out"));
}

}  // namespace
}  // namespace zorv
