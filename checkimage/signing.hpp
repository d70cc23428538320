// Detached signatures and digests of whole image files, made and checked in
// the same single pass over the bytes as the check of the chain: the check
// engine hands every piece it reads to the signature check or the signer
// and to the SHA-256 hashers.
//
// The trusted comment of a signature made here records what the chain
// holds (chainRecord), so that `minisign -V` shows it and a later check
// compares it with the image.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chain/image_checks.hpp"
#include "checkimage/check_streams.hpp"
#include "io/progress.hpp"
#include "report/report.hpp"

namespace zorv {

// The record of a chain that signatures carry as their trusted comment:
//   zorv-chain 1; image 1: type 3, version 1.2.0.0, product 0x0102,
//   4096 bytes, checksum 0x0123ABCD; image 2: ...
// on one line (no line end, no NUL). Empty when an image has no complete
// header.
std::string chainRecord(const std::vector<ImageSummary>& images);

// "IMAGE.minisig": where a signature of `imagePath` is looked for and
// written unless another file is named.
std::string signaturePathOf(const char* imagePath);

struct CheckRequest {
  const char* path = nullptr;
  ReportFormat format = ReportFormat::Text;
  bool quiet = false;
  const char* keyPath = nullptr;         // --key: check the signature too
  const char* signaturePath = nullptr;   // --signature; else IMAGE.minisig
  bool digest = false;                   // --digest
  ProgressObserver* progress = nullptr;  // --progress, or a terminal
};

// The check of checkImageFile, with the signature and the digests asked
// for. Corrupt also when the signature does not hold or its record of the
// chain differs from the chain; Trouble when the key or the signature file
// cannot be read (a signature file that does not exist is Corrupt).
Verdict checkImageFile(const CheckRequest& request, const CheckStreams& io);

// The signature check alone, for --extract and --unpack under --key: Ok
// when it holds; otherwise the finding goes on io.err ("<program>:
// signature of '<path>': <what failed>") and the verdict is Corrupt, or
// Trouble for a file that cannot be read, or for an image that is not a
// regular file (what is written is read again after the check). The read
// is a pass of its own for `progress`, when given.
Verdict checkImageSignature(const char* imagePath, const char* keyPath,
                            const char* signaturePath, const CheckStreams& io,
                            ProgressObserver* progress = nullptr);

// What --extract and --unpack ask of the signature before they write.
struct SignatureGuard {
  const char* imagePath = nullptr;
  const char* keyPath = nullptr;         // --key; none: nothing is checked
  const char* signaturePath = nullptr;   // --signature; else IMAGE.minisig
  bool force = false;                    // write even when it fails
  ProgressObserver* progress = nullptr;  // the run's progress line, if any
};

// Nothing is written from an image whose signature fails, unless forced:
// the verdict that ends the run then, with "<program>: nothing written
// (--force writes it all the same)" on io.err after the finding; none when
// the writing may go on.
std::optional<Verdict> guardBySignature(const SignatureGuard& guard,
                                        const CheckStreams& io);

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
};

// Checks the chain and signs the whole file in the same pass; writes the
// signature file whole or not at all (a scratch file beside it, renamed).
// Prints "signed '<image>' into '<signature>'" and the trusted comment
// unless quiet. Corrupt when the chain is corrupt and not forced, or the
// key cannot be opened; Trouble when a file cannot be read or written.
Verdict signImageFile(const SignRequest& request, const CheckStreams& io);

}  // namespace zorv
