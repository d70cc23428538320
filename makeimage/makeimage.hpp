// The three operations of the tool: create an image from a source stream,
// dump every header of an image file, combine two or three images into an
// image chain. Each writes its progress lines and messages to the text
// streams it is given (the program passes standard output and standard
// error) and returns its verdict, Ok or Trouble, which the program turns
// into the exit status; none ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chain/outcomes.hpp"
#include "image/image_header.hpp"
#include "image/image_rules.hpp"
#include "io/file_handle.hpp"
#include "io/progress.hpp"
#include "io/text_stream.hpp"

namespace zorv {

// Chunk size in which create and combine mode stream file contents.
inline constexpr std::size_t COPY_BUFFER_SIZE = 65536;

// The copy buffer of create and combine mode, from malloc: its failure is
// the operation's own "Error: malloc()", whatever the program does when the
// C++ allocator fails. It starts on a page boundary. Empty when there is no
// memory.
struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using CopyBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;
inline CopyBuffer allocateCopyBuffer(std::size_t size = COPY_BUFFER_SIZE) {
  void* memory = nullptr;
  if (posix_memalign(&memory, 4096, size) != 0) return CopyBuffer();
  return CopyBuffer(static_cast<std::uint8_t*>(memory));
}

// Create mode. Writes a placeholder header to `output`, copies `source` to it
// in COPY_BUFFER_SIZE chunks while checksumming (each write after the first
// ending on a multiple of COPY_BUFFER_SIZE in the output), prints the length
// and checksum lines to `report`, then rewrites the finished header at offset
// 0. Opens, closes and removes nothing; on failure the output keeps what was
// written and the failure line is on `report`. `progress`, when given, is
// told the size of a regular source and every chunk copied.
Verdict makeImage(std::FILE* source, std::FILE* output,
                  const CreateSettings& settings, TextStream& report,
                  ProgressObserver* progress = nullptr);

// The streams of a mode: `out` for its progress lines and reports, `err`
// for its failure messages (the program passes standard output and
// standard error).
struct MakeStreams {
  TextStream& out;
  TextStream& err;
  // The terminal's progress line, told of the bytes create and combine
  // mode copy; none for no line.
  ProgressObserver* progress = nullptr;
};

// How create mode opens its files; FileHandle::open unless a test gives
// its own.
using FileOpener =
    std::function<FileHandle(const char* path, const char* mode)>;

// Create mode on named files: unless `outputName` is standard output
// (refusedAsStandardOutput), opens `sourceName` and, unless the source is
// 4 GiB or more or `outputName` is the source itself, the output; makes the
// image; closes both. Failures are reported on `err` (the opens, the
// refusals, "Error making image") and on `out` (makeImage's lines).
Verdict makeImageFile(const char* sourceName, const std::string& outputName,
                      const CreateSettings& settings, const MakeStreams& io,
                      const FileOpener& open = {});

// Whether the image `outputName` is standard output under any name
// (io/standard_output.hpp), where the progress lines go: then true, with
// the refusal on `err`. Create and combine mode ask it before they open
// anything.
bool refusedAsStandardOutput(const std::string& outputName, TextStream& err);

// Whether a source can become an image: false, with create mode's failure
// line on `report`, for a regular file of 4 GiB or more. Lets the caller
// refuse before it opens (and so empties) the output.
bool sourceFitsImage(std::FILE* source, TextStream& report);

// Dump mode. Prints the report of every header of the image chain in the
// named file to `io.out`. Trouble when the file cannot be opened or a
// header cannot be read whole (the message is on `io.err`; a failed read
// counts as the end of the file), or when the report could not be written.
Verdict makeImageHeaderDump(const char* imagePath, const MakeStreams& io);

// The walk of dump mode over the input open at `fd`, from its current
// position.
Verdict dumpImageHeaders(int fd, const MakeStreams& io);

// Writes the 22-line report of one header and the empty line after it.
void writeHeaderReport(TextStream& out, const ImageHeader& header);

// Combine mode: two or three `inputs` into `combinedPath`. Refuses, with a
// message on `io.err` and before the output is created or touched, when
// the output is standard output under any name (refusedAsStandardOutput:
// the progress lines go there), the copy buffer cannot be allocated, an
// input cannot be opened (a folder included), the output is one of the
// inputs, regular-file inputs add up to 4 GiB or
// more, or an input other than the last is not one whole image as far as
// checkCombineInputs can tell; fails the same way, with the copy's lines
// on `io.out`, when an input is empty or its first read fails; and, before
// anything is written, refuses an output that cannot be positioned (a
// FIFO, a pipe, a terminal). Otherwise Ok when the chain was written whole,
// with the progress and failure lines on `io.out`.
//
// An output that exists is not truncated when it is opened: the chain is
// written over it from its first byte, and a regular file is cut to the
// chain's length once the chain is whole, so that a run that fails leaves
// the bytes it has not reached as they were. An input other than the last
// read from a pipe shows whether it is one whole image only once copied:
// when it is not, the refusal goes to `io.err` and the output is removed
// when this run created it.
Verdict makeImageCombine(const std::vector<std::string>& inputs,
                         const std::string& combinedPath,
                         const MakeStreams& io);

// An input other than the last that is not one whole image: its number
// (from 1), its length, and the length its header gives (HeaderLength +
// ContentsLength; 0 for an input shorter than a header). The links of a
// chain are made from those lengths: any other input would be linked into
// the wrong bytes.
struct PartialInput {
  int number = 0;
  std::uint64_t length = 0;
  std::uint64_t described = 0;
};

// Whether an input of `length` bytes beginning with `header` (its first
// IMAGE_HEADER_SIZE bytes, or fewer when it is shorter) is one whole image.
bool isWholeImage(std::span<const std::uint8_t> header, std::uint64_t length,
                  PartialInput& partial);

// Combine mode's refusal of `partial`, the input named `path`: one line.
void reportPartialInput(TextStream& err, const PartialInput& partial,
                        const char* path);

// What combine mode learns of an input before it opens the output.
struct InputHead {
  // The input's first bytes: a header's worth (fewer when it is shorter),
  // or, of the last input read from a stream, one byte.
  std::vector<std::uint8_t> first;
  // `first` was read off a stream that cannot give it again (a pipe, a
  // FIFO, a device): those bytes go to the output ahead of the rest.
  bool taken = false;
  // The input's length when it is known before the copy: a regular file's
  // size, or what a stream gave before it ended. -1 until copied.
  std::int64_t length = -1;
  // The first read failed.
  bool unreadable = false;
};

// The head of `input`, opened and not yet read; `last` for the last input,
// of which only its first byte is wanted from a stream. A regular file is
// read with pread and keeps its position.
InputHead readInputHead(std::FILE* input, bool last);

// Combine mode's look at its inputs before it opens the output: reads the
// head of each (into `heads`) and refuses, on `io.err`, the first input
// other than the last that is known not to be one whole image; then fails
// at the first input that is empty or whose first read failed, with the
// lines the copy would have printed up to it on `io.out` (a stream before
// it, whose length only its end tells, is read to its end and dropped).
// Ok when the output may be opened.
Verdict checkCombineInputs(std::span<std::FILE* const> inputs,
                           std::span<const char* const> paths,
                           std::vector<InputHead>& heads,
                           std::span<std::uint8_t> buffer,
                           const MakeStreams& io);

// The work of combine mode on open streams: appends every input to `output`
// (open for reading and writing, at its start) through `buffer`, then links
// the headers; a regular file longer than the chain is then cut to it.
// Prints the progress and failure lines; does not flush or close.
// An input other than the last that proves not to be one whole image stops
// it before any header is linked: `partial`, when given, then tells which,
// and nothing is printed about it.
// `progress`, when given, advances by every piece copied; its total is the
// caller's to tell. `heads`, when given, are the inputs' heads as
// checkCombineInputs read them: the bytes taken off a stream go out first,
// and a stream that already ended is not read again.
Verdict combineImageStreams(std::span<std::FILE* const> inputs,
                            std::FILE* output, std::span<std::uint8_t> buffer,
                            TextStream& report, PartialInput* partial = nullptr,
                            ProgressObserver* progress = nullptr,
                            std::span<const InputHead> heads = {});

// The end of combine mode: flushes and closes `output`. A failure that
// could lose data prints "Error: fflush()" or "Error: fclose()" and turns
// an Ok `verdict` to Trouble; after an earlier failure (`verdict` Trouble)
// nothing more is printed.
Verdict finishCombinedOutput(std::FILE* output, Verdict verdict,
                             TextStream& report);

}  // namespace zorv
