// The search for HeaderID in a stretch of bytes, at memory speed: the scan
// of a flash dump looks at every byte once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv {

// The first place in [data, data + size) where the 8 bytes of
// IMAGE_HEADER_ID start, wholly inside the stretch; null when there is none.
const std::uint8_t* findHeaderId(const std::uint8_t* data, std::size_t size);

namespace detail {
// Each way by name, for tests: the portable one and the one with AVX2
// (which checks the CPU first and falls back to the portable one).
const std::uint8_t* findHeaderIdPortable(const std::uint8_t* data,
                                         std::size_t size);
const std::uint8_t* findHeaderIdAvx2(const std::uint8_t* data,
                                     std::size_t size);
}  // namespace detail

}  // namespace zorv
