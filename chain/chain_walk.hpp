// A pull walk over an image chain read from a descriptor: read a header at
// the current position, pass over its contents, and go on to the next
// header unless ChainedImageLengthRemaining says this was the last (dump
// mode's walk). The check reads through it too, feeding what it reads to a
// ChainCheck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image_header.hpp"
#include "io/error.hpp"

namespace zorv {

class ChainWalker {
 public:
  // Walks the input open at `fd` from its current position, which counts
  // as offset `start`.
  explicit ChainWalker(int fd, std::uint64_t start = 0)
      : fd_(fd), offset_(start) {}

  // Reads the next header into `header` and makes it the current one: the
  // bytes read, IMAGE_HEADER_SIZE when the header is whole, fewer only at
  // the end of the input. A failed read is no short input; its offset is
  // where it failed, past the bytes of the header read before it.
  Result<std::size_t> readHeader(ImageHeader& header);

  // Moves past the current image's contents without reading them. False
  // when the input cannot be positioned.
  bool skipContents();

  // Moves `size` bytes on without reading them. False, with the walk where
  // it was, when the input cannot be positioned.
  bool skip(std::uint64_t size);

  // Reads into `into` wherever the walk stands (for the bytes after the
  // chain): all of it, fewer bytes only at the end of the input.
  Result<std::size_t> read(std::span<std::uint8_t> into);

  // The input offset the walk has reached.
  std::uint64_t offset() const { return offset_; }

 private:
  int fd_;
  std::uint64_t offset_;
  std::uint32_t contentsLength_ = 0;
};

}  // namespace zorv
