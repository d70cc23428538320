// The header rules that both programs share: the header create mode writes
// (first as a placeholder, then finished), the link fields combine mode
// gives a header followed by another image, and the size limit of the
// 32-bit length fields. Pure: no files, no streams.
#pragma once

#include <cstdint>

#include "image/image_header.hpp"

namespace zorv {

// Largest contents, and largest combined file, the 32-bit length fields can
// describe.
inline constexpr std::uint64_t MAX_IMAGE_BYTES = 0xFFFFFFFFu;

// The settings of create mode, as the command line gives them: -t, -v and
// -i (bytes 0..5 and 6..7 of contentsVersion), -r, -pimg and -ptot. A
// setting that is not given is 0.
struct CreateSettings {
  std::uint32_t imageType = 0;
  ContentsVersion contentsVersion{};
  std::uint32_t loadAddress = 0;
  std::uint32_t imagePartitionKBytes = 0;
  std::uint32_t totalPartitionKBytes = 0;

  bool operator==(const CreateSettings&) const = default;
};

// The release letters a version may carry: R, B, T or A.
bool isReleaseLetter(std::uint8_t c);

// What create mode writes first: the fields known before the contents are
// read. The load address waits for the finished header.
ImageHeader placeholderHeader(const CreateSettings& settings);

// The finished header that create mode writes for contents of `length`
// bytes whose checksum is `contentsChecksum`: the image as it leaves create
// mode, its link fields 0.
ImageHeader createdImageHeader(const CreateSettings& settings,
                               std::uint32_t length,
                               std::uint32_t contentsChecksum);

// Whether another image follows the one whose header this is: its
// ChainedImageLengthRemaining is not 0.
bool continuesChain(const ImageHeader& header);

// The link fields combine mode gives a header followed by another image:
// OffsetToNextHeader is the header's own HeaderLength plus ContentsLength,
// ChainedImageLengthRemaining is `remaining` (the bytes from this header to
// the end of the combined image); the header checksum is taken again. Sums
// are modulo 2^32, like the fields.
void linkImageHeader(ImageHeader& header, std::uint32_t remaining);

}  // namespace zorv
