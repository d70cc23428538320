// Combine mode: the inputs are appended to the output one after another,
// then the header of every image but the last is read back, given its link
// fields and a new header checksum, and written over itself.
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "ops/file_handle.hpp"
#include "ops/image_ops.hpp"
#include "ops/stream_copy.hpp"

namespace zorv {
namespace {

[[noreturn]] void fail() { std::exit(255); }

bool seekTo(std::FILE* output, std::uint32_t position) {
  if (fseeko(output, static_cast<off_t>(position), SEEK_SET) == 0) return true;
  std::puts("Error: fseek() during header update");
  return false;
}

bool readHeaderAt(std::FILE* output, std::uint32_t position,
                  ImageHeader& header) {
  if (!seekTo(output, position)) return false;
  if (std::fread(header.data(), 1, ImageHeader::size(), output) !=
      ImageHeader::size()) {
    std::puts("Error: fread() during header update");
    return false;
  }
  return true;
}

// Sets the link fields of the header at `position` and rewrites it. The
// distance to the next header is the header's own HeaderLength plus
// ContentsLength, all sums modulo 2^32 like the fields themselves.
bool linkHeaderAt(std::FILE* output, std::uint32_t position,
                  std::uint32_t remaining) {
  ImageHeader header;
  if (!readHeaderAt(output, position, header)) return false;
  const std::uint32_t next = header.get(U32Field::HeaderLength) +
                             header.get(U32Field::ContentsLength);
  std::printf("offset to next header = %d\n", static_cast<std::int32_t>(next));
  header.set(U32Field::OffsetToNextHeader, next);
  std::printf("chained image length remaining = %d\n",
              static_cast<std::int32_t>(remaining));
  header.set(U32Field::ChainedImageLengthRemaining, remaining);
  header.updateHeaderChecksum();
  if (!seekTo(output, position)) return false;
  if (std::fwrite(header.data(), ImageHeader::size(), 1, output) != 1) {
    std::puts("Error: fwrite() during header update");
    return false;
  }
  return true;
}

}  // namespace

bool combineImageStreams(std::span<std::FILE* const> inputs,
                         std::FILE* output, std::span<std::uint8_t> buffer) {
  std::vector<std::uint32_t> lengths;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const CopyResult copy =
        appendStream(inputs[i], output, buffer, MAX_IMAGE_BYTES - total);
    if (copy.status != CopyStatus::Ok) {
      std::puts(copyFailureLine(copy.status,
                                "Error: combined image is 4 GiB or larger"));
      return false;
    }
    std::printf("len input file %d = 0x%X\n", number,
                static_cast<std::uint32_t>(copy.bytes));
    if (copy.bytes == 0) {
      std::printf("Error: input file %d is empty\n", number);
      return false;
    }
    lengths.push_back(static_cast<std::uint32_t>(copy.bytes));
    total += copy.bytes;
  }

  // Every header but the last is linked; the second one is found through
  // the first header's fields, not at the length of input 1.
  std::uint32_t position = 0;
  std::uint32_t remaining = static_cast<std::uint32_t>(total);
  for (std::size_t i = 0; i + 1 < lengths.size(); ++i) {
    if (i > 0) {
      ImageHeader previous;
      if (!readHeaderAt(output, position, previous)) return false;
      position += previous.get(U32Field::OffsetToNextHeader);
    }
    if (!linkHeaderAt(output, position, remaining)) return false;
    remaining -= lengths[i];
  }
  return true;
}

bool makeImageCombine(const char* firstImagePath, const char* secondImagePath,
                      const char* thirdImagePath, const char* combinedPath) {
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow)
                                             std::uint8_t[COPY_BUFFER_SIZE]);
  if (!buffer) {
    std::fputs("Error: malloc()\n", stderr);
    fail();
  }

  std::vector<const char*> paths = {firstImagePath, secondImagePath};
  if (thirdImagePath != nullptr) paths.push_back(thirdImagePath);
  std::vector<FileHandle> inputs;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    inputs.push_back(FileHandle::open(paths[i], "rb"));
    if (!inputs.back()) {
      std::fprintf(stderr, "Unable to open input file %d \"%s\"\n",
                   static_cast<int>(i) + 1, paths[i]);
      fail();
    }
  }

  // Opening the output truncates it: refuse when that would destroy one of
  // the inputs, or when the inputs cannot fit the 32-bit link fields.
  std::uint64_t knownSize = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (isSameFile(inputs[i].get(), combinedPath)) {
      std::fprintf(stderr,
                   "Output file \"%s\" is the same file as input file %d "
                   "\"%s\"\n",
                   combinedPath, static_cast<int>(i) + 1, paths[i]);
      fail();
    }
    const std::int64_t size = regularFileSize(inputs[i].get());
    if (size > 0) knownSize += static_cast<std::uint64_t>(size);
  }
  if (knownSize > MAX_IMAGE_BYTES) {
    std::fputs("Combined image would be 4 GiB or larger\n", stderr);
    fail();
  }

  FileHandle output = FileHandle::open(combinedPath, "wb+");
  if (!output) {
    std::fprintf(stderr, "Unable to open output file \"%s\"\n", combinedPath);
    fail();
  }
  // Whole chunks go straight to the file, one write each.
  std::setvbuf(output.get(), nullptr, _IONBF, 0);

  std::vector<std::FILE*> streams;
  for (const FileHandle& input : inputs) streams.push_back(input.get());
  const bool ok = combineImageStreams(streams, output.get(),
                                      {buffer.get(), COPY_BUFFER_SIZE});
  return finishCombinedOutput(output.release(), ok);
}

bool finishCombinedOutput(std::FILE* output, bool ok) {
  // Only the first failure is reported: after a failed write the flush and
  // close fail too.
  if (std::fflush(output) != 0 && ok) {
    std::puts("Error: fflush()");
    ok = false;
  }
  if (std::fclose(output) != 0 && ok) {
    std::puts("Error: fclose()");
    ok = false;
  }
  return ok;
}

}  // namespace zorv
