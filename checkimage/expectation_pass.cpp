/*
 * Compares each image's header with the expected type, version and product, and turns every
 * difference into a Corrupt finding. expectationMisses() does the comparing;
 * ExpectationPass::image() calls it, keeps the misses, counts the images they alone make corrupt,
 * and hands the image on with its findings and misses joined.
 */
#include "checkimage/expectation_pass.hpp"

#include <string>

#include "image/header_text.hpp"
#include "image/version_order.hpp"

namespace zorv {
namespace {

// "2", "2 or 5", "2, 5 or 11".
std::string typesText(const std::vector<std::uint32_t>& types) {
  std::string text;
  for (std::size_t i = 0; i < types.size(); ++i) {
    // With three types, i = 1 gives ", " and i = 2, the last, gives " or ".
    if (i != 0) text += i + 1 == types.size() ? " or " : ", ";
    text += std::to_string(types[i]);
  }
  return text;
}

bool oneOf(const std::vector<std::uint32_t>& types, std::uint32_t type) {
  for (const std::uint32_t t : types) {
    if (t == type) return true;
  }
  return false;
}

}  // namespace

std::vector<Finding> expectationMisses(const Expectations& expected,
                                       const ImageSummary& image) {
  std::vector<Finding> misses;
  if (!image.headerComplete) return misses;
  const ImageHeader& header = image.header;
  const std::uint32_t type = header.get(U32Field::ContentsType);
  if (!expected.types.empty() && !oneOf(expected.types, type)) {
    Finding miss{
        Severity::Corrupt, image.number,
        image.offset + static_cast<std::size_t>(U32Field::ContentsType),
        "ContentsType",
        "type " + std::to_string(type) + ", expected " +
            typesText(expected.types) + " (--expect-type)"};
    // The finding has room for one expected value, so with several types only the text names them.
    if (expected.types.size() == 1) miss.expected = expected.types[0];
    miss.found = type;
    misses.push_back(std::move(miss));
  }
  const ContentsVersion version = header.contentsVersion();
  if (expected.minVersion) {
    const auto order = compareVersions(version, *expected.minVersion);
    // An equal version passes; one that cannot be compared is reported like an older one.
    if (!order || *order < 0) {
      misses.push_back({Severity::Corrupt, image.number,
                        image.offset + CONTENTS_VERSION_OFFSET,
                        "ContentsVersion",
                        "version " + versionText(version) + ", expected " +
                            versionText(*expected.minVersion) +
                            " or newer (--min-version)"});
    }
  }
  // One differing byte is enough: 01 02 against 01 03 is a miss.
  if (expected.product && (version[6] != (*expected.product)[0] ||
                           version[7] != (*expected.product)[1])) {
    // productText() takes a whole version, so the two wanted bytes are put in their places in a
    // zeroed one.
    ContentsVersion wanted{};
    wanted[6] = (*expected.product)[0];
    wanted[7] = (*expected.product)[1];
    misses.push_back({Severity::Corrupt, image.number,
                      image.offset + CONTENTS_VERSION_OFFSET + 6,
                      "ContentsVersion",
                      "product " + productText(version) + ", expected " +
                          productText(wanted) + " (--expect-product)"});
  }
  return misses;
}

void ExpectationPass::image(const ImageSummary& summary,
                            const std::vector<Finding>& findings) {
  std::vector<Finding> missed = expectationMisses(expected_, summary);
  // An image already corrupt by its own findings is not counted, since checkImageFile() adds this
  // count to the check's own and would count it twice.
  if (!missed.empty() && !anyCorrupt(findings)) ++madeCorrupt_;
  misses_.insert(misses_.end(), missed.begin(), missed.end());
  // Without a next listener the misses are still kept and counted.
  if (next_ == nullptr) return;
  if (missed.empty()) {
    next_->image(summary, findings);
    return;
  }
  // The caller's findings are const, so the misses are appended to a copy.
  std::vector<Finding> all = findings;
  all.insert(all.end(), missed.begin(), missed.end());
  next_->image(summary, all);
}

}  // namespace zorv
