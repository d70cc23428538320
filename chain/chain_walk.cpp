/*
 * Moves along a descriptor and keeps offset_ in step with it, advancing it only when a read or
 * seek succeeds; each header read sets the length that skipContents() passes over.
 */
#include "chain/chain_walk.hpp"

#include <sys/types.h>
#include <unistd.h>

#include "io/read.hpp"

namespace zorv {

Result<std::size_t> ChainWalker::read(std::span<std::uint8_t> into) {
  Result<std::size_t> got = readFull(fd_, into, offset_);
  if (got) offset_ += got.value();
  return got;
}

Result<std::size_t> ChainWalker::readHeader(ImageHeader& header) {
  Result<std::size_t> got = read({header.data(), ImageHeader::size()});
  // A short or failed read leaves 0, so that skipContents() cannot move by a stale length.
  contentsLength_ = got && got.value() == ImageHeader::size()
                        ? header.get(U32Field::ContentsLength)
                        : 0;
  return got;
}

bool ChainWalker::skip(std::uint64_t size) {
  if (lseek(fd_, static_cast<off_t>(size), SEEK_CUR) < 0) return false;
  offset_ += size;
  return true;
}

bool ChainWalker::skipContents() {
  // ContentsLength is unsigned, so the walk never moves backwards.
  if (!skip(contentsLength_)) return false;
  contentsLength_ = 0;
  return true;
}

}  // namespace zorv
