// Fuzzing of zorv-checkimage's verification walk over arbitrary file
// contents: it must end, count sensibly and never read out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "verify/image_verify.hpp"

namespace {

struct Counter : zorv::VerifyListener {
  unsigned images = 0;
  std::uint64_t bytes = 0;
  void image(const zorv::ImageSummary& summary,
             const std::vector<zorv::Finding>&) override {
    if (summary.number != ++images) std::abort();
  }
  void chainFinding(const zorv::Finding&) override {}
  void contents(unsigned, const std::uint8_t*, std::size_t size) override {
    bytes += size;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::FILE* image = zorv::fuzz::memoryFile(data, size, "rb");
  Counter counter;
  const zorv::VerifyResult result = zorv::verifyImageChain(image, counter);
  if (result.images != counter.images || result.corrupt > result.images) {
    std::abort();
  }
  // Every image takes at least its header's room, but the last one, which
  // may be missing altogether.
  if (counter.bytes > size ||
      (result.images > 1 && (result.images - 1) * 256 > size)) {
    std::abort();
  }
  std::fclose(image);
  return 0;
}
