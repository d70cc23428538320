#include "checkimage/carver.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <span>
#include <vector>

#include "chain/scanner.hpp"
#include "io/output_file.hpp"

namespace zorv {

std::string carvedName(std::uint64_t offset) {
  char name[32];
  (void)std::snprintf(name, sizeof name, "0x%08llX.rom",
                      static_cast<unsigned long long>(offset));
  return name;
}

// One find's file: the chain's bytes as its check takes them.
class Carver::Piece : public ChainListener {
 public:
  Piece(std::uint64_t offset, int fd) : offset_(offset), fd_(fd) {}
  ~Piece() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;

  void image(const ImageSummary& /*summary*/,
             const std::vector<Finding>& /*findings*/) override {}
  void chainBytes(ChainPart part, const std::uint8_t* data,
                  std::size_t size) override {
    // Bytes beyond what the first header claims are never the chain's; the
    // claimed ones are cut off again at the end when they do not count.
    if (part == ChainPart::After || fd_ < 0 || error_) return;
    error_ = writeAll(fd_, {data, size}, written_);
    written_ += size;
  }
  void end(const ChainEnd& end) override {
    // The chain is whole: its file need not stay open until its turn comes.
    (void)finish(end.offset + end.counted - offset_);
  }
  // Cuts the file to `length` bytes and closes it.
  Status finish(std::uint64_t length) {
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
  std::uint64_t offset() const { return offset_; }

 private:
  std::uint64_t offset_;
  int fd_;
  std::uint64_t written_ = 0;
  Status error_;
};

Carver::Carver() = default;
Carver::~Carver() = default;

Status Carver::open(const std::string& directory) {
  return directory_.open(directory);
}

ChainListener* Carver::follow(std::uint64_t offset) {
  int fd = -1;
  if (!error_) error_ = directory_.create(carvedName(offset), 0666, fd);
  pieces_.push_back(std::make_unique<Piece>(offset, error_ ? -1 : fd));
  return pieces_.back().get();
}

void Carver::addTo(Find& find) {
  const FoundChain& chain = find.chain;
  if (pieces_.empty() || pieces_.front()->offset() != chain.offset) return;
  const Status status =
      pieces_.front()->finish(chainEndOf(chain) - chain.offset);
  pieces_.pop_front();
  if (status && !error_) error_ = status;
  if (!error_) find.carved = directory_.pathOf(carvedName(chain.offset));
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
