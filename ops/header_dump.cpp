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
  const auto id = h.headerId();
  const ContentsVersion v = h.contentsVersion();
  // HeaderID is written as its raw bytes, a zero byte included.
  std::fputs("HeaderID[8]:                       ", out);
  std::fwrite(id.data(), 1, id.size(), out);
  std::fputc('\n', out);
  std::fprintf(out, "HeaderType:                        0x%X\n",
               h.get(F::HeaderType));
  std::fprintf(out, "HeaderLength:                      0x%X (%u)\n",
               h.get(F::HeaderLength), h.get(F::HeaderLength));
  std::fprintf(out, "HeaderChecksum32:                  0x%X\n",
               h.get(F::HeaderChecksum32));
  std::fprintf(out, "RebootOption:                      0x%X\n",
               h.get(F::RebootOption));
  std::fprintf(out, "ContentsType:                      0x%X\n",
               h.get(F::ContentsType));
  std::fprintf(out, "ContentsMangleType:                0x%X\n",
               h.get(F::ContentsMangleType));
  std::fprintf(out,
               "ContentsVersion[8]:                "
               "0x%02X%02X%02X%02X%02X%02X%02X%02X\n",
               v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  std::fprintf(out, "             [0-5]:                Version = %d.%d.%d.%d%c%d\n",
               v[0], v[1], v[2], v[3], shownChar(v[4]), v[5]);
  std::fprintf(out, "             [6-7]:                Product Code = %c%c\n",
               shownChar(v[6]), shownChar(v[7]));
  std::fprintf(out, "ContentsLength:                    0x%X (%u)\n",
               h.get(F::ContentsLength), h.get(F::ContentsLength));
  std::fprintf(out, "ContentsFinalLength:               0x%X (%u)\n",
               h.get(F::ContentsFinalLength), h.get(F::ContentsFinalLength));
  std::fprintf(out, "ContentsDestinationAddress:        0x%08X\n",
               h.get(F::ContentsDestinationAddress));
  std::fprintf(out, "ContentsChecksum32:                0x%X\n",
               h.get(F::ContentsChecksum32));
  std::fprintf(out, "ContentsOptionalChecksumType:      0x%X\n",
               h.get(F::ContentsOptionalChecksumType));
  std::fprintf(out, "ContentsFinalChecksum32:           0x%X\n",
               h.get(F::ContentsFinalChecksum32));
  std::fprintf(out, "ContentsFinalOptionalChecksumType: 0x%X\n",
               h.get(F::ContentsFinalOptionalChecksumType));
  std::fprintf(out, "ContentsPasscodeType:              0x%X\n",
               h.get(F::ContentsPasscodeType));
  std::fprintf(out, "OffsetToNextHeader:                0x%X (%u)\n",
               h.get(F::OffsetToNextHeader), h.get(F::OffsetToNextHeader));
  std::fprintf(out, "ImagePartitionSizeKBytes           0x%X (%u)\n",
               h.get(F::ImagePartitionSizeKBytes),
               h.get(F::ImagePartitionSizeKBytes));
  std::fprintf(out, "ChainedImageLengthRemaining        0x%X (%u)\n",
               h.get(F::ChainedImageLengthRemaining),
               h.get(F::ChainedImageLengthRemaining));
  std::fprintf(out, "TotalPartitionSizeKBytes:          0x%X (%u)\n",
               h.get(F::TotalPartitionSizeKBytes),
               h.get(F::TotalPartitionSizeKBytes));
  std::fputc('\n', out);
}

bool makeImageHeaderDump(const char* imagePath) {
  FileHandle file = FileHandle::open(imagePath, "rb");
  if (!file) {
    std::fprintf(stderr, "Unable to open input file \"%s\"\n", imagePath);
    return false;
  }
  ImageHeader header;
  for (;;) {
    const std::size_t got =
        std::fread(header.data(), 1, ImageHeader::size(), file.get());
    if (got != ImageHeader::size()) {
      std::fprintf(stderr, "Unable to read header. Got %d, expected bytes %u\n",
                   static_cast<int>(got),
                   static_cast<unsigned>(IMAGE_HEADER_SIZE));
      return false;
    }
    writeHeaderReport(stdout, header);
    if (header.get(U32Field::ChainedImageLengthRemaining) == 0) return true;
    // The next header follows the contents. ContentsLength is unsigned, so
    // the walk never moves backwards; a stream that cannot be positioned
    // ends the walk after the headers reported so far.
    const auto skip = static_cast<off_t>(header.get(U32Field::ContentsLength));
    if (fseeko(file.get(), skip, SEEK_CUR) != 0) return true;
  }
}

}  // namespace zorv
