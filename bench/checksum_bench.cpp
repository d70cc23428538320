// Checksum throughput next to memcpy over the same cache-resident buffer:
// the block and streaming forms, from an aligned and an unaligned start.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "image/image_header.hpp"
#include "image/word_sum.hpp"
#include "makeimage/makeimage.hpp"

namespace {

constexpr std::size_t kSize = zorv::COPY_BUFFER_SIZE;

// Page-aligned buffers, so that every run and every build measures the same
// placement: the offsets below are the only misalignment.
struct PageBuffer {
  explicit PageBuffer(std::size_t size)
      : bytes(static_cast<std::uint8_t*>(std::aligned_alloc(4096, size))) {}
  ~PageBuffer() { std::free(bytes); }
  std::uint8_t* data() { return bytes; }
  std::uint8_t* bytes;
};

struct Buffers {
  static constexpr std::size_t kRoom = kSize + 4096;
  Buffers() : source(kRoom), target(kRoom) {
    for (std::size_t i = 0; i < kRoom; ++i) {
      source.data()[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
    }
  }
  PageBuffer source;
  PageBuffer target;
};

Buffers& buffers() {
  static Buffers b;
  return b;
}

void Memcpy(benchmark::State& state) {
  Buffers& b = buffers();
  const auto offset = static_cast<std::size_t>(state.range(0));
  // The loop variable is the library's iteration token, never read.
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
  for (auto _ : state) {
    std::memcpy(b.target.data() + offset, b.source.data() + offset, kSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * kSize));
}

void BlockChecksum(benchmark::State& state) {
  Buffers& b = buffers();
  const auto offset = static_cast<std::size_t>(state.range(0));
  // The loop variable is the library's iteration token, never read.
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
  for (auto _ : state) {
    benchmark::DoNotOptimize(zorv::imageChecksum32(
        b.source.data() + offset, static_cast<std::int32_t>(kSize)));
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * kSize));
}

// Pieces as create mode sees them: whole buffers, and a stream whose group
// of four straddles every piece.
void StreamingChecksum(benchmark::State& state) {
  Buffers& b = buffers();
  const auto offset = static_cast<std::size_t>(state.range(0));
  zorv::ImageChecksum32Stream stream;
  if (offset % 4 != 0) stream.update(b.source.data(), offset % 4);
  // The loop variable is the library's iteration token, never read.
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
  for (auto _ : state) {
    stream.update(b.source.data() + offset, kSize);
    benchmark::DoNotOptimize(stream);
  }
  benchmark::DoNotOptimize(stream.finish());
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * kSize));
}

// The portable kernel alone, as hosts without AVX2 run it.
void PortableWordSum(benchmark::State& state) {
  Buffers& b = buffers();
  const auto offset = static_cast<std::size_t>(state.range(0));
  // The loop variable is the library's iteration token, never read.
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
  for (auto _ : state) {
    benchmark::DoNotOptimize(zorv::detail::sumBigEndianWordsPortable(
        b.source.data() + offset, kSize / 4));
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * kSize));
}

}  // namespace

// Argument: byte offset of the buffer's start (0 aligned, 1 and 3 not).
BENCHMARK(Memcpy)->Arg(0)->Arg(1);
BENCHMARK(BlockChecksum)->Arg(0)->Arg(1)->Arg(3);
BENCHMARK(StreamingChecksum)->Arg(0)->Arg(1)->Arg(3);
BENCHMARK(PortableWordSum)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
