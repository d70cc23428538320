// --scan --carve DIR: each find's chain written to DIR as a file of its own,
// named by its offset ("0x00100000.rom"), holding the chain's bytes up to
// its end as the check finds it (the padding its remaining lengths count
// included), in the scan's one pass: from a pipe too, and with chains inside
// others carved as well. The files are the directory's (OutputDirectory):
// whole, or none of them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "chain/chain_check.hpp"
#include "chain/scanner.hpp"
#include "io/error.hpp"
#include "io/output_directory.hpp"

namespace zorv {

// "0x00100000.rom": eight hexadecimal digits, more when the offset needs
// them.
std::string carvedName(std::uint64_t offset);

class Carver {
 public:
  // DIR must be new or empty (nothing is made before the scan keeps it).
  Status open(const std::string& directory);
  // A find starts at `offset`: its file, and what writes the chain's bytes
  // into it.
  ChainListener* follow(std::uint64_t offset);
  // The find's chain is reported: its file is made exactly as long as the
  // chain and closed. The path it will have, or the failure so far.
  Status found(const FoundChain& chain, std::string& path);
  // The files get their names (the scan went through), or all go.
  Status keep();
  void discard();

 private:
  class Piece : public ChainListener {
   public:
    Piece(std::uint64_t offset, int fd) : offset_(offset), fd_(fd) {}
    ~Piece() override;
    void image(const ImageSummary& /*summary*/,
               const std::vector<Finding>& /*findings*/) override {}
    void chainBytes(ChainPart part, const std::uint8_t* data,
                    std::size_t size) override;
    void end(const ChainEnd& end) override;
    // Cuts the file to `length` bytes and closes it.
    Status finish(std::uint64_t length);
    std::uint64_t offset() const { return offset_; }

   private:
    std::uint64_t offset_;
    int fd_;
    std::uint64_t written_ = 0;
    Status error_;
  };

  OutputDirectory directory_;
  std::deque<std::unique_ptr<Piece>> pieces_;  // in the order finds come
  Status error_;
};

}  // namespace zorv
