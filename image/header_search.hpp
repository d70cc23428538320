// The search for HeaderID in a stretch of bytes, at memory speed: the scan
// of a flash dump looks at every byte once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv {

// Every place in [data, data + size) where IMAGE_HEADER_ID starts wholly
// inside the stretch, in order, as offsets from `data` into `hits`: at most
// `capacity` (at least 1) of them, and how many; `size` is under 4 GiB. When
// `capacity` are found, the places after the last one are still to be searched.
// Dense HeaderIDs cost a few nanoseconds each this way, not a search each.
std::size_t findHeaderIds(const std::uint8_t* data, std::size_t size,
                          std::uint32_t* hits, std::size_t capacity);

namespace detail {
// Each way by name, for tests: the portable one and the one with AVX2
// (which checks the CPU first and falls back to the portable one).
std::size_t findHeaderIdsPortable(const std::uint8_t* data, std::size_t size,
                                  std::uint32_t* hits, std::size_t capacity);
std::size_t findHeaderIdsAvx2(const std::uint8_t* data, std::size_t size,
                              std::uint32_t* hits, std::size_t capacity);
}  // namespace detail

}  // namespace zorv
