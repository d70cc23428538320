/*
 * Keeps a write waiting on the signature of the image it is made from. load() reads the keys and
 * the signature first; listener() and adjust() then shape the one read so that the signature pass
 * gets its bytes as well, readRest() feeds it what the check left unread, and verdict() judges
 * last. With no key the pass stays empty and every step lets the run go on unchanged.
 */
#include "checkimage/signature_guard.hpp"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chain/check_stream.hpp"
#include "io/file_handle.hpp"
#include "io/read.hpp"

namespace zorv {
Verdict SignatureGuard::load(const SignatureSource& source,
                             const char* imagePath, int image,
                             const CheckStreams& io) {
  if (source.keys.empty()) return Verdict::Ok;
  if (const auto unreadable = pass_.emplace().load(
          source.keys, signaturePathOf(imagePath, source.signaturePath))) {
    // Without the pass, later calls act as if no key had been given, so the caller has to stop on
    // the verdict returned here.
    pass_.reset();
    return troubleLine(io, *unreadable);
  }
  pass_->bound(regularFileSize(image));
  if (pass_->refusal())
    return cannotCheckLine(io, imagePath, *pass_->refusal());
  return Verdict::Ok;
}

ChainListener& SignatureGuard::listener(ChainListener& writer) {
  if (!pass_) return writer;
  return tee_.emplace(writer, *pass_);
}

void SignatureGuard::adjust(CheckOptions& options) const {
  if (!pass_ || !pass_->checks()) return;
  // Every image, for the record of the chain that the trusted comment is
  // compared with; nothing passed over by seeking.
  options.firstImage = std::min(options.firstImage, 1U);
  options.lastImage = 0;
}

Status SignatureGuard::readRest(int image, ProgressObserver* progress) {
  if (!pass_ || !pass_->checks()) return {};
  std::vector<std::uint8_t> buffer(CHECK_READ_SIZE);
  // Past what the check read, for the error, where the input tells it.
  const off_t at = lseek(image, 0, SEEK_CUR);
  // An input that cannot seek gives -1, and the count then starts at 0.
  auto offset = static_cast<std::uint64_t>(at < 0 ? 0 : at);
  for (;;) {
    const Result<std::size_t> got = readSome(image, buffer, offset);
    if (!got) return got.error();
    if (got.value() == 0) return {};
    if (progress != nullptr) progress->advance(got.value());
    pass_->bytes(buffer.data(), got.value());
    offset += got.value();
  }
}

Verdict SignatureGuard::verdict(const char* imagePath, bool force,
                                const CheckStreams& io) {
  if (!pass_) return Verdict::Ok;
  if (pass_->refusal())
    return cannotCheckLine(io, imagePath, *pass_->refusal());
  const SignatureOutcome outcome = pass_->finish();
  if (signatureHolds(outcome)) return Verdict::Ok;
  // The fault is printed before `force` is looked at, so a forced write still tells what failed.
  io.err.print("%s: signature of '%s': %s\n", io.program, imagePath,
               signatureFault(outcome).c_str());
  if (force) return Verdict::Ok;
  io.err.print("%s: nothing written (--force writes it all the same)\n",
               io.program);
  return Verdict::Corrupt;
}

}  // namespace zorv
