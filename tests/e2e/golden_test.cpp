// Images and reports compared with golden files made once on an x86-64
// host: the same bytes must come out on every host, big-endian ones too.
#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

TEST_F(CliTest, SampleChainMatchesTheGoldenFiles) {
  const SampleChain& sample = kSampleChain;
  const std::string firmware = sample.firmware();
  ASSERT_FALSE(firmware.empty());
  write("sample-u-boot.bin", firmware);
  write("other", firmware);
  expectRun(run(createArgs(sample.options, "sample-u-boot.bin")),
            sample.createReport(), "", 0);
  ASSERT_EQ(run(createArgs(sample.copyOptions, "other")).status, 0);
  expectRun(run({"-c", "sample-u-boot.rom", "other.rom", "sample-u-boot.rom",
                 "chain.rom"}),
            sample.combineReport(), "", 0);
  EXPECT_EQ(read("sample-u-boot.rom"), sample.image());
  EXPECT_EQ(read("chain.rom"), sample.chain());
  expectRun(run({"-d", "chain.rom"}), sample.dumpReport(), "", 0);
}

}  // namespace
}  // namespace zorv::test
