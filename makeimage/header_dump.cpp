// Dump mode: walk an image chain header by header and print each header as
// a fixed report. Nothing is verified; the numbers are shown as found.
#include "chain/chain_walk.hpp"
#include "io/descriptor.hpp"
#include "io/file_handle.hpp"
#include "makeimage/makeimage.hpp"

namespace zorv {
namespace {

// A zero byte in the version letter or product code is shown as '0'.
int shownChar(std::uint8_t byte) { return byte == 0 ? '0' : byte; }

}  // namespace

void writeHeaderReport(TextStream& out, const ImageHeader& h) {
  using F = U32Field;
  // Each label is padded to 35 characters, so every value starts in the
  // same column.
  const auto hex = [&](const char* label, F field) {
    out.print("%s0x%X\n", label, h.get(field));
  };
  const auto hexAndDecimal = [&](const char* label, F field) {
    out.print("%s0x%X (%u)\n", label, h.get(field), h.get(field));
  };
  const auto id = h.headerId();
  const ContentsVersion v = h.contentsVersion();

  // HeaderID is written as its raw bytes, a zero byte included.
  out.put("HeaderID[8]:                       ");
  out.bytes(id.data(), id.size());
  out.put("\n");
  hex("HeaderType:                        ", F::HeaderType);
  hexAndDecimal("HeaderLength:                      ", F::HeaderLength);
  hex("HeaderChecksum32:                  ", F::HeaderChecksum32);
  hex("RebootOption:                      ", F::RebootOption);
  hex("ContentsType:                      ", F::ContentsType);
  hex("ContentsMangleType:                ", F::ContentsMangleType);
  out.print(
      "ContentsVersion[8]:                "
      "0x%02X%02X%02X%02X%02X%02X%02X%02X\n",
      v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  out.print("             [0-5]:                Version = %d.%d.%d.%d%c%d\n",
            v[0], v[1], v[2], v[3], shownChar(v[4]), v[5]);
  out.print("             [6-7]:                Product Code = %c%c\n",
            shownChar(v[6]), shownChar(v[7]));
  hexAndDecimal("ContentsLength:                    ", F::ContentsLength);
  hexAndDecimal("ContentsFinalLength:               ", F::ContentsFinalLength);
  out.print("ContentsDestinationAddress:        0x%08X\n",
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
  out.put("\n");
}

Verdict dumpImageHeaders(int fd, const MakeStreams& io) {
  TextStream& report = io.out;
  TextStream& errors = io.err;
  ChainWalker walk(fd);
  ImageHeader header;
  for (;;) {
    const Result<std::size_t> read = walk.readHeader(header);
    // A failed read ends the walk as the end of the input does, after the
    // bytes of the header read before it.
    const std::uint64_t got =
        read ? read.value()
             : read.error().offset.value_or(walk.offset()) - walk.offset();
    if (got != ImageHeader::size()) {
      errors.print("Unable to read header. Got %d, expected bytes %u\n",
                   static_cast<int>(got),
                   static_cast<unsigned>(IMAGE_HEADER_SIZE));
      return Verdict::Trouble;
    }
    writeHeaderReport(report, header);
    // A report that cannot be written is a failed dump; the walk ends there.
    if (!report.ok()) return Verdict::Trouble;
    if (!continuesChain(header)) return Verdict::Ok;
    // An input that cannot be positioned ends the walk after the headers
    // reported so far.
    if (!walk.skipContents()) return Verdict::Ok;
  }
}

Verdict makeImageHeaderDump(const char* imagePath, const MakeStreams& io) {
  const Result<Descriptor> file = openForReading(imagePath);
  // A folder opens, and then every read of it fails.
  if (!file || isDirectory(file.value().get())) {
    io.err.print("Unable to open input file \"%s\"\n", imagePath);
    return Verdict::Trouble;
  }
  return dumpImageHeaders(file.value().get(), io);
}

}  // namespace zorv
