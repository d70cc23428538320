/*
 * Reads and writes header fields in place in the 256-byte array, at the offsets that the U32Field
 * values give. The setters leave the stored checksum as it was, so updateHeaderChecksum has to
 * come after the last change.
 */
#include "image/image_header.hpp"

#include <algorithm>

namespace zorv {

std::uint32_t ImageHeader::get(U32Field field) const {
  return loadField(bytes_.data(), field);
}

void ImageHeader::set(U32Field field, std::uint32_t value) {
  storeBigEndian32(bytes_.data() + static_cast<std::size_t>(field), value);
}

std::array<std::uint8_t, 8> ImageHeader::headerId() const {
  std::array<std::uint8_t, 8> id{};
  std::copy_n(bytes_.begin() + HEADER_ID_OFFSET, id.size(), id.begin());
  return id;
}

void ImageHeader::setHeaderId(const std::array<std::uint8_t, 8>& id) {
  std::copy(id.begin(), id.end(), bytes_.begin() + HEADER_ID_OFFSET);
}

ContentsVersion ImageHeader::contentsVersion() const {
  ContentsVersion version{};
  std::copy_n(bytes_.begin() + CONTENTS_VERSION_OFFSET, version.size(),
              version.begin());
  return version;
}

void ImageHeader::setContentsVersion(const ContentsVersion& version) {
  std::copy(version.begin(), version.end(),
            bytes_.begin() + CONTENTS_VERSION_OFFSET);
}

// The field is zeroed first because the sum covers its own four bytes: an old value left there
// would change the result.
void ImageHeader::updateHeaderChecksum() {
  set(U32Field::HeaderChecksum32, 0);
  set(U32Field::HeaderChecksum32,
      imageChecksum32(bytes_.data(), static_cast<std::int32_t>(bytes_.size())));
}

}  // namespace zorv
