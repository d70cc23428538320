// Each find's extent as carving, the regions and the digests give it, one
// and the same: its chain to its end as the check finds it, the padding
// its remaining lengths count included, and where the dump cuts it short,
// to the dump's end (a header cut short included). And the map draws a
// chain with warnings as such.
#include <string>
#include <vector>

#include "checkimage/carver.hpp"
#include "scan_fixture.hpp"

namespace zorv::test {
namespace {

TEST_F(ScanTest, CarvingRegionsAndDigestsAgreeOnEachFindsExtent) {
  const std::string ab = kChainAB.bytes();  // 520 bytes, image 2 at 259
  const std::string junk = noise(300, 21);
  const std::string ff(300, '\xFF');
  struct Case {
    const char* what;
    std::string dump;
    std::uint64_t offset;  // of the find
    std::uint64_t extent;  // its bytes
  };
  const std::vector<Case> cases = {
      {"claiming past the last image into other data",
       noise(64, 1) + withU32(ab, 208, 520 + 300, 0) + junk, 64, 520},
      {"claiming 0xFF padding",
       noise(64, 2) + withU32(ab, 208, 520 + 300, 0) + ff + junk, 64,
       520 + 300},
      {"claiming 0xFF padding and 8 bytes that are not",
       noise(64, 3) + withU32(ab, 208, 520 + 300, 0) + ff.substr(8) +
           "notfill!" + junk,
       64, 520},
      {"cut short in the next header", noise(64, 4) + ab.substr(0, 259 + 100),
       64, 259 + 100},
      {"cut short where the next header starts",
       noise(64, 5) + ab.substr(0, 259), 64, 259},
      {"cut short in the contents", noise(64, 6) + ab.substr(0, 259 + 256 + 2),
       64, 259 + 256 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("dump", c.dump);
    std::filesystem::remove_all(path("d"));
    const ToolRun run =
        check({"--scan", "--json", "--digest", "--carve", "d", "dump"});
    ASSERT_EQ(run.err, "");
    const nlohmann::json document = nlohmann::json::parse(run.out);
    ASSERT_EQ(document["found"].size(), 1u);
    const nlohmann::json& found = document["found"][0];
    EXPECT_EQ(found["offset"], c.offset);
    EXPECT_EQ(found["digests"]["chain_length"], c.extent);
    EXPECT_TRUE(read("d/" + carvedName(c.offset)) ==
                c.dump.substr(c.offset, c.extent));
    nlohmann::json chains = nlohmann::json::array();
    for (const nlohmann::json& region : document["regions"]) {
      if (region["kind"] == "chain") chains.push_back(region);
    }
    EXPECT_EQ(chains, nlohmann::json::parse(
                          "[{\"offset\": " + std::to_string(c.offset) +
                          ", \"length\": " + std::to_string(c.extent) +
                          ", \"kind\": \"chain\"}]"));
  }
}

// Two chains back to back are two regions; a chain with warnings only is
// drawn as one, labelled where it starts with its images' types.
TEST_F(ScanTest, TheMapTellsChainsApartByVerdict) {
  write("small.bin", std::string(3000, 'w'));
  ASSERT_EQ(run({"-t5", "small.bin", "-pimg1"}).status, 0);  // 3256 > 1 KiB
  const std::string warned = read("small.rom");
  write("dump", noise(64, 7) + boot_ + warned + noise(64, 8));
  const ToolRun scanned = check({"--scan", "--map", "m.svg", "dump"});
  EXPECT_EQ(scanned.status, 0);
  EXPECT_NE(scanned.out.find("region at 0x40: 0x2070 bytes, the chain found "
                             "there\nregion at 0x20B0: 0xCB8 bytes, the chain "
                             "found there\n"),
            std::string::npos)
      << scanned.out;
  const std::string svg = read("m.svg");
  EXPECT_NE(svg.find("<g class=\"region chain ok\""), std::string::npos);
  EXPECT_NE(svg.find("<g class=\"region chain warnings\""), std::string::npos);
  EXPECT_NE(svg.find("<title>chain at 0x20B0, 0xCB8 bytes, 1 image, type 5: "
                     "ok with warnings</title>"),
            std::string::npos);
  EXPECT_NE(svg.find(">0x20B0: 1 image, type 5</text>"), std::string::npos);
}

}  // namespace
}  // namespace zorv::test
