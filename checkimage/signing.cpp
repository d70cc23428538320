/*
 * Checks the chain of an image file and, in the same read, verifies its signature, signs it or
 * hashes it. checkChain drives the read and Observer, its listener, passes the bytes on to
 * whatever the run asked for. The check or the signer must be placed in Observer before checkChain
 * starts, and is finished only after the read has succeeded. Keys and signatures are loaded ahead
 * of that read, so a bad one costs no pass over the image. chainRecord() gives the text that
 * signing stores as trusted comment and that checking compares with the chain found.
 */
#include "checkimage/signing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <variant>

#include "chain/check_stream.hpp"
#include "checkimage/contents_digests.hpp"
#include "crypto/digest.hpp"
#include "image/header_text.hpp"
#include "io/file_handle.hpp"
#include "minisign/minisign.hpp"
#include "report/make_report.hpp"

namespace zorv {
namespace {

// Starts every record that chainRecord() writes, and is how recordMismatch() tells a record from
// other comment text.
constexpr std::string_view kRecordStart = "zorv-chain 1;";

const char* formName(SignatureForm form) {
  return form == SignatureForm::Legacy ? "legacy" : "prehashed";
}

// The read buffers of a check with --digest: the file's hash goes on
// while the next pieces are read and checked.
constexpr std::size_t kDigestReadBuffers = 4;

// Stands between the check and its report: passes every result on and
// feeds the bytes read to the signature check, the signer and the hashers
// that the run asked for. The whole file is hashed on a thread of its own,
// each piece where checkChain read it (CheckOptions::readBuffers must be
// kDigestReadBuffers), while this thread checks and hashes the contents.
class Observer : public ChainListener {
 public:
  // `report` may be null, when only the signature or the signing matters; the results are then
  // kept here and passed to nobody. The hasher gets the same buffer count as the check's read.
  Observer(ChainListener* report, bool digest) : report_(report) {
    if (digest) {
      fileHasher_.emplace(DigestAlgorithm::Sha256, kDigestReadBuffers);
    }
    digest_ = digest;
  }

  // Set by the caller before the read, since bytes that went by earlier are not fed again. An
  // empty one is skipped.
  std::optional<SignatureCheck> check;
  std::optional<Signer> signer;
  // A copy of each image's summary, in the order reported, from which the record of the chain is
  // made after the read.
  std::vector<ImageSummary> images;
  bool corrupt = false;

  void image(const ImageSummary& summary,
             const std::vector<Finding>& findings) override {
    images.push_back(summary);
    if (anyCorrupt(findings)) corrupt = true;
    if (report_ != nullptr) report_->image(summary, findings);
  }
  // A fault may belong to the end of the chain and to no image, so it is gathered here as well as
  // in image().
  void end(const ChainEnd& end) override {
    if (end.finding && end.finding->severity == Severity::Corrupt) {
      corrupt = true;
    }
    if (report_ != nullptr) report_->end(end);
  }
  void contents(unsigned image, const std::uint8_t* data,
                std::size_t size) override {
    if (digest_) contents_.contents(image, data, size);
    if (report_ != nullptr) report_->contents(image, data, size);
  }
  // The check and the signer take the piece within this call. The file's hasher may still be
  // reading it after the return, so its ticket is kept with the buffer's address until reclaim().
  void bytes(const std::uint8_t* data, std::size_t size) override {
    if (check) check->update(data, size);
    if (signer) signer->update(data, size);
    if (fileHasher_) {
      const std::uint64_t ticket = fileHasher_->update(data, size);
      tickets_.emplace_back(data, ticket);
    }
  }
  // Blocks until the hasher is done with the buffer at `data`; without the wait, the next read
  // into it could change bytes not yet hashed.
  void reclaim(const std::uint8_t* data) override {
    const auto at =
        std::find_if(tickets_.begin(), tickets_.end(),
                     [data](const auto& entry) { return entry.first == data; });
    // Without --digest no ticket is ever entered, so this return also keeps the empty fileHasher_
    // from being used.
    if (at == tickets_.end()) return;
    fileHasher_->waitFor(at->second);
    // The same address comes back with a later piece, and an old entry left here would be found
    // first, with a ticket already passed.
    tickets_.erase(at);
  }

  // The digests, once the whole file has been read.
  DigestOutcome digests() {
    DigestOutcome outcome;
    outcome.images = contents_.finish();
    if (fileHasher_) {
      const auto digest = fileHasher_->finish();
      // A hash that could not be made is told as an empty string.
      outcome.file = digest ? hexOf(*digest) : "";
    }
    return outcome;
  }

 private:
  ChainListener* report_;
  bool digest_ = false;
  std::optional<ThreadedHasher> fileHasher_;
  // The buffers the file's hasher may still read, with their tickets.
  std::vector<std::pair<const std::uint8_t*, std::uint64_t>> tickets_;
  ContentsDigests contents_;
};

// What reading the key and signature files came to.
struct Loaded {
  std::optional<PublicKey> key;
  std::optional<Signature> signature;
  // Starts with good unset by loadSignature(), which fills in either a failure or the key id and
  // form; the check then completes it.
  SignatureOutcome outcome;  // the failure when either is missing
};

// Reads the public key and the signature. Trouble for a file that cannot
// be read (a signature file that does not exist is a finding instead).
std::optional<Verdict> loadSignature(const char* keyPath,
                                     const std::string& signaturePath,
                                     const CheckStreams& io, Loaded& loaded) {
  // There are three ways out: a verdict that ends the run, nullopt with both key and signature
  // set, and nullopt with a failure in the outcome. Callers must therefore test that both are set
  // before they build a check. A malformed key returns before the signature file is touched.
  auto keyText = readMinisignFile(keyPath);
  if (const auto* error = std::get_if<Error>(&keyText)) {
    return troubleLine(io,
                       std::strcmp(error->operation, "open") == 0
                           ? "cannot open"
                           : "cannot read",
                       keyPath, error->reason());
  }
  auto key = parsePublicKey(std::get<std::string>(keyText));
  if (!key) {
    loaded.outcome.failure =
        "public key '" + std::string(keyPath) + "': " + key.error().message;
    return std::nullopt;
  }
  loaded.key = key.value();
  auto signatureText = readMinisignFile(signaturePath.c_str());
  if (const auto* error = std::get_if<Error>(&signatureText)) {
    // Only a missing file counts as a finding. One that exists but may not be opened, for lack of
    // permission say, is trouble and ends the run.
    if (std::strcmp(error->operation, "open") == 0 && error->error == ENOENT) {
      loaded.outcome.failure = "no signature file '" + signaturePath + "'";
      return std::nullopt;
    }
    return troubleLine(io,
                       std::strcmp(error->operation, "open") == 0
                           ? "cannot open"
                           : "cannot read",
                       signaturePath.c_str(), error->reason());
  }
  auto signature = parseSignature(std::get<std::string>(signatureText));
  if (!signature) {
    loaded.outcome.failure = signature.error().message;
    return std::nullopt;
  }
  loaded.signature = signature.value();
  // Entered before the check has run, so that a signature that later fails is still reported with
  // its key id and form.
  loaded.outcome.keyId = keyIdText(signature.value().keyId);
  loaded.outcome.form = formName(signature.value().form);
  return std::nullopt;
}

// The options of a check that reads the whole file as a pass of its own.
CheckOptions passOptions(ProgressObserver* progress) {
  // Announces the new pass as a side effect, so call it once for each read, right where that read
  // begins.
  if (progress != nullptr) progress->nextPass();
  CheckOptions options;
  options.progress = progress;
  return options;
}

// The outcome once every byte has been fed to `check`.
void finishCheck(SignatureCheck& check, const Signature& signature,
                 SignatureOutcome& outcome) {
  // The status holds a value only on failure. The trusted comment goes into the outcome after
  // success alone, as until then nothing vouches for its text.
  if (const MinisignStatus failed = check.finish()) {
    outcome.failure = failed->message;
    return;
  }
  outcome.good = true;
  outcome.trustedComment = signature.trustedComment;
}

// The mismatch between a trusted comment that records a chain and the
// chain found; empty when they agree or the comment records none.
std::string recordMismatch(const std::string& comment,
                           const std::vector<ImageSummary>& images) {
  // A comment in other words, as minisign writes by itself, records no chain and so cannot
  // disagree with it.
  if (comment.compare(0, kRecordStart.size(), kRecordStart) != 0) return {};
  const std::string found = chainRecord(images);
  if (found == comment) return {};
  return "the trusted comment records another chain: \"" + comment +
         "\", the file holds \"" + found + "\"";
}

}  // namespace

// Each image adds a piece that starts with a space and ends in ';', so two images read "zorv-chain
// 1; image 1: type ...; image 2: type ..., checksum ...". recordMismatch() compares the text as a
// whole: a change of wording, order or number format here makes signatures already written with
// the earlier text fail.
std::string chainRecord(const std::vector<ImageSummary>& images) {
  std::string record(kRecordStart);
  for (const ImageSummary& image : images) {
    // One incomplete header empties the record of the whole chain, not just that image's part.
    if (!image.headerComplete) return {};
    const ContentsVersion v = image.header.contentsVersion();
    char text[256];
    (void)std::snprintf(
        text, sizeof text,
        " image %u: type %u, version %s, product %s, %u bytes, checksum %s;",
        image.number, image.header.get(U32Field::ContentsType),
        versionText(v).c_str(), productText(v).c_str(),
        image.header.get(U32Field::ContentsLength),
        hex32(image.contentsChecksum).c_str());
    record += text;
  }
  record.pop_back();  // the last ';'
  return record;
}

std::string signaturePathOf(const char* imagePath) {
  return std::string(imagePath) + ".minisig";
}

// Files that cannot be read end the run before a report is made. A malformed key or signature does
// not: the chain is still checked and reported, and the fault only turns the verdict to Corrupt.
Verdict checkImageFile(const CheckRequest& request, const CheckStreams& io) {
  const std::string signaturePath = request.signaturePath != nullptr
                                        ? request.signaturePath
                                        : signaturePathOf(request.path);
  FileHandle image = FileHandle::open(request.path, "rb");
  if (!image) {
    // Saved first, as a later call may change errno before it is turned into text.
    const int error = errno;
    return troubleLine(io, "cannot open", request.path, std::strerror(error));
  }
  Loaded loaded;
  if (request.keyPath != nullptr) {
    if (auto verdict =
            loadSignature(request.keyPath, signaturePath, io, loaded)) {
      return *verdict;
    }
  }
  const auto report =
      makeCheckReport(request.format, io.out, request.path, request.quiet);
  Observer observer(report.get(), request.digest);
  // If either is missing, the outcome already says why, and the read goes on without a signature
  // check.
  if (loaded.key && loaded.signature) {
    observer.check.emplace(*loaded.key, *loaded.signature);
  }
  CheckOptions options;
  // Observer's hasher holds on to buffers across calls, and both sides must count on the same
  // number of them.
  if (request.digest) options.readBuffers = kDigestReadBuffers;
  options.progress = request.progress;
  const CheckResult result = checkChain(image.get(), observer, options);
  if (result.error) {
    return troubleLine(io, "cannot read", request.path, result.error->reason());
  }
  // The report is handed the digests, then the signature, and is finished last.
  if (request.digest) report->digests(observer.digests());
  bool signatureBad = false;
  if (request.keyPath != nullptr) {
    SignatureOutcome& outcome = loaded.outcome;
    if (observer.check) {
      finishCheck(*observer.check, *loaded.signature, outcome);
      if (outcome.good) {
        // Compared only for a good signature, since otherwise the comment in the outcome is not
        // filled in.
        outcome.mismatch =
            recordMismatch(outcome.trustedComment, observer.images);
      }
    }
    signatureBad = !outcome.good || !outcome.mismatch.empty();
    report->signature(outcome);
  }
  report->finish(result);
  // An intact chain with a bad signature is Corrupt too. Without a key signatureBad stays false
  // and the chain alone decides.
  return result.corrupt == 0 && !signatureBad ? Verdict::Ok : Verdict::Corrupt;
}

// The three paths as the request names them.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
Verdict checkImageSignature(const char* imagePath, const char* keyPath,
                            const char* signaturePath, const CheckStreams& io,
                            ProgressObserver* progress) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  const std::string sigPath =
      signaturePath != nullptr ? signaturePath : signaturePathOf(imagePath);
  FileHandle image = FileHandle::open(imagePath, "rb");
  if (!image) {
    const int error = errno;
    return troubleLine(io, "cannot open", imagePath, std::strerror(error));
  }
  // The image is read here for its signature and read again to write from
  // it: a pipe or a device would give that second read other bytes or none.
  if (regularFileSize(image.get()) < 0) {
    return troubleLine(io, "cannot check the signature of", imagePath,
                       "not a regular file (--key with --extract or --unpack "
                       "reads IMAGE twice)");
  }
  Loaded loaded;
  if (auto verdict = loadSignature(keyPath, sigPath, io, loaded)) {
    return *verdict;
  }
  SignatureOutcome& outcome = loaded.outcome;
  if (loaded.key && loaded.signature) {
    Observer observer(nullptr, false);
    observer.check.emplace(*loaded.key, *loaded.signature);
    // Only the read error of the result is used. The findings about the chain are left out, so a
    // corrupt chain whose signature holds gives Ok here.
    const CheckResult result =
        checkChain(image.get(), observer, passOptions(progress));
    if (result.error) {
      return troubleLine(io, "cannot read", imagePath, result.error->reason());
    }
    finishCheck(*observer.check, *loaded.signature, outcome);
    if (outcome.good) {
      outcome.mismatch =
          recordMismatch(outcome.trustedComment, observer.images);
      if (outcome.mismatch.empty()) return Verdict::Ok;
    }
  }
  // Reached in three cases: the key or signature did not load, the signature failed, or it is good
  // but records another chain. Only the last has `good` set, which picks the text.
  io.err.print(
      "%s: signature of '%s': %s\n", io.program, imagePath,
      outcome.good ? outcome.mismatch.c_str() : outcome.failure.c_str());
  return Verdict::Corrupt;
}

// Goes from the cheap refusals to the costly work: the key is opened before the image, the image
// is read once to check and sign it, and the signature file is touched only after the signature
// exists. An unreadable file is Trouble, a malformed key or a wrong passphrase Corrupt.
Verdict signImageFile(const SignRequest& request, const CheckStreams& io) {
  const std::string signaturePath = request.signaturePath != nullptr
                                        ? request.signaturePath
                                        : signaturePathOf(request.imagePath);
  auto keyText = readMinisignFile(request.secretKeyPath);
  if (const auto* error = std::get_if<Error>(&keyText)) {
    return troubleLine(io, "cannot read", request.secretKeyPath,
                       error->reason());
  }
  auto keyFile = parseSecretKey(std::get<std::string>(keyText));
  if (!keyFile) {
    io.err.print("%s: secret key '%s': %s\n", io.program, request.secretKeyPath,
                 keyFile.error().message.c_str());
    return Verdict::Corrupt;
  }
  std::string passphrase;
  // A key that is not encrypted skips this and is opened with the empty passphrase.
  if (keyFile.value().encrypted) {
    if (request.passphrasePath != nullptr) {
      auto text = readMinisignFile(request.passphrasePath);
      if (const auto* error = std::get_if<Error>(&text)) {
        return troubleLine(io, "cannot read", request.passphrasePath,
                           error->reason());
      }
      passphrase = passphraseOf(std::get<std::string>(text));
    } else {
      // Empty both when no way to ask was given and when asking brought nothing; an empty
      // passphrase that was typed is a value and goes on.
      std::optional<std::string> asked;
      if (request.askPassphrase) asked = request.askPassphrase();
      if (!asked) {
        io.err.print(
            "%s: the secret key '%s' is sealed with a passphrase: no terminal "
            "to ask it on (use --passphrase-file)\n",
            io.program, request.secretKeyPath);
        return Verdict::Trouble;
      }
      passphrase = std::move(*asked);
    }
  }
  auto key = openSecretKey(keyFile.value(), passphrase);
  // Placed before the test of `key`, so that the passphrase is overwritten whether or not the key
  // opened.
  std::fill(passphrase.begin(), passphrase.end(), '\0');
  if (!key) {
    io.err.print("%s: secret key '%s': %s\n", io.program, request.secretKeyPath,
                 key.error().message.c_str());
    return Verdict::Corrupt;
  }

  FileHandle image = FileHandle::open(request.imagePath, "rb");
  if (!image) {
    const int error = errno;
    return troubleLine(io, "cannot open", request.imagePath,
                       std::strerror(error));
  }
  // Must come before the write: the rename at the end would put the signature in the image's
  // place.
  if (isSameFile(image.get(), signaturePath.c_str())) {
    io.err.print("%s: the signature '%s' would replace the image\n", io.program,
                 signaturePath.c_str());
    return Verdict::Trouble;
  }
  Observer observer(nullptr, false);
  observer.signer.emplace(key.value());
  const CheckResult result =
      checkChain(image.get(), observer, passOptions(request.progress));
  if (result.error) {
    return troubleLine(io, "cannot read", request.imagePath,
                       result.error->reason());
  }
  // Tested after the read, as the signer has by then taken all the bytes; refusing just means that
  // it is not finished and nothing is written.
  if ((result.corrupt != 0 || observer.corrupt) && !request.force) {
    io.err.print("%s: '%s' is corrupt: not signed (check it, or --force)\n",
                 io.program, request.imagePath);
    return Verdict::Corrupt;
  }
  std::string comment = chainRecord(observer.images);
  if (comment.empty()) comment = "zorv-chain 1; no complete chain";
  if (const MinisignStatus bad = checkTrustedComment(comment)) {
    io.err.print("%s: '%s': %s\n", io.program, request.imagePath,
                 bad->message.c_str());
    return Verdict::Trouble;
  }
  auto signature = observer.signer->finish(comment);
  if (!signature) {
    io.err.print("%s: cannot sign '%s': %s\n", io.program, request.imagePath,
                 signature.error().message.c_str());
    return Verdict::Trouble;
  }
  const std::string text = formatSignature(signature.value());

  // Whole or not at all: a scratch file beside it, renamed over it.
  std::string scratch = signaturePath + ".XXXXXX";
  // Replaces the X's in place, so from here on `scratch` is the real name. Lying in the same
  // folder as the signature, it can be renamed over it.
  const int fd = ::mkstemp(scratch.data());
  if (fd < 0) {
    const int error = errno;
    return troubleLine(io, "cannot create", scratch.c_str(),
                       std::strerror(error));
  }
  // The mask can be read only by setting it, so it is put back at once. mkstemp opens the file to
  // its owner alone; with a mask of 022 it gets 0644, as a normally created file would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool written = ::fchmod(fd, 0666 & ~mask) == 0;
  std::size_t done = 0;
  while (written && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A signal that came before anything was written is no failure, so the write is tried again. A
    // short write moves `done` on and the loop sends the remainder.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Taken before fsync, close and unlink can overwrite it; it matters only if `written` is already
  // false.
  int error = errno;
  // The bytes are flushed before the rename, so that the final name is not given to contents still
  // waiting to reach the disk.
  if (written && ::fsync(fd) != 0) {
    written = false;
    error = errno;
  }
  // Closed on every path, but its error counts only when nothing failed earlier, so the first
  // cause is the one told.
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  // The rename swaps the name in one step: a reader finds the old signature or the new one, not a
  // half of it.
  if (written && ::rename(scratch.c_str(), signaturePath.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(scratch.c_str());
    return troubleLine(io, "cannot write", signaturePath.c_str(),
                       std::strerror(error));
  }
  if (!request.quiet) {
    io.out.print("signed '%s' into '%s' with key %s\ntrusted comment: %s\n",
                 request.imagePath, signaturePath.c_str(),
                 keyIdText(key.value().keyId).c_str(), comment.c_str());
  }
  return Verdict::Ok;
}

std::optional<Verdict> guardBySignature(const SignatureGuard& guard,
                                        const CheckStreams& io) {
  // An empty result lets the caller go on writing, and a verdict stops it. `force` gets past
  // Corrupt alone: Trouble, as from an unreadable key file, still stops the run, and without the
  // line about --force.
  if (guard.keyPath == nullptr) return std::nullopt;
  const Verdict verdict = checkImageSignature(
      guard.imagePath, guard.keyPath, guard.signaturePath, io, guard.progress);
  if (verdict == Verdict::Ok) return std::nullopt;
  if (verdict == Verdict::Corrupt && guard.force) return std::nullopt;
  if (verdict == Verdict::Corrupt) {
    io.err.print("%s: nothing written (--force writes it all the same)\n",
                 io.program);
  }
  return verdict;
}

}  // namespace zorv
