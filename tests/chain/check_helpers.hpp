// What the tests of the chain check share: listeners that keep what the
// check hands on, the check of bytes read through a pipe, findings as text,
// and chains linked as combine mode links them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/check_stream.hpp"
#include "inputs.hpp"
#include "test_support.hpp"

namespace zorv::test {

struct Collected : ChainListener {
  std::vector<ImageSummary> images;
  std::vector<Finding> findings;
  std::string bytes;
  void image(const ImageSummary& s, const std::vector<Finding>& f) override {
    images.push_back(s);
    findings.insert(findings.end(), f.begin(), f.end());
  }
  void end(const ChainEnd& end) override {
    if (end.finding) findings.push_back(*end.finding);
  }
  void contents(unsigned, const std::uint8_t* data, std::size_t size) override {
    bytes.append(reinterpret_cast<const char*>(data), size);
  }
};

// The check of `bytes` read through a pipe, written into it in pieces of
// at most `piece` bytes.
inline CheckResult verify(const std::string& bytes, Collected& out,
                          std::size_t piece = static_cast<std::size_t>(-1)) {
  FedInput input(bytes, {.piece = piece});
  return checkChain(input.fd(), out);
}

// A finding as text that compares whole: every field of it.
inline std::string describe(const Finding& f) {
  const auto number = [](const std::optional<std::uint64_t>& n) {
    return n ? std::to_string(*n) : std::string("none");
  };
  const char* severities[] = {"corrupt", "warning", "note"};
  return std::string(severities[static_cast<int>(f.severity)]) + ", image " +
         std::to_string(f.image) + ", offset " + std::to_string(f.offset) +
         ", " + f.check + ": " + f.detail + " (expected " + number(f.expected) +
         ", found " + number(f.found) + ")";
}

// A chain of the images given whole: each header but the last linked to
// the next, as combine mode links them.
inline std::string chainOf(const std::vector<std::string>& images) {
  std::string chain;
  for (const std::string& image : images) chain += image;
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < images.size(); ++i) {
    ImageHeader header;
    std::copy_n(chain.begin() + static_cast<std::ptrdiff_t>(at), 256,
                reinterpret_cast<char*>(header.data()));
    header.set(U32Field::OffsetToNextHeader,
               static_cast<std::uint32_t>(images[i].size()));
    header.set(U32Field::ChainedImageLengthRemaining,
               static_cast<std::uint32_t>(chain.size() - at));
    header.updateHeaderChecksum();
    chain.replace(at, 256, headerBytes(header));
    at += images[i].size();
  }
  return chain;
}

// What a walk says about each image, as text that compares whole.
struct Described : ChainListener {
  std::vector<std::string> images;
  void image(const ImageSummary& s, const std::vector<Finding>& f) override {
    std::string text = std::to_string(s.number) + "@" +
                       std::to_string(s.offset) + " " +
                       std::to_string(s.contentsFound) + " " +
                       std::to_string(s.contentsChecksum) +
                       (s.headerComplete ? " whole" : " partial") + "\n";
    for (const Finding& finding : f) {
      text += finding.check + " " + std::to_string(finding.offset) + " " +
              finding.detail + "\n";
    }
    images.push_back(text);
  }
};

}  // namespace zorv::test
