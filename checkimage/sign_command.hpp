// The signing of an image file as a command (--sign): the chain is checked
// and the whole file signed in the same one read, and the signature file
// written whole or not at all, its trusted comment the record of the chain
// (chainRecord).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "checkimage/check_streams.hpp"
#include "io/progress.hpp"

namespace zorv {

struct SignRequest {
  const char* imagePath = nullptr;
  const char* secretKeyPath = nullptr;
  const char* signaturePath = nullptr;   // else IMAGE.minisig
  const char* passphrasePath = nullptr;  // --passphrase-file
  bool force = false;                    // sign a corrupt chain too
  bool quiet = false;
  // Asks for the passphrase of a sealed key when no file names it (the
  // program reads the terminal); empty when none could be read.
  std::function<std::optional<std::string>()> askPassphrase;
  ProgressObserver* progress = nullptr;  // --progress, or a terminal
  // An open image read in place of opening `imagePath`, which then only
  // names it (and its signature file); not closed. -1: none.
  int imageFd = -1;
};

// Checks the chain and signs the whole file in the same pass; writes the
// signature file whole or not at all (a scratch file beside it, renamed).
// Prints "signed '<image>' into '<signature>'" and the trusted comment
// unless quiet. Corrupt when the chain is corrupt and not forced, or the
// key cannot be opened; Trouble when a file cannot be read or written.
Verdict signImageFile(const SignRequest& request, const CheckStreams& io);

}  // namespace zorv
