// Images and reports compared with golden files made once on an x86-64
// host: the same bytes must come out on every host, big-endian ones too.
#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

std::string golden(const std::string& name) {
  return readFile(std::string(ZORV_SOURCE_DIR) + "/tests/golden/" + name);
}

TEST_F(CliTest, SampleImagesMatchTheGoldenFiles) {
  const std::string sample =
      readFile(std::string(ZORV_SOURCE_DIR) + "/examples/sample-u-boot.bin");
  ASSERT_FALSE(sample.empty());
  write("sample-u-boot.bin", sample);
  write("other", sample);
  expectRun(run({"-t2", "sample-u-boot.bin", "-v1.0.0.0R1", "-iP1",
                 "-r0x23f00000", "-pimg512", "-ptot4096"}),
            golden("sample-u-boot.create.txt"), "", 0);
  ASSERT_EQ(run({"-t4", "other"}).status, 0);
  expectRun(run({"-c", "sample-u-boot.rom", "other.rom", "sample-u-boot.rom",
                 "chain.rom"}),
            golden("sample-chain.combine.txt"), "", 0);
  EXPECT_EQ(read("sample-u-boot.rom"), golden("sample-u-boot.rom"));
  EXPECT_EQ(read("chain.rom"), golden("sample-chain.rom"));
  expectRun(run({"-d", "chain.rom"}), golden("sample-chain.dump.txt"), "", 0);
}

}  // namespace
}  // namespace zorv::test
