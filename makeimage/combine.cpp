// Combine mode: the inputs are appended to the output one after another,
// then the header of every image but the last is read back, given its link
// fields and a new header checksum, and written over itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Sets the link fields of `header`, read from `link.position`, and
// rewrites it.
bool linkHeaderAt(std::FILE* output, const Link& link, ImageHeader& header,
                  TextStream& report) {
  const std::uint32_t position = link.position;
  const std::uint32_t remaining = link.remaining;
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

// Appends `input` to `output` within `limit` bytes: first what was taken
// off it as its head, then the rest, unless it has ended already.
CopyResult appendInput(std::FILE* input, const InputHead* head,
                       std::FILE* output, std::span<std::uint8_t> buffer,
                       std::uint64_t limit, ProgressObserver* progress) {
  std::uint64_t taken = 0;
  if (head != nullptr && head->taken) {
    taken = head->first.size();
    if (taken > limit) return {CopyStatus::TooLarge, 0, {}};
    if (taken != 0 &&
        std::fwrite(head->first.data(), 1, taken, output) != taken) {
      return {CopyStatus::WriteError, 0, Error::fromErrno("write", 0)};
    }
    if (progress != nullptr && taken != 0) progress->advance(taken);
    // A stream that ended in its head is not read again: a terminal would
    // wait for another end.
    if (head->length >= 0) return {CopyStatus::Ok, taken, {}};
  }
  CopyResult copy =
      appendStream(input, output, buffer, limit - taken, progress);
  copy.bytes += taken;
  return copy;
}

// The combined image opened for reading and writing, created when it is
// not there, and not truncated.
FileHandle openOutput(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return FileHandle();
  std::FILE* file = fdopen(fd, "r+b");
  if (file == nullptr) (void)close(fd);
  return FileHandle(file);
}

}  // namespace

bool isWholeImage(std::span<const std::uint8_t> header, std::uint64_t length,
                  PartialInput& partial) {
  partial.length = length;
  partial.described = 0;
  if (header.size() < IMAGE_HEADER_SIZE || length < IMAGE_HEADER_SIZE) {
    return false;
  }
  ImageHeader fields;
  std::copy(header.begin(), header.begin() + IMAGE_HEADER_SIZE, fields.data());
  partial.described = std::uint64_t{fields.get(U32Field::HeaderLength)} +
                      std::uint64_t{fields.get(U32Field::ContentsLength)};
  return partial.described == length;
}

void reportPartialInput(TextStream& err, const PartialInput& partial,
                        const char* path) {
  const auto length = static_cast<unsigned long long>(partial.length);
  if (partial.length < IMAGE_HEADER_SIZE) {
    err.print(
        "Input file %d \"%s\" is %llu bytes long, shorter than a header of "
        "%zu bytes: only the last input may be other than one whole image\n",
        partial.number, path, length, IMAGE_HEADER_SIZE);
    return;
  }
  err.print(
      "Input file %d \"%s\" is %llu bytes long, but its header gives %llu: "
      "only the last input may be other than one whole image\n",
      partial.number, path, length,
      static_cast<unsigned long long>(partial.described));
}

Verdict combineImageStreams(std::span<std::FILE* const> inputs,
                            std::FILE* output, std::span<std::uint8_t> buffer,
                            TextStream& report, PartialInput* partial,
                            ProgressObserver* progress,
                            std::span<const InputHead> heads) {
  std::vector<std::uint32_t> lengths;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const CopyResult copy =
        appendInput(inputs[i], i < heads.size() ? &heads[i] : nullptr, output,
                    buffer, MAX_IMAGE_BYTES - total, progress);
    if (copy.status != CopyStatus::Ok) {
      report.line(copyFailureLine(copy.status,
                                  "Error: combined image is 4 GiB or larger"));
      return Verdict::Trouble;
    }
    report.print("len input file %d = 0x%X\n", number,
                 static_cast<std::uint32_t>(copy.bytes));
    if (copy.bytes == 0) {
      report.print("Error: input file %d is empty\n", number);
      return Verdict::Trouble;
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
      if (!readHeaderAt(output, position, previous, report))
        return Verdict::Trouble;
      position += previous.get(U32Field::OffsetToNextHeader);
    }
    // Every input before this one is one whole image, so its header lies
    // where the input begins. An input that is not one whole image (as
    // regular files are refused before the copy, only one read through a
    // pipe gets here) is linked to nothing.
    ImageHeader header;
    PartialInput found;
    found.number = static_cast<int>(i) + 1;
    if (lengths[i] >= IMAGE_HEADER_SIZE &&
        !readHeaderAt(output, position, header, report)) {
      return Verdict::Trouble;
    }
    if (!isWholeImage({header.data(), ImageHeader::size()}, lengths[i],
                      found)) {
      if (partial != nullptr) *partial = found;
      return Verdict::Trouble;
    }
    if (!linkHeaderAt(output, {position, remaining}, header, report)) {
      return Verdict::Trouble;
    }
    remaining -= lengths[i];
  }
  // An output that held more than the chain keeps none of it past the
  // chain's end.
  if (regularFileSize(output) > static_cast<std::int64_t>(total)) {
    if (std::fflush(output) != 0) {
      report.line("Error: fflush()");
      return Verdict::Trouble;
    }
    if (ftruncate(fileno(output), static_cast<off_t>(total)) != 0) {
      report.line("Error: ftruncate()");
      return Verdict::Trouble;
    }
  }
  return Verdict::Ok;
}

Verdict makeImageCombine(const std::vector<std::string>& inputPaths,
                         const std::string& combinedName,
                         const MakeStreams& io) {
  TextStream& report = io.out;
  TextStream& errors = io.err;
  const char* combinedPath = combinedName.c_str();
  // The progress lines go to standard output: a combined image there would
  // have them written into it.
  if (refusedAsStandardOutput(combinedName, errors)) return Verdict::Trouble;
  const CopyBuffer buffer = allocateCopyBuffer();
  if (!buffer) {
    errors.put("Error: malloc()\n");
    return Verdict::Trouble;
  }

  std::vector<const char*> paths;
  paths.reserve(inputPaths.size());
  for (const std::string& path : inputPaths) paths.push_back(path.c_str());
  std::vector<FileHandle> inputs;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    inputs.push_back(openInputStream(paths[i]));
    if (!inputs.back()) {
      errors.print("Unable to open input file %d \"%s\"\n",
                   static_cast<int>(i) + 1, paths[i]);
      return Verdict::Trouble;
    }
  }

  // Writing the output would destroy an input that is the same file:
  // refuse that, and inputs that cannot fit the 32-bit link fields.
  std::uint64_t knownSize = 0;
  bool allSized = true;  // every input a regular file: the total is known
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (isSameFile(inputs[i].get(), combinedPath)) {
      errors.print(
          "Output file \"%s\" is the same file as input file %d \"%s\"\n",
          combinedPath, static_cast<int>(i) + 1, paths[i]);
      return Verdict::Trouble;
    }
    const std::int64_t size = regularFileSize(inputs[i].get());
    if (size > 0) knownSize += static_cast<std::uint64_t>(size);
    if (size < 0) allSized = false;
  }
  if (knownSize > MAX_IMAGE_BYTES) {
    errors.put("Combined image would be 4 GiB or larger\n");
    return Verdict::Trouble;
  }
  std::vector<std::FILE*> streams;
  streams.reserve(inputs.size());
  for (const FileHandle& input : inputs) streams.push_back(input.get());
  std::vector<InputHead> heads;
  if (checkCombineInputs(streams, paths, heads,
                         {buffer.get(), COPY_BUFFER_SIZE}, io) != Verdict::Ok) {
    return Verdict::Trouble;
  }

  // Whether the output is this run's own, to be removed should a piped
  // input prove not to be one whole image. One that exists is not
  // truncated: the chain is written over it, and it is cut to the chain's
  // length only once the chain is whole.
  struct stat before {};
  const bool existed = stat(combinedPath, &before) == 0;
  FileHandle output = openOutput(combinedPath);
  if (!output) {
    errors.print("Unable to open output file \"%s\"\n", combinedPath);
    return Verdict::Trouble;
  }
  // The headers are linked by going back to them: an output that cannot be
  // positioned would take the inputs and then fail, or wait for ever for a
  // reader. Opening it has neither written nor emptied anything.
  if (!canSeek(output.get())) {
    const int error = errno;
    errors.print("Output file \"%s\" cannot be positioned: %s\n", combinedPath,
                 std::strerror(error));
    return Verdict::Trouble;
  }
  // Whole chunks go straight to the file, one write each; should the
  // stream refuse, it stays buffered, which is slower but as correct.
  (void)std::setvbuf(output.get(), nullptr, _IONBF, 0);

  if (io.progress != nullptr && allSized) io.progress->total(knownSize);
  PartialInput partial;
  const Verdict combined = combineImageStreams(
      streams, output.get(), {buffer.get(), COPY_BUFFER_SIZE}, report, &partial,
      io.progress, heads);
  if (partial.number != 0) {
    // No output may claim to be the chain: one this run created goes; one
    // that was there before keeps what was written over it, and past that
    // what it held.
    reportPartialInput(errors, partial,
                       paths[static_cast<std::size_t>(partial.number) - 1]);
    if (!existed) (void)unlink(combinedPath);
    (void)output.close();
    return Verdict::Trouble;
  }
  return finishCombinedOutput(output.release(), combined, report);
}

Verdict finishCombinedOutput(std::FILE* output, Verdict verdict,
                             TextStream& report) {
  // Only the first failure is reported: after a failed write the flush and
  // close fail too.
  if (std::fflush(output) != 0 && verdict == Verdict::Ok) {
    report.line("Error: fflush()");
    verdict = Verdict::Trouble;
  }
  if (std::fclose(output) != 0 && verdict == Verdict::Ok) {
    report.line("Error: fclose()");
    verdict = Verdict::Trouble;
  }
  return verdict;
}

}  // namespace zorv
