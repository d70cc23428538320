// The walk over an image chain that dump mode and the checks share: read a
// header at the current position, read or skip its contents, and go on to
// the next header unless ChainedImageLengthRemaining says this was the last.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "image/image_header.hpp"
#include "io/io_error.hpp"

namespace zorv {

class ChainWalker {
 public:
  // Walks `file` from its current position, which counts as offset `start`.
  explicit ChainWalker(std::FILE* file, std::uint64_t start = 0)
      : file_(file), offset_(start) {}

  struct HeaderRead {
    std::size_t got = 0;  // IMAGE_HEADER_SIZE when the header is whole
    IoStatus error;       // a failed read, not a short file
  };
  // Reads the next header into `header` and makes it the current one.
  HeaderRead readHeader(ImageHeader& header);

  struct ContentsRead {
    std::uint64_t found = 0;  // bytes present, at most ContentsLength
    IoStatus error;
  };
  // Reads the current image's contents through `buffer`, handing each piece
  // to `piece(data, size)` in order. Stops early where the file ends.
  template <typename Piece>
  ContentsRead readContents(std::span<std::uint8_t> buffer, Piece&& piece) {
    ContentsRead read;
    while (read.found < contentsLength_) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer.size(), contentsLength_ - read.found));
      const std::size_t n = readSome(buffer.data(), want, read.error);
      if (read.error) return read;
      piece(static_cast<const std::uint8_t*>(buffer.data()), n);
      read.found += n;
      if (n < want) break;
    }
    return read;
  }

  // Moves past the current image's contents without reading them. False
  // when the stream cannot be positioned.
  bool skipContents();

  // Moves `size` bytes on without reading them. False, with the walk where
  // it was, when the stream cannot be positioned.
  bool skip(std::uint64_t size);

  // Reads up to `size` bytes wherever the walk stands (for the bytes after
  // the chain); fewer only at the end of the file.
  std::size_t readSome(std::uint8_t* data, std::size_t size, IoStatus& error);

  // Whether another image follows the one whose header this is.
  static bool continues(const ImageHeader& header) {
    return header.get(U32Field::ChainedImageLengthRemaining) != 0;
  }

  // The file offset the walk has reached.
  std::uint64_t offset() const { return offset_; }

 private:
  std::FILE* file_;
  std::uint64_t offset_;
  std::uint32_t contentsLength_ = 0;
};

}  // namespace zorv
