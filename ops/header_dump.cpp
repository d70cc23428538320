// Dump mode: walk an image chain header by header and print each header as
// a fixed report. Nothing is verified; the numbers are shown as found.
#include "ops/file_handle.hpp"
#include "ops/image_ops.hpp"

namespace zorv {
namespace {

// A zero byte in the version letter or product code is shown as '0'.
int shownChar(std::uint8_t byte) { return byte == 0 ? '0' : byte; }

}  // namespace

void writeHeaderReport(std::FILE* out, const ImageHeader& h) {
  using F = U32Field;
  // Each label is padded to 35 characters, so every value starts in the
  // same column.
  const auto hex = [&](const char* label, F field) {
    std::fprintf(out, "%s0x%X\n", label, h.get(field));
  };
  const auto hexAndDecimal = [&](const char* label, F field) {
    std::fprintf(out, "%s0x%X (%u)\n", label, h.get(field), h.get(field));
  };
  const auto id = h.headerId();
  const ContentsVersion v = h.contentsVersion();

  // HeaderID is written as its raw bytes, a zero byte included.
  std::fputs("HeaderID[8]:                       ", out);
  std::fwrite(id.data(), 1, id.size(), out);
  std::fputc('\n', out);
  hex("HeaderType:                        ", F::HeaderType);
  hexAndDecimal("HeaderLength:                      ", F::HeaderLength);
  hex("HeaderChecksum32:                  ", F::HeaderChecksum32);
  hex("RebootOption:                      ", F::RebootOption);
  hex("ContentsType:                      ", F::ContentsType);
  hex("ContentsMangleType:                ", F::ContentsMangleType);
  std::fprintf(out,
               "ContentsVersion[8]:                "
               "0x%02X%02X%02X%02X%02X%02X%02X%02X\n",
               v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  std::fprintf(out,
               "             [0-5]:                Version = %d.%d.%d.%d%c%d\n",
               v[0], v[1], v[2], v[3], shownChar(v[4]), v[5]);
  std::fprintf(out, "             [6-7]:                Product Code = %c%c\n",
               shownChar(v[6]), shownChar(v[7]));
  hexAndDecimal("ContentsLength:                    ", F::ContentsLength);
  hexAndDecimal("ContentsFinalLength:               ", F::ContentsFinalLength);
  std::fprintf(out, "ContentsDestinationAddress:        0x%08X\n",
               h.get(F::ContentsDestinationAddress));
  hex("ContentsChecksum32:                ", F::ContentsChecksum32);
  hex("ContentsOptionalChecksumType:      ", F::ContentsOptionalChecksumType);
  hex("ContentsFinalChecksum32:           ", F::ContentsFinalChecksum32);
  hex("ContentsFinalOptionalChecksumType: ",
      F::ContentsFinalOptionalChecksumType);
  hex("ContentsPasscodeType:              ", F::ContentsPasscodeType);
  hexAndDecimal("OffsetToNextHeader:                ", F::OffsetToNextHeader);
  hexAndDecimal("ImagePartitionSizeKBytes           ",
                F::ImagePartitionSizeKBytes);
  hexAndDecimal("ChainedImageLengthRemaining        ",
                F::ChainedImageLengthRemaining);
  hexAndDecimal("TotalPartitionSizeKBytes:          ",
                F::TotalPartitionSizeKBytes);
  std::fputc('\n', out);
}

bool dumpImageHeaders(std::FILE* image, std::FILE* report) {
  ImageHeader header;
  for (;;) {
    const std::size_t got =
        std::fread(header.data(), 1, ImageHeader::size(), image);
    if (got != ImageHeader::size()) {
      std::fprintf(stderr, "Unable to read header. Got %d, expected bytes %u\n",
                   static_cast<int>(got),
                   static_cast<unsigned>(IMAGE_HEADER_SIZE));
      return false;
    }
    writeHeaderReport(report, header);
    if (header.get(U32Field::ChainedImageLengthRemaining) == 0) return true;
    // The next header follows the contents. ContentsLength is unsigned, so
    // the walk never moves backwards; a stream that cannot be positioned
    // ends the walk after the headers reported so far.
    const auto skip = static_cast<off_t>(header.get(U32Field::ContentsLength));
    if (fseeko(image, skip, SEEK_CUR) != 0) return true;
  }
}

bool makeImageHeaderDump(const char* imagePath) {
  FileHandle file = FileHandle::open(imagePath, "rb");
  if (!file) {
    std::fprintf(stderr, "Unable to open input file \"%s\"\n", imagePath);
    return false;
  }
  return dumpImageHeaders(file.get(), stdout);
}

}  // namespace zorv
