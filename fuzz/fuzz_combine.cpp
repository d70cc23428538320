// Fuzzing of combine mode over arbitrary inputs. The first byte picks two or
// three inputs, whether they are files (copied by the kernel) or memory
// streams (copied through the buffer), and whether a head of each was
// taken off it before; the next two bytes split the rest
// into the inputs. A successful combine must hold exactly the inputs'
// bytes, apart from the link fields and checksum of the headers it linked.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "makeimage/makeimage.hpp"

namespace {

std::uint32_t beAt(const std::string& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v = (v << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  }
  return v;
}

std::FILE* memoryFile(const std::string& bytes, const char* mode) {
  return zorv::fuzz::memoryFile(bytes.data(), bytes.size(), mode);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 3) return 0;
  const std::size_t count = (data[0] & 1) != 0 ? 3 : 2;
  const bool files = (data[0] & 2) != 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t cut1 = rest.empty() ? 0 : data[1] * rest.size() / 256;
  const std::size_t cut2 =
      count == 3 ? cut1 + (rest.size() - cut1) * data[2] / 256 : rest.size();
  std::vector<std::string> parts = {rest.substr(0, cut1),
                                    rest.substr(cut1, cut2 - cut1)};
  if (count == 3) parts.push_back(rest.substr(cut2));

  // With bit 2 of memory streams, each input's first bytes (a header's
  // worth, one byte of the last) come as a head already taken off it, as
  // combine mode takes them off a pipe before it opens the output.
  const bool taken = !files && (data[0] & 4) != 0;
  std::vector<zorv::InputHead> heads;
  std::vector<std::string> rests;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const std::size_t want =
        i + 1 == parts.size() ? 1 : zorv::IMAGE_HEADER_SIZE;
    const std::size_t cut = taken ? std::min(want, part.size()) : 0;
    zorv::InputHead head;
    head.taken = taken;
    head.first.assign(part.begin(), part.begin() + static_cast<long>(cut));
    if (taken && cut < want) head.length = static_cast<std::int64_t>(cut);
    heads.push_back(head);
    rests.push_back(part.substr(cut));
  }
  std::vector<std::FILE*> inputs;
  for (const std::string& part : rests) {
    inputs.push_back(
        files ? memoryFile(part, "rb")
              : fmemopen(const_cast<char*>(part.data()), part.size(), "rb"));
    if (inputs.back() == nullptr) {
      // fmemopen refuses an empty buffer: an empty file stands in for it.
      inputs.back() = memoryFile("", "rb");
    }
  }
  std::FILE* output = memoryFile("", "wb+");
  std::vector<std::uint8_t> buffer(zorv::COPY_BUFFER_SIZE);
  zorv::TextStream report(stdout);
  const bool ok =
      zorv::combineImageStreams(inputs, output, buffer, report, nullptr,
                                nullptr, heads) == zorv::Verdict::Ok;
  (void)std::fflush(output);
  const std::string out = zorv::fuzz::contentsOf(output);
  std::string expected;
  for (const std::string& part : parts) expected += part;

  if (out.size() > expected.size()) std::abort();
  if (ok) {
    if (out.size() != expected.size()) std::abort();
    // Where the linked headers lie, found as combine mode finds them: the
    // second through the first header's lengths, as they were read.
    std::vector<std::size_t> linked = {0};
    if (count == 3) {
      linked.push_back(
          static_cast<std::uint32_t>(beAt(expected, 12) + beAt(expected, 40)));
    }
    // Headers that overlap each other rewrite each other's bytes: only the
    // bytes outside all rewritten fields can be checked then.
    const bool overlap = linked.size() == 2 && linked[1] < 256;
    std::string original = expected;
    for (const std::size_t at : linked) {
      for (const std::size_t field : {16u, 200u, 208u}) {
        expected.replace(at + field, 4, out, at + field, 4);
      }
    }
    if (out != expected) std::abort();
    std::uint32_t remaining = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < linked.size() && !overlap; ++i) {
      const std::size_t at = linked[i];
      const std::uint32_t next =
          beAt(original, at + 12) + beAt(original, at + 40);
      if (beAt(out, at + 200) != next || beAt(out, at + 208) != remaining) {
        std::abort();
      }
      if (zorv::imageChecksum32(out.data() + at, 256) != 0) std::abort();
      remaining -= static_cast<std::uint32_t>(parts[i].size());
    }
  } else if (out.size() < 256 && expected.compare(0, out.size(), out) != 0) {
    // Nothing can have been rewritten yet: the output is a prefix of the
    // inputs.
    std::abort();
  }
  for (std::FILE* input : inputs) (void)std::fclose(input);
  (void)std::fclose(output);
  return 0;
}
