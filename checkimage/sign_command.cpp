#include "checkimage/sign_command.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <variant>
#include <vector>

#include "chain/check_stream.hpp"
#include "checkimage/chain_record.hpp"
#include "checkimage/signature_pass.hpp"
#include "io/descriptor.hpp"
#include "io/file_handle.hpp"
#include "io/whole_file.hpp"
#include "minisign/minisign.hpp"

namespace zorv {
namespace {

// Rides on the check's read: signs every piece read, and keeps what the
// check found of the chain for its record and for the refusal of a corrupt
// one.
class SigningPass : public ChainListener {
 public:
  explicit SigningPass(const SecretKey& key) : signer(key) {}

  Signer signer;
  std::vector<ImageSummary> images;
  bool corrupt = false;

  void image(const ImageSummary& summary,
             const std::vector<Finding>& findings) override {
    images.push_back(summary);
    if (anyCorrupt(findings)) corrupt = true;
  }
  void end(const ChainEnd& end) override {
    if (end.finding && end.finding->severity == Severity::Corrupt) {
      corrupt = true;
    }
  }
  void bytes(const std::uint8_t* data, std::size_t size) override {
    signer.update(data, size);
  }
};

// The passphrase of a sealed key: the first line of --passphrase-file, or
// what the terminal gives; the verdict that ends the run when neither can
// be had.
std::variant<std::string, Verdict> passphraseOfRequest(
    const SignRequest& request, const CheckStreams& io) {
  if (request.passphrasePath != nullptr) {
    Result<std::string> text =
        readSmallFile(request.passphrasePath, MINISIGN_FILE_MAX);
    if (!text) {
      return troubleLine(io, "cannot read", request.passphrasePath,
                         text.error().reason());
    }
    std::string passphrase(passphraseOf(text.value()));
    wipeBytes(text.value().data(), text.value().size());
    return passphrase;
  }
  std::optional<std::string> asked;
  if (request.askPassphrase) asked = request.askPassphrase();
  if (!asked) {
    io.err.print(
        "%s: the secret key '%s' is sealed with a passphrase: no terminal "
        "to ask it on (use --passphrase-file)\n",
        io.program, request.secretKeyPath);
    return Verdict::Trouble;
  }
  return std::move(*asked);
}

// The secret key, opened; or the verdict that ends the run.
std::variant<SecretKey, Verdict> openKey(const SignRequest& request,
                                         const CheckStreams& io) {
  Result<std::string> text =
      readSmallFile(request.secretKeyPath, MINISIGN_FILE_MAX);
  if (!text) {
    return troubleLine(io, "cannot read", request.secretKeyPath,
                       text.error().reason());
  }
  Result<SecretKeyFile> file = parseSecretKey(text.value());
  wipeBytes(text.value().data(), text.value().size());
  if (!file) {
    io.err.print("%s: secret key '%s': %s\n", io.program, request.secretKeyPath,
                 file.error().message.c_str());
    return Verdict::Corrupt;
  }
  std::string passphrase;
  const bool sealed = file.value().encrypted;
  if (sealed) {
    auto given = passphraseOfRequest(request, io);
    if (const Verdict* stop = std::get_if<Verdict>(&given)) return *stop;
    passphrase = std::move(std::get<std::string>(given));
  }
  // scrypt takes seconds without a byte read: a terminal is told why.
  if (sealed && request.progress != nullptr) {
    request.progress->step("deriving the key of '" +
                           std::string(request.secretKeyPath) +
                           "' from its passphrase");
  }
  Result<SecretKey> key = openSecretKey(file.value(), passphrase);
  if (sealed && request.progress != nullptr) request.progress->step({});
  wipeBytes(passphrase.data(), passphrase.size());
  if (!key) {
    io.err.print("%s: secret key '%s': %s\n", io.program, request.secretKeyPath,
                 key.error().message.c_str());
    return Verdict::Corrupt;
  }
  return std::move(key.value());
}

// Whether the signature file may go at `path`: a new name, or a regular
// file that holds no minisign key. Anything else (a device, a FIFO, a
// folder, a symbolic link, a key) is refused with the verdict that ends
// the run, before a key is opened.
std::optional<Verdict> refusedTarget(const std::string& path,
                                     const CheckStreams& io) {
  struct stat status {};
  // A path that cannot be looked at is left to the write, which says why.
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode)) {
    io.err.print("%s: the signature '%s' is not a regular file: not replaced\n",
                 io.program, path.c_str());
    return Verdict::Trouble;
  }
  Result<std::string> text = readSmallFile(path.c_str(), MINISIGN_FILE_MAX);
  if (!text) {
    // Larger than any key file: it holds none.
    if (smallFileFailureOf(text.error()) == SmallFileFailure::TooLarge) {
      return std::nullopt;
    }
    return troubleLine(io, "cannot read", path.c_str(), text.error().reason());
  }
  const bool key = holdsMinisignKey(text.value());
  wipeBytes(text.value().data(), text.value().size());
  if (key) {
    io.err.print("%s: the signature '%s' holds a minisign key: not replaced\n",
                 io.program, path.c_str());
    return Verdict::Trouble;
  }
  return std::nullopt;
}

// Writes the signature file at `path` whole or not at all.
Verdict writeSignature(const std::string& path, const Signature& signature,
                       const CheckStreams& io) {
  const std::string text = formatSignature(signature);
  FileReplacement file(path);
  if (const Status failed = file.open()) {
    return troubleLine(io, "cannot create", file.scratchPath().c_str(),
                       failed->reason());
  }
  Status failed = file.write(
      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (!failed) failed = file.commit();
  if (failed) {
    return troubleLine(io, "cannot write", path.c_str(), failed->reason());
  }
  return Verdict::Ok;
}

}  // namespace

Verdict signImageFile(const SignRequest& request, const CheckStreams& io) {
  const std::string signaturePath =
      signaturePathOf(request.imagePath, request.signaturePath);
  if (const std::optional<Verdict> refused = refusedTarget(signaturePath, io)) {
    return *refused;
  }
  auto opened = openKey(request, io);
  if (const Verdict* stop = std::get_if<Verdict>(&opened)) return *stop;
  const SecretKey& key = std::get<SecretKey>(opened);

  Result<Descriptor> imageFile = Descriptor();
  if (request.imageFd < 0) imageFile = openForReading(request.imagePath);
  if (!imageFile) {
    return troubleLine(io, "cannot open", request.imagePath, imageFile.error());
  }
  const int image =
      request.imageFd < 0 ? imageFile.value().get() : request.imageFd;
  if (isSameFile(image, signaturePath.c_str())) {
    io.err.print("%s: the signature '%s' would replace the image\n", io.program,
                 signaturePath.c_str());
    return Verdict::Trouble;
  }
  SigningPass pass(key);
  if (request.progress != nullptr) request.progress->nextPass();
  CheckOptions options;
  options.progress = request.progress;
  const CheckResult result = checkChain(image, pass, options);
  if (result.error) {
    return troubleLine(io, "cannot read", request.imagePath, *result.error);
  }
  if ((result.corrupt != 0 || pass.corrupt) && !request.force) {
    io.err.print("%s: '%s' is corrupt: not signed (check it, or --force)\n",
                 io.program, request.imagePath);
    return Verdict::Corrupt;
  }
  const std::string comment = signedRecord(pass.images);
  if (const Status bad = checkTrustedComment(comment)) {
    io.err.print("%s: '%s': %s\n", io.program, request.imagePath,
                 bad->message.c_str());
    return Verdict::Trouble;
  }
  const Result<Signature> signature = pass.signer.finish(comment);
  if (!signature) {
    io.err.print("%s: cannot sign '%s': %s\n", io.program, request.imagePath,
                 signature.error().message.c_str());
    return Verdict::Trouble;
  }
  if (const Verdict written =
          writeSignature(signaturePath, signature.value(), io);
      written != Verdict::Ok) {
    return written;
  }
  if (!request.quiet) {
    io.out.print("signed '%s' into '%s' with key %s\ntrusted comment: %s\n",
                 request.imagePath, signaturePath.c_str(),
                 keyIdText(key.keyId).c_str(), comment.c_str());
  }
  return Verdict::Ok;
}

}  // namespace zorv
