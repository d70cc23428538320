// The fixture of the end-to-end tests of zorv-checkimage --scan: the
// sample images made into images and a chain of three, deterministic noise
// to put them in, and what the text report says of finds and rejected
// candidates.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "cli_fixture.hpp"
#include "image/header_text.hpp"
#include "json_check.hpp"

namespace zorv::test {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

class ScanTest : public CliTest {
 protected:
  void SetUp() override {
    for (const char* name :
         {"sample-u-boot.bin", "sample-kelo-uImage", "sample-rootfs.ubifs"}) {
      write(name, readFile(std::string(ZORV_SOURCE_DIR "/examples/") + name));
    }
    ASSERT_EQ(
        run({"-t2", "sample-u-boot.bin", "-v1.0.0.0R1", "-iP1", "-r0x23f00000"})
            .status,
        0);
    ASSERT_EQ(
        run({"-t4", "sample-kelo-uImage", "-r0x22000000", "-pimg64"}).status,
        0);
    ASSERT_EQ(run({"-t10", "sample-rootfs.ubifs"}).status, 0);
    ASSERT_EQ(run({"-c", "sample-u-boot.rom", "sample-kelo-uImage.rom",
                   "sample-rootfs.ubifs.rom", "chain.rom"})
                  .status,
              0);
    boot_ = read("sample-u-boot.rom");
    kernel_ = read("sample-kelo-uImage.rom");
    chain_ = read("chain.rom");
  }

  // Deterministic noise without a HeaderID in it.
  static std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 251);
    return bytes;
  }

  std::string boot_, kernel_, chain_;
};

inline std::string hex(std::uint64_t value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "0x%llX",
                      static_cast<unsigned long long>(value));
  return text;
}

// Why the HeaderID at `at` of `dump` is a rejected candidate, as the scan
// says it, its header checksum taken afresh.
inline std::string rejection(const std::string& dump, std::size_t at) {
  if (at + 256 > dump.size()) {
    return "header: the input ends before the whole header";
  }
  ImageHeader header;
  std::copy_n(dump.begin() + static_cast<std::ptrdiff_t>(at), 256,
              header.data());
  const std::uint32_t found = header.get(U32Field::HeaderChecksum32);
  header.updateHeaderChecksum();
  return "HeaderChecksum32: expected " +
         hex32(header.get(U32Field::HeaderChecksum32)) + ", found " +
         hex32(found);
}

// The finds a text report names: "0x1388 ok", one per find line.
inline std::vector<std::string> findLines(const std::string& report) {
  std::vector<std::string> finds;
  std::size_t from = 0;
  while ((from = report.find("find at ", from)) != std::string::npos) {
    if (from != 0 && report[from - 1] != '\n') {
      ++from;
      continue;
    }
    const std::size_t end = report.find('\n', from);
    std::string line = report.substr(from + 8, end - from - 8);
    line.erase(line.find(':'), 1);
    finds.push_back(line);
    from = end;
  }
  return finds;
}

}  // namespace zorv::test
