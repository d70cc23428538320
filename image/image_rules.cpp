/*
 * Builds image headers and links them into a chain. createdImageHeader starts from
 * placeholderHeader, adds the load address, lengths and contents checksums, and takes the header
 * checksum last; linkImageHeader later changes the link fields of such a header and so takes that
 * checksum again.
 */
#include "image/image_rules.hpp"

namespace zorv {

bool isReleaseLetter(std::uint8_t c) {
  return c == 'R' || c == 'B' || c == 'T' || c == 'A';
}

// No checksum is taken here: HeaderChecksum32 stays 0 until createdImageHeader finishes the
// header.
ImageHeader placeholderHeader(const CreateSettings& settings) {
  ImageHeader header;
  header.setHeaderId(IMAGE_HEADER_ID);
  header.set(U32Field::HeaderLength, IMAGE_HEADER_SIZE);
  header.set(U32Field::ContentsType, settings.imageType);
  header.setContentsVersion(settings.contentsVersion);
  header.set(U32Field::ImagePartitionSizeKBytes, settings.imagePartitionKBytes);
  header.set(U32Field::TotalPartitionSizeKBytes, settings.totalPartitionKBytes);
  return header;
}

ImageHeader createdImageHeader(const CreateSettings& settings,
                               std::uint32_t length,
                               std::uint32_t contentsChecksum) {
  ImageHeader header = placeholderHeader(settings);
  header.set(U32Field::ContentsDestinationAddress, settings.loadAddress);
  header.set(U32Field::ContentsChecksum32, contentsChecksum);
  header.set(U32Field::ContentsFinalChecksum32, contentsChecksum);
  header.set(U32Field::ContentsLength, length);
  header.set(U32Field::ContentsFinalLength, length);
  header.updateHeaderChecksum();
  return header;
}

bool continuesChain(const ImageHeader& header) {
  return header.get(U32Field::ChainedImageLengthRemaining) != 0;
}

// Both lengths must be set before this call: a HeaderLength of 256 and a ContentsLength of 1000
// give an offset of 1256.
void linkImageHeader(ImageHeader& header, std::uint32_t remaining) {
  header.set(U32Field::OffsetToNextHeader,
             header.get(U32Field::HeaderLength) +
                 header.get(U32Field::ContentsLength));
  header.set(U32Field::ChainedImageLengthRemaining, remaining);
  header.updateHeaderChecksum();
}

}  // namespace zorv
