// The copy loop shared by create and combine mode and by extraction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>

#include "io/error.hpp"
#include "io/progress.hpp"

namespace zorv {

// Sees each chunk a copy reads, in order (create mode's checksum).
using ByteObserver = std::function<void(const std::uint8_t*, std::size_t)>;

enum class CopyStatus { Ok, ReadError, WriteError, TooLarge };

struct CopyResult {
  CopyStatus status;
  std::uint64_t bytes;  // bytes read and written in full
  Status error;         // a failed read or write, errno taken at once
};

// Copies `in` to `out` through `buffer` until a read yields no bytes. A
// read error is told apart from end of file and stops the copy before the
// chunk it spoiled is written. A chunk that would take the
// total past `limit` bytes is neither observed nor written. Every chunk
// read is shown to `observe`, when one is given, before it is written.
//
// Reads fill `buffer` after its first `holdBack` bytes, and each write
// leaves the last `holdBack` bytes read for the next one: with `out` that
// many bytes past a multiple of the read size in its file, every write but
// the first and the last ends on such a multiple, and so covers whole pages
// of the file. Whenever the copy ends, for whatever reason, the bytes it
// read whole have been written, as if each chunk went out as soon as it was
// read (unless the write of them failed).
//
// `progress`, when given, advances by every chunk read; the total is the
// caller's to tell, as only it knows what else the run reads.
CopyResult copyStream(std::FILE* in, std::FILE* out,
                      std::span<std::uint8_t> buffer, std::uint64_t limit,
                      const ByteObserver& observe, std::size_t holdBack = 0,
                      ProgressObserver* progress = nullptr);

// The same without an observer, for copies that need not see the bytes:
// between regular files the kernel copies them (copy_file_range), in one
// pass and without taking them through `buffer`; anywhere else, and after
// any failure of the kernel copy, the buffer loop carries on. `in` must have
// no input buffered in its stream yet. `progress` advances as in
// copyStream; with one, the kernel copies in pieces of kKernelProgressChunk
// bytes, so that the line moves while a large file is copied.
CopyResult appendStream(std::FILE* in, std::FILE* out,
                        std::span<std::uint8_t> buffer, std::uint64_t limit,
                        ProgressObserver* progress = nullptr);

// The kernel copy's piece when progress is shown: a few a second at disk
// speeds, each still large enough that the calls cost nothing measurable.
inline constexpr std::uint64_t kKernelProgressChunk = std::uint64_t{16} << 20;

// The line a failed copy reports; `tooLargeLine` is the operation's own
// wording of the size limit. Null for CopyStatus::Ok.
const char* copyFailureLine(CopyStatus status, const char* tooLargeLine);

}  // namespace zorv
