#include "checkimage/carve.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <span>

#include "io/output_file.hpp"

namespace zorv {

std::string carvedName(std::uint64_t offset) {
  char name[32];
  (void)std::snprintf(name, sizeof name, "0x%08llX.rom",
                      static_cast<unsigned long long>(offset));
  return name;
}

Carver::Piece::~Piece() {
  if (fd_ >= 0) ::close(fd_);
}

void Carver::Piece::chainBytes(ChainPart part, const std::uint8_t* data,
                               std::size_t size) {
  // Bytes beyond what the first header claims are never the chain's; the
  // claimed ones are cut off again at the end when they do not count.
  if (part == ChainPart::After || fd_ < 0 || error_) return;
  error_ = writeAll(fd_, {data, size}, written_);
  written_ += size;
}

void Carver::Piece::end(const ChainEnd& end) {
  // The chain is whole: its file need not stay open until its turn comes.
  (void)finish(end.offset + end.counted - offset_);
}

Status Carver::Piece::finish(std::uint64_t length) {
  if (fd_ < 0) return error_;
  if (!error_ && length < written_ &&
      ::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    error_ = Error::fromErrno("truncate", length);
  }
  if (::close(fd_) != 0 && !error_) {
    error_ = Error::fromErrno("close", written_);
  }
  fd_ = -1;
  return error_;
}

Status Carver::open(const std::string& directory) {
  return directory_.open(directory);
}

ChainListener* Carver::follow(std::uint64_t offset) {
  int fd = -1;
  if (!error_) error_ = directory_.create(carvedName(offset), 0666, fd);
  pieces_.push_back(std::make_unique<Piece>(offset, error_ ? -1 : fd));
  return pieces_.back().get();
}

Status Carver::found(const FoundChain& chain, std::string& path) {
  if (pieces_.empty() || pieces_.front()->offset() != chain.offset) {
    return error_;
  }
  const Status status =
      pieces_.front()->finish(chainEndOf(chain) - chain.offset);
  pieces_.pop_front();
  if (status && !error_) error_ = status;
  path = directory_.pathOf(carvedName(chain.offset));
  return error_;
}

Status Carver::keep() {
  if (error_) return error_;
  return directory_.keep();
}

void Carver::discard() {
  pieces_.clear();
  directory_.discard();
}

}  // namespace zorv
