// Create mode: one pass over the source, checksummed as it is copied, with
// the header written first as a placeholder and rewritten when the lengths
// and checksums are known.
#include <memory>

#include "io/copy.hpp"
#include "io/file_handle.hpp"
#include "makeimage/makeimage.hpp"

namespace zorv {
namespace {

constexpr const char* kTooLarge = "Error: input file is 4 GiB or larger";

bool writeHeader(const ImageHeader& header, std::FILE* output) {
  return std::fwrite(header.data(), ImageHeader::size(), 1, output) == 1;
}

}  // namespace

bool sourceFitsImage(std::FILE* source, TextStream& report) {
  if (regularFileSize(source) > static_cast<std::int64_t>(MAX_IMAGE_BYTES)) {
    report.line(kTooLarge);
    return false;
  }
  return true;
}

Verdict makeImage(std::FILE* source, std::FILE* output,
                  const CreateSettings& settings, TextStream& report,
                  ProgressObserver* progress) {
  // Room for the chunk read and for the header's worth of bytes that each
  // write holds back for the next: the output runs IMAGE_HEADER_SIZE bytes
  // ahead of the source, and so the writes stay on the output's chunk (and
  // page) boundaries.
  constexpr std::size_t kBufferSize = IMAGE_HEADER_SIZE + COPY_BUFFER_SIZE;
  const CopyBuffer buffer = allocateCopyBuffer(kBufferSize);
  if (!buffer) {
    report.line("Error: malloc()");
    return Verdict::Trouble;
  }

  // A regular file is refused by its size before anything is written; a
  // pipe is refused by the copy loop once its count would pass the limit.
  if (!sourceFitsImage(source, report)) return Verdict::Trouble;

  if (!writeHeader(placeholderHeader(settings), output)) {
    report.line("Error: fwrite()");
    return Verdict::Trouble;
  }

  if (progress != nullptr) {
    if (const std::int64_t size = regularFileSize(source); size >= 0) {
      progress->total(static_cast<std::uint64_t>(size));
    }
  }
  ImageChecksum32Stream checksum;
  const CopyResult copy = copyStream(
      source, output, {buffer.get(), kBufferSize}, MAX_IMAGE_BYTES,
      [&checksum](const std::uint8_t* data, std::size_t size) {
        checksum.update(data, size);
      },
      IMAGE_HEADER_SIZE, progress);
  if (copy.status != CopyStatus::Ok) {
    report.line(copyFailureLine(copy.status, kTooLarge));
    return Verdict::Trouble;
  }

  const auto length = static_cast<std::uint32_t>(copy.bytes);
  report.print("len input file = 0x%X\n", length);
  if (length == 0) {
    report.line("Error: input file is empty");
    return Verdict::Trouble;
  }
  const std::uint32_t contentsChecksum = checksum.finish();
  report.print("checksum = 0x%X\n", contentsChecksum);

  const ImageHeader header =
      createdImageHeader(settings, length, contentsChecksum);

  // The finished header, the flush and the final seek are all checked: an
  // image is reported written only when every byte reached the stream's
  // file.
  if (std::fseek(output, 0, SEEK_SET) != 0) return Verdict::Trouble;
  if (!writeHeader(header, output)) return Verdict::Trouble;
  if (std::fflush(output) != 0) return Verdict::Trouble;
  return std::fseek(output, 0, SEEK_END) == 0 ? Verdict::Ok : Verdict::Trouble;
}

}  // namespace zorv
