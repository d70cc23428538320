/*
 * Builds the golden bytes and reports that the tests compare with. An image is its stored header
 * followed by its contents, and its checksums are read back from that header. A chain is its
 * images joined in order, with each link's values then written over the copied headers. The sample
 * chain's data is read from disk at every call.
 */
#include "fixtures.hpp"

#include <cstdio>
#include <stdexcept>

#include "test_support.hpp"

namespace zorv::test {

namespace {

std::string sourceFile(const std::string& name) {
  return readFile(std::string(ZORV_SOURCE_DIR) + "/" + name);
}

}  // namespace

std::string headerFromHex(
    std::initializer_list<std::pair<std::size_t, std::string_view>> pieces) {
  std::string header(IMAGE_HEADER_SIZE, '\0');
  for (const auto& [offset, hex] : pieces) {
    const std::string bytes = fromHex(std::string(hex));
    if (offset + bytes.size() > header.size()) {
      throw std::logic_error("header bytes past 256");
    }
    // Replacing as many bytes as the piece holds keeps the header at 256 bytes; where pieces
    // overlap, the later one wins.
    header.replace(offset, bytes.size(), bytes);
  }
  return header;
}

std::vector<std::string> createArgs(const std::vector<std::string>& options,
                                    const std::string& source) {
  std::vector<std::string> args = options;
  // Needs at least one option, since the source goes in behind the first: -t2 -iP1 with abc
  // becomes -t2 abc -iP1.
  args.insert(args.begin() + 1, source);
  return args;
}

std::uint32_t KnownImage::headerChecksum() const { return beAt(header, 16); }

std::uint32_t KnownImage::contentsChecksum() const { return beAt(header, 52); }

std::string KnownImage::createReport() const {
  char text[128];
  (void)std::snprintf(text, sizeof text,
                      "len input file = 0x%zX\nchecksum = 0x%X\n",
                      contents.size(), contentsChecksum());
  return text;
}

std::size_t KnownChain::offsetOf(std::size_t n) const {
  std::size_t offset = 0;
  // `n` may equal the number of inputs, which gives the chain's length; at() throws beyond that.
  // For p, q, r, n = 2 gives 1256 + 756 = 2012.
  for (std::size_t i = 0; i < n; ++i) offset += inputs.at(i)->bytes().size();
  return offset;
}

std::string KnownChain::bytes() const {
  std::string chain;
  for (const KnownImage* input : inputs) chain += input->bytes();
  // Patching in place changes no length, so offsets summed from the unlinked inputs still hold.
  // `remaining` counts from the linked header itself to the chain's end: 1256 + 756 = 2012 for p,
  // q.
  for (std::size_t i = 0; i < links.size(); ++i) {
    const std::size_t header = offsetOf(i);
    putBe(chain, header + 16, links[i].headerChecksum);
    putBe(chain, header + 200, links[i].next);
    putBe(chain, header + 208, links[i].remaining);
  }
  return chain;
}

std::string KnownChain::combineReport() const {
  std::string report;
  char line[128];
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    (void)std::snprintf(line, sizeof line, "len input file %zu = 0x%zX\n",
                        i + 1, inputs[i]->bytes().size());
    report += line;
  }
  for (const ChainLink& link : links) {
    (void)std::snprintf(line, sizeof line,
                        "offset to next header = %u\n"
                        "chained image length remaining = %u\n",
                        link.next, link.remaining);
    report += line;
  }
  return report;
}

std::string SampleChain::firmware() const {
  return sourceFile("examples/sample-u-boot.bin");
}
std::string SampleChain::createReport() const {
  return sourceFile("tests/golden/sample-u-boot.create.txt");
}
std::string SampleChain::image() const {
  return sourceFile("tests/golden/sample-u-boot.rom");
}
std::string SampleChain::combineReport() const {
  return sourceFile("tests/golden/sample-chain.combine.txt");
}
std::string SampleChain::chain() const {
  return sourceFile("tests/golden/sample-chain.rom");
}
std::string SampleChain::dumpReport() const {
  return sourceFile("tests/golden/sample-chain.dump.txt");
}

}  // namespace zorv::test
