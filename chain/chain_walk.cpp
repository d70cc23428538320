#include "chain/chain_walk.hpp"

#include <sys/types.h>

namespace zorv {

std::size_t ChainWalker::readSome(std::uint8_t* data, std::size_t size,
                                  Status& error) {
  const std::size_t got = std::fread(data, 1, size, file_);
  // A read error is told apart from the end of the file; errno is taken
  // before anything else can change it.
  if (std::ferror(file_) != 0) {
    error = Error::fromErrno("read", offset_ + got);
    return got;
  }
  offset_ += got;
  return got;
}

ChainWalker::HeaderRead ChainWalker::readHeader(ImageHeader& header) {
  HeaderRead read;
  read.got = readSome(header.data(), ImageHeader::size(), read.error);
  contentsLength_ = read.got == ImageHeader::size()
                        ? header.get(U32Field::ContentsLength)
                        : 0;
  return read;
}

bool ChainWalker::skip(std::uint64_t size) {
  if (fseeko(file_, static_cast<off_t>(size), SEEK_CUR) != 0) return false;
  offset_ += size;
  return true;
}

bool ChainWalker::skipContents() {
  // ContentsLength is unsigned, so the walk never moves backwards.
  if (fseeko(file_, static_cast<off_t>(contentsLength_), SEEK_CUR) != 0) {
    return false;
  }
  offset_ += contentsLength_;
  contentsLength_ = 0;
  return true;
}

}  // namespace zorv
