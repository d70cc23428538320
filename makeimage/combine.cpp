// Combine mode: the inputs are appended to the output one after another,
// then the header of every image but the last is read back, given its link
// fields and a new header checksum, and written over itself.
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "io/copy.hpp"
#include "io/file_handle.hpp"
#include "makeimage/makeimage.hpp"

namespace zorv {
namespace {

bool seekTo(std::FILE* output, std::uint32_t position, TextStream& report) {
  if (fseeko(output, static_cast<off_t>(position), SEEK_SET) == 0) return true;
  report.line("Error: fseek() during header update");
  return false;
}

bool readHeaderAt(std::FILE* output, std::uint32_t position,
                  ImageHeader& header, TextStream& report) {
  if (!seekTo(output, position, report)) return false;
  if (std::fread(header.data(), 1, ImageHeader::size(), output) !=
      ImageHeader::size()) {
    report.line("Error: fread() during header update");
    return false;
  }
  return true;
}

// Where a header lies in the combined image, and the bytes from it to the
// combined image's end.
struct Link {
  std::uint32_t position;
  std::uint32_t remaining;
};

// Sets the link fields of the header at `link.position` and rewrites it.
bool linkHeaderAt(std::FILE* output, const Link& link, TextStream& report) {
  const std::uint32_t position = link.position;
  const std::uint32_t remaining = link.remaining;
  ImageHeader header;
  if (!readHeaderAt(output, position, header, report)) return false;
  linkImageHeader(header, remaining);
  report.print(
      "offset to next header = %d\n",
      static_cast<std::int32_t>(header.get(U32Field::OffsetToNextHeader)));
  report.print("chained image length remaining = %d\n",
               static_cast<std::int32_t>(remaining));
  if (!seekTo(output, position, report)) return false;
  if (std::fwrite(header.data(), ImageHeader::size(), 1, output) != 1) {
    report.line("Error: fwrite() during header update");
    return false;
  }
  return true;
}

}  // namespace

bool combineImageStreams(std::span<std::FILE* const> inputs, std::FILE* output,
                         std::span<std::uint8_t> buffer, TextStream& report) {
  std::vector<std::uint32_t> lengths;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const CopyResult copy =
        appendStream(inputs[i], output, buffer, MAX_IMAGE_BYTES - total);
    if (copy.status != CopyStatus::Ok) {
      report.line(copyFailureLine(copy.status,
                                  "Error: combined image is 4 GiB or larger"));
      return false;
    }
    report.print("len input file %d = 0x%X\n", number,
                 static_cast<std::uint32_t>(copy.bytes));
    if (copy.bytes == 0) {
      report.print("Error: input file %d is empty\n", number);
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
      if (!readHeaderAt(output, position, previous, report)) return false;
      position += previous.get(U32Field::OffsetToNextHeader);
    }
    if (!linkHeaderAt(output, {position, remaining}, report)) return false;
    remaining -= lengths[i];
  }
  return true;
}

bool makeImageCombine(const std::vector<std::string>& inputPaths,
                      const std::string& combinedName, const MakeStreams& io) {
  TextStream& report = io.out;
  TextStream& errors = io.err;
  const char* combinedPath = combinedName.c_str();
  const CopyBuffer buffer = allocateCopyBuffer();
  if (!buffer) {
    errors.put("Error: malloc()\n");
    return false;
  }

  std::vector<const char*> paths;
  paths.reserve(inputPaths.size());
  for (const std::string& path : inputPaths) paths.push_back(path.c_str());
  std::vector<FileHandle> inputs;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    inputs.push_back(FileHandle::open(paths[i], "rb"));
    if (!inputs.back()) {
      errors.print("Unable to open input file %d \"%s\"\n",
                   static_cast<int>(i) + 1, paths[i]);
      return false;
    }
  }

  // Opening the output truncates it: refuse when that would destroy one of
  // the inputs, or when the inputs cannot fit the 32-bit link fields.
  std::uint64_t knownSize = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (isSameFile(inputs[i].get(), combinedPath)) {
      errors.print(
          "Output file \"%s\" is the same file as input file %d \"%s\"\n",
          combinedPath, static_cast<int>(i) + 1, paths[i]);
      return false;
    }
    const std::int64_t size = regularFileSize(inputs[i].get());
    if (size > 0) knownSize += static_cast<std::uint64_t>(size);
  }
  if (knownSize > MAX_IMAGE_BYTES) {
    errors.put("Combined image would be 4 GiB or larger\n");
    return false;
  }

  FileHandle output = FileHandle::open(combinedPath, "wb+");
  if (!output) {
    errors.print("Unable to open output file \"%s\"\n", combinedPath);
    return false;
  }
  // The headers are linked by going back to them: an output that cannot be
  // positioned would take the inputs and then fail, or wait for ever for a
  // reader. Opening it has neither written nor (not being a regular file)
  // emptied anything.
  if (!canSeek(output.get())) {
    const int error = errno;
    errors.print("Output file \"%s\" cannot be positioned: %s\n", combinedPath,
                 std::strerror(error));
    return false;
  }
  // Whole chunks go straight to the file, one write each; should the
  // stream refuse, it stays buffered, which is slower but as correct.
  (void)std::setvbuf(output.get(), nullptr, _IONBF, 0);

  std::vector<std::FILE*> streams;
  streams.reserve(inputs.size());
  for (const FileHandle& input : inputs) streams.push_back(input.get());
  const bool ok = combineImageStreams(streams, output.get(),
                                      {buffer.get(), COPY_BUFFER_SIZE}, report);
  return finishCombinedOutput(output.release(), ok, report);
}

bool finishCombinedOutput(std::FILE* output, bool ok, TextStream& report) {
  // Only the first failure is reported: after a failed write the flush and
  // close fail too.
  if (std::fflush(output) != 0 && ok) {
    report.line("Error: fflush()");
    ok = false;
  }
  if (std::fclose(output) != 0 && ok) {
    report.line("Error: fclose()");
    ok = false;
  }
  return ok;
}

}  // namespace zorv
