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

#include "checkimage/scan_passes.hpp"
#include "io/error.hpp"
#include "io/output_directory.hpp"

namespace zorv {

// "0x00100000.rom": eight hexadecimal digits, more when the offset needs
// them.
std::string carvedName(std::uint64_t offset);

class Carver : public ScanPass {
 public:
  Carver();
  ~Carver() override;
  Carver(const Carver&) = delete;
  Carver& operator=(const Carver&) = delete;

  // DIR must be new or empty (nothing is made before the scan keeps it).
  Status open(const std::string& directory);
  // A find starts at `offset`: its file, and what writes the chain's bytes
  // into it.
  ChainListener* follow(std::uint64_t offset) override;
  // The find's chain is checked: its file is made exactly as long as the
  // chain and closed, and the find is given the path the file will have;
  // once carving has failed, no find is given one.
  void addTo(Find& find) override;
  // The files get their names (the scan went through), or all go. The
  // first failure to carve a chain fails it.
  Status keep();
  void discard();

 private:
  class Piece;

  OutputDirectory directory_;
  std::deque<std::unique_ptr<Piece>> pieces_;  // in the order finds come
  Status error_;
};

}  // namespace zorv
