// What --extract and --unpack ask of the signature (--key): its check
// rides on their one read of the image, and nothing is written from an
// image whose signature fails, unless forced. What they write is what was
// read once: the bytes hashed for the signature are the bytes checked and
// the bytes written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain_check.hpp"
#include "chain/listener.hpp"
#include "checkimage/check_streams.hpp"
#include "checkimage/signature_pass.hpp"

namespace zorv {

// The keys and signature that guard a write; no key: nothing is checked.
struct SignatureSource {
  std::vector<std::string> keys;        // --key, given once or more
  const char* signaturePath = nullptr;  // --signature; else IMAGE.minisig
};

class SignatureGuard {
 public:
  // Loads the keys and the signature before `image` (open at `imagePath`)
  // is read. Trouble, with its line on io.err, when one of them cannot be
  // read, or when the image is a regular file larger than its legacy
  // signature is checked over; else Ok.
  Verdict load(const SignatureSource& source, const char* imagePath, int image,
               const CheckStreams& io);

  // Whether the read must hand every byte of the file on: a key was given.
  bool active() const { return pass_.has_value(); }
  // What the read feeds: `writer`, then the signature check when active.
  ChainListener& listener(ChainListener& writer);
  // The check options of a read that may stop or skip, when active: the
  // signature needs every byte of the file and the record of every image,
  // so every image is checked and nothing passed over.
  void adjust(CheckOptions& options) const;
  // After a check that stopped before the end of `image`: the rest of the
  // file, read for the signature alone (nothing when not active). The
  // failure of a read.
  Status readRest(int image, ProgressObserver* progress);

  // Once the image has been read: Ok when the writing may go on (no key, a
  // signature that holds, or `force` past one that fails). Otherwise the
  // finding goes on io.err ("<program>: signature of '<path>': <what
  // failed>"), then "<program>: nothing written (--force writes it all the
  // same)", and the verdict is Corrupt; a signature that could not be
  // checked at all (see SignaturePass::refusal) is Trouble, forced or not.
  Verdict verdict(const char* imagePath, bool force, const CheckStreams& io);

 private:
  std::optional<SignaturePass> pass_;
  std::optional<ChainTee> tee_;
};

}  // namespace zorv
