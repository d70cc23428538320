// The catalogue of the images, headers and chains the tests know: each is
// named here once, with its golden bytes and values, and every test takes
// it from here. Golden headers are written as rows of 16 bytes in
// hexadecimal at their offsets, as xxd shows them, rows of zero bytes left
// out; chains are their input images with the values combine mode writes
// into the linked headers.
//
// The entries are inline variables: they are initialized before any
// namespace-scope constant of a file that includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/image_header.hpp"
#include "image/image_rules.hpp"

namespace zorv::test {

// -v1.0.0.0R1 -iP1: version 1.0.0.0R1, product code P1.
inline constexpr ContentsVersion kVersionP1 = {1, 0, 0, 0, 'R', 1, 'P', '1'};

// 256 header bytes: each hexadecimal text at its offset, zero elsewhere.
// Blanks in the texts are ignored.
std::string headerFromHex(
    std::initializer_list<std::pair<std::size_t, std::string_view>> pieces);

// Create mode's command line: `options` with the source name after the
// first of them (the -t option).
std::vector<std::string> createArgs(const std::vector<std::string>& options,
                                    const std::string& source);

// An image as create mode makes it: its source's contents, its settings
// both as makeImage takes them and on the command line, its golden header.
struct KnownImage {
  std::string name;  // for test traces
  std::string contents;
  CreateSettings settings;
  std::vector<std::string> options;
  std::string header;

  std::string bytes() const { return header + contents; }
  // Values read from the golden header.
  std::uint32_t headerChecksum() const;
  std::uint32_t contentsChecksum() const;
  // Create mode's standard output: the length and contents checksum lines.
  std::string createReport() const;
  std::vector<std::string> args(const std::string& source) const {
    return createArgs(options, source);
  }
};

// The header create mode writes before it reads the source, holding the
// settings known by then (not the load address), and leaves behind when the
// source is empty or a later step fails.
struct KnownPlaceholder {
  CreateSettings settings;
  std::vector<std::string> options;
  std::string header;

  std::vector<std::string> args(const std::string& source) const {
    return createArgs(options, source);
  }
};

// The values combine mode writes into a header it links to the next one.
struct ChainLink {
  std::uint32_t headerChecksum;
  std::uint32_t next;       // OffsetToNextHeader
  std::uint32_t remaining;  // ChainedImageLengthRemaining
};

// A chain as combine mode makes it from its inputs, in order. Every header
// but the last is linked; the last input is copied unchanged.
struct KnownChain {
  std::string name;  // for test traces
  std::vector<const KnownImage*> inputs;
  std::vector<ChainLink> links;  // one for each input but the last

  // The golden bytes: the inputs, with each link's values in its header.
  std::string bytes() const;
  // Combine mode's standard output: the input lengths, then the offset and
  // remaining length of each link.
  std::string combineReport() const;
  // Where input `n` (from 0) starts in the chain.
  std::size_t offsetOf(std::size_t n) const;
};

// "abc", type 2, with version, product code and load address, as in the
// first example of the usage text: -t2 abc -v1.0.0.0R1 -iP1 -r0x23f00000.
inline const KnownImage kAbcAllOptions = {
    .name = "abc with every option",
    .contents = "abc",
    .settings = {.imageType = 2,
                 .contentsVersion = kVersionP1,
                 .loadAddress = 0x23F00000},
    .options = {"-t2", "-v1.0.0.0R1", "-iP1", "-r0x23f00000"},
    .header = headerFromHex({
        {0x00, "54415649 522D3100 00000000 00000100"},
        {0x10, "A564ED7D 00000000 00000002 00000000"},
        {0x20, "01000000 52015031 00000003 00000003"},
        {0x30, "23F00000 9E9D9CFF 00000000 00000000"},
        {0x50, "00000000 00000000 00000000 9E9D9CFF"},
    }),
};

// "abc", type 2, no other option.
inline const KnownImage kAbcNoOptions = {
    .name = "abc",
    .contents = "abc",
    .settings = {.imageType = 2},
    .options = {"-t2"},
    .header = headerFromHex({
        {0x00, "54415649 522D3100 00000000 00000100"},
        {0x10, "1C563DAF 00000000 00000002 00000000"},
        {0x20, "00000000 00000000 00000003 00000003"},
        {0x30, "00000000 9E9D9CFF 00000000 00000000"},
        {0x50, "00000000 00000000 00000000 9E9D9CFF"},
    }),
};

// "abcde", type 4: the second image of the small chains.
inline const KnownImage kAbcdeType4 = {
    .name = "abcde",
    .contents = "abcde",
    .settings = {.imageType = 4},
    .options = {"-t4"},
    .header = headerFromHex({
        {0x00, "54415649 522D3100 00000000 00000100"},
        {0x10, "E6563E71 00000000 00000004 00000000"},
        {0x20, "00000000 00000000 00000005 00000005"},
        {0x30, "00000000 399D9C9B 00000000 00000000"},
        {0x50, "00000000 00000000 00000000 399D9C9B"},
    }),
};

// 1000 bytes of 'p', 500 of 'q' and 100 of 'r', types 2, 4 and 5: the
// images of the p, q, r chains.
inline const KnownImage kImageP = {
    .name = "p",
    .contents = std::string(1000, 'p'),
    .settings = {.imageType = 2},
    .options = {"-t2"},
    .header = headerFromHex({
        {0x00, "54415649 522D3100 00000000 00000100"},
        {0x10, "F52D0B7F 00000000 00000002 00000000"},
        {0x20, "00000000 00000000 000003E8 000003E8"},
        {0x30, "00000000 32323232 00000000 00000000"},
        {0x50, "00000000 00000000 00000000 32323232"},
    }),
};
inline const KnownImage kImageQ = {
    .name = "q",
    .contents = std::string(500, 'q'),
    .settings = {.imageType = 4},
    .options = {"-t4"},
    .header = headerFromHex({
        {0x00, "54415649 522D3100 00000000 00000100"},
        {0x10, "225A3C93 00000000 00000004 00000000"},
        {0x20, "00000000 00000000 000001F4 000001F4"},
        {0x30, "00000000 9B9B9B9B 00000000 00000000"},
        {0x50, "00000000 00000000 00000000 9B9B9B9B"},
    }),
};
inline const KnownImage kImageR = {
    .name = "r",
    .contents = std::string(100, 'r'),
    .settings = {.imageType = 5},
    .options = {"-t5"},
    .header = headerFromHex({
        {0x00, "54415649 522D3100 00000000 00000100"},
        {0x10, "B3EBD143 00000000 00000005 00000000"},
        {0x20, "00000000 00000000 00000064 00000064"},
        {0x30, "00000000 D2D2D2D2 00000000 00000000"},
        {0x50, "00000000 00000000 00000000 D2D2D2D2"},
    }),
};

// Every known image.
inline const std::vector<const KnownImage*> kKnownImages = {
    &kAbcAllOptions, &kAbcNoOptions, &kAbcdeType4, &kImageP, &kImageQ, &kImageR,
};

// The placeholder of type 2 with every option and both partition sizes:
// -t2 <source> -v1.0.0.0R1 -iP1 -r0x23f00000 -pimg1 -ptot2.
inline const KnownPlaceholder kPlaceholder = {
    .settings = {.imageType = 2,
                 .contentsVersion = kVersionP1,
                 .loadAddress = 0x23F00000,
                 .imagePartitionKBytes = 1,
                 .totalPartitionKBytes = 2},
    .options = {"-t2", "-v1.0.0.0R1", "-iP1", "-r0x23f00000", "-pimg1",
                "-ptot2"},
    .header = headerFromHex({
        {0x00, "54415649 522D3100 00000000 00000100"},
        {0x10, "00000000 00000000 00000002 00000000"},
        {0x20, "01000000 52015031 00000000 00000000"},
        {0xC0, "00000000 00000000 00000000 00000001"},
        {0xD0, "00000000 00000002 00000000 00000000"},
    }),
};

// p and q: one link, at the end of p.
inline const KnownChain kChainPQ = {
    .name = "p, q",
    .inputs = {&kImageP, &kImageQ},
    .links = {{.headerChecksum = 0xF52CFEBB, .next = 1256, .remaining = 2012}},
};

// p, q and r: links at the end of p and of q.
inline const KnownChain kChainPQR = {
    .name = "p, q, r",
    .inputs = {&kImageP, &kImageQ, &kImageR},
    .links = {{.headerChecksum = 0xF52CFD57, .next = 1256, .remaining = 2368},
              {.headerChecksum = 0x225A3547, .next = 756, .remaining = 1112}},
};

// "abc" with every option (a), then "abcde" (b).
inline const KnownChain kChainAB = {
    .name = "a, b",
    .inputs = {&kAbcAllOptions, &kAbcdeType4},
    .links = {{.headerChecksum = 0xA564EA72, .next = 259, .remaining = 520}},
};

// "abc" with every option, "abcde", and "abc" again.
inline const KnownChain kChainABA = {
    .name = "a, b, a",
    .inputs = {&kAbcAllOptions, &kAbcdeType4, &kAbcAllOptions},
    .links = {{.headerChecksum = 0xA564E96F, .next = 259, .remaining = 779},
              {.headerChecksum = 0xE6563B64, .next = 261, .remaining = 520}},
};

// Every known chain.
inline const std::vector<const KnownChain*> kKnownChains = {
    &kChainPQ, &kChainPQR, &kChainAB, &kChainABA};

// The sample firmware chain: examples/sample-u-boot.bin made into an image
// with every option and both partition sizes, then chained with the same
// file as a type-4 image and with itself again. Its golden files in
// tests/golden/ were made once on an x86-64 host; every host must give the
// same bytes.
struct SampleChain {
  std::string firmware() const;          // examples/sample-u-boot.bin
  std::vector<std::string> options;      // the firmware's image
  std::vector<std::string> copyOptions;  // a copy of it, image 2 of the chain
  std::string createReport() const;      // sample-u-boot.create.txt
  std::string image() const;             // sample-u-boot.rom
  std::string combineReport() const;     // sample-chain.combine.txt
  std::string chain() const;             // sample-chain.rom
  std::string dumpReport() const;        // sample-chain.dump.txt
};

inline const SampleChain kSampleChain = {
    .options = {"-t2", "-v1.0.0.0R1", "-iP1", "-r0x23f00000", "-pimg512",
                "-ptot4096"},
    .copyOptions = {"-t4"},
};

}  // namespace zorv::test
