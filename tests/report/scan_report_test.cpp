// Both scan reports over one fixed run: a rejected candidate, a find of two
// images with findings, a chain finding, its digests and the file it was
// carved to, then rejected candidates of each kind, and the regions of the
// dump. The text and the JSON document are golden files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "report/make_report.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

ScannedImage scannedImage(unsigned number, std::uint64_t offset,
                          const std::string& contents, std::uint32_t type,
                          std::vector<Finding> findings) {
  const std::string bytes = test::imageOf(contents, type);
  ImageSummary summary;
  summary.number = number;
  summary.offset = offset;
  summary.header = test::headerFromBytes(bytes);
  summary.headerComplete = true;
  summary.contentsFound = contents.size();
  summary.contentsChecksum = summary.header.get(U32Field::ContentsChecksum32);
  return {summary, std::move(findings)};
}

// The run, as both reports are told it.
std::string reported(ReportFormat format) {
  FoundChain chain;
  chain.offset = 0x40;
  chain.images.push_back(scannedImage(
      1, 0x40, "abc", 2,
      {{Severity::Warning, 1, 0x40 + 0xCC, "ImagePartitionSizeKBytes",
        "the image (259 bytes) does not fit its partition of 0 KiB", 259, 0}}));
  chain.images.push_back(scannedImage(
      2, 0x143, "defgh", 4,
      {{Severity::Corrupt, 2, 0x143 + 0x80, "ContentsChecksum32",
        "expected 0x11111111, found 0x22222222", 0x11111111, 0x22222222}}));
  ChainEnd end;
  end.offset = 0x248;
  end.trailing = 4;
  end.counted = 4;
  end.padding = true;
  end.erased = true;
  end.finding = Finding{Severity::Note, 0, 0x248, "trailing bytes",
                        "4 bytes of 0xFF flash padding after the last image"};
  chain.end = end;
  chain.result = {2, 1, 1, {}};
  FindDigests digests;
  digests.chain = std::string(64, 'c');
  digests.chainBytes = 0x20C;
  digests.images = {{1, std::string(64, '1')}, {2, std::string(64, '2')}};
  const Find find{chain, digests, "carved/0x00000040.rom"};

  using Reason = RejectedCandidate::Reason;
  ScanResult result;
  result.finds = 1;
  result.images = 2;
  result.corrupt = 1;
  result.warnings = 1;
  result.rejected = 3;
  result.bytes = 0x2000;
  const std::vector<Region> regions = {
      {0, 0x40, RegionKind::Data, 0},
      {0x40, 0x20C, RegionKind::Chain, 0},
      {0x24C, 0x1000 - 0x24C, RegionKind::Data, 0},
      {0x1000, 0x1000, RegionKind::Erased, 0}};
  return test::captureText([&](TextStream& out) {
    const auto report = makeScanReport(format, out, "dump.bin", true);
    report->rejected({0x20, Reason::HeaderChecksum, 0xD928E860, 0xDA28E860});
    report->found(find);
    report->rejected({0x300, Reason::NotChecked, 0, 0});
    report->rejected({0x1F80, Reason::CutShort, 0, 0});
    RegionSpool spooled;
    for (const Region& region : regions) EXPECT_FALSE(spooled.push(region));
    EXPECT_FALSE(report->finish(result, spooled));
  });
}

TEST(ScanReport, TextPrintsEachFindWholeWithTheRejectedAmongThem) {
  test::expectGolden("scan-report.txt", reported(ReportFormat::Text));
}

TEST(ScanReport, JsonListsTheFindsTheRegionsAndTheRejectedApart) {
  test::expectGolden("scan-report.json", reported(ReportFormat::Json));
}

}  // namespace
}  // namespace zorv
