// A pull walk over an image chain in a stream: read a header at the current
// position, pass over its contents, and go on to the next header unless
// ChainedImageLengthRemaining says this was the last (dump mode's walk).
// The check reads through it too, feeding what it reads to a ChainCheck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/image_header.hpp"
#include "io/error.hpp"

namespace zorv {

class ChainWalker {
 public:
  // Walks `file` from its current position, which counts as offset `start`.
  explicit ChainWalker(std::FILE* file, std::uint64_t start = 0)
      : file_(file), offset_(start) {}

  struct HeaderRead {
    std::size_t got = 0;  // IMAGE_HEADER_SIZE when the header is whole
    Status error;         // a failed read, not a short file
  };
  // Reads the next header into `header` and makes it the current one.
  HeaderRead readHeader(ImageHeader& header);

  // Moves past the current image's contents without reading them. False
  // when the stream cannot be positioned.
  bool skipContents();

  // Moves `size` bytes on without reading them. False, with the walk where
  // it was, when the stream cannot be positioned.
  bool skip(std::uint64_t size);

  // Reads up to `size` bytes wherever the walk stands (for the bytes after
  // the chain); fewer only at the end of the file.
  std::size_t readSome(std::uint8_t* data, std::size_t size, Status& error);

  // The file offset the walk has reached.
  std::uint64_t offset() const { return offset_; }

 private:
  std::FILE* file_;
  std::uint64_t offset_;
  std::uint32_t contentsLength_ = 0;
};

}  // namespace zorv
