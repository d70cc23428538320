// Fuzzing of the dump's header walk over arbitrary file contents, held in an
// in-memory file that behaves like a regular one (seeks past the end too).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "makeimage/makeimage.hpp"

namespace {

std::FILE* report = nullptr;

}  // namespace

// The report and the short-read message both go to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  report = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const int image = zorv::fuzz::memoryDescriptor(data, size);
  zorv::TextStream out(report);
  const bool ok =
      zorv::dumpImageHeaders(image, {out, out}) == zorv::Verdict::Ok;
  // A file of fewer than 256 bytes never yields a report.
  if (ok && size < zorv::IMAGE_HEADER_SIZE) std::abort();
  close(image);
  return 0;
}
