// A test driver of the signature library, for the interoperability test
// with minisign until zorv-checkimage has options of its own for it:
//   minisign_tool sign SECRETKEY FILE PASSFILE COMMENT [legacy]
//       writes FILE.minisig; PASSFILE "-" for a key in the clear
//   minisign_tool verify PUBLICKEY FILE SIGNATURE
//       prints the trusted comment of a signature that holds
//   minisign_tool reseal SECRETKEY PASSFILE NEWKEY NEWPASSFILE OPSLIMIT
//                 MEMLIMIT
//       writes the key sealed anew under those scrypt limits
// Exits 0 on success, 1 with the reason on standard error otherwise. Files
// are fed in 256 KiB pieces, as the checks read them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/file_handle.hpp"
#include "io/whole_file.hpp"
#include "minisign/minisign.hpp"

namespace {

using namespace zorv;

[[noreturn]] void fail(const std::string& why) {
  (void)std::fprintf(stderr, "minisign_tool: %s\n", why.c_str());
  std::exit(1);
}

std::string textOf(const char* path) {
  Result<std::string> text = readSmallFile(path, MINISIGN_FILE_MAX);
  if (!text) {
    fail(std::string(path) + ": " + text.error().operation + ": " +
         text.error().reason());
  }
  return std::move(text.value());
}

template <typename T>
T valueOf(Result<T> result) {
  if (!result) fail(result.error().message);
  return std::move(result.value());
}

// Feeds the file at `path` to `sink` in 256 KiB pieces.
template <typename Sink>
void feed(const char* path, Sink& sink) {
  FileHandle file = FileHandle::open(path, "rb");
  if (!file) fail(std::string(path) + ": cannot open");
  std::vector<char> piece(std::size_t{256} << 10);
  std::size_t n;
  while ((n = std::fread(piece.data(), 1, piece.size(), file.get())) > 0) {
    sink.update(piece.data(), n);
  }
  if (std::ferror(file.get())) fail(std::string(path) + ": read failed");
}

void writeText(const std::string& path, const std::string& text) {
  FileHandle file = FileHandle::open(path.c_str(), "wb");
  if (!file ||
      std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
      !file.close()) {
    fail(path + ": cannot write");
  }
}

std::string passphraseIn(const char* path) {
  if (std::strcmp(path, "-") == 0) return "";
  return std::string(passphraseOf(textOf(path)));
}

int sign(char** args, int count) {
  const SecretKeyFile file = valueOf(parseSecretKey(textOf(args[0])));
  const SecretKey key = valueOf(openSecretKey(file, passphraseIn(args[2])));
  const bool legacy = count == 5 && std::strcmp(args[4], "legacy") == 0;
  Signer signer(key, legacy ? SignatureForm::Legacy : SignatureForm::Prehashed);
  feed(args[1], signer);
  writeText(std::string(args[1]) + ".minisig",
            formatSignature(valueOf(signer.finish(args[3]))));
  return 0;
}

int verify(char** args) {
  const PublicKey key = valueOf(parsePublicKey(textOf(args[0])));
  const Signature signature = valueOf(parseSignature(textOf(args[2])));
  SignatureCheck check(key, signature);
  feed(args[1], check);
  if (const Status failed = check.finish()) fail(failed->message);
  (void)std::printf("verified; trusted comment: %s\n",
                    signature.trustedComment.c_str());
  return 0;
}

int reseal(char** args) {
  const SecretKeyFile file = valueOf(parseSecretKey(textOf(args[0])));
  std::array<std::uint8_t, 32> salt{};
  std::random_device random;
  for (std::uint8_t& b : salt) b = static_cast<std::uint8_t>(random());
  const SecretKeyFile sealed = valueOf(
      resealSecretKey(file, passphraseIn(args[1]), passphraseIn(args[3]), salt,
                      std::strtoull(args[4], nullptr, 10),
                      std::strtoull(args[5], nullptr, 10)));
  writeText(args[2], formatSecretKey(sealed));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "sign" && (argc == 6 || argc == 7)) {
    return sign(argv + 2, argc - 2);
  }
  if (command == "verify" && argc == 5) return verify(argv + 2);
  if (command == "reseal" && argc == 8) return reseal(argv + 2);
  fail(
      "usage: sign SECRETKEY FILE PASSFILE COMMENT [legacy] | "
      "verify PUBLICKEY FILE SIGNATURE | "
      "reseal SECRETKEY PASSFILE NEWKEY NEWPASSFILE OPSLIMIT MEMLIMIT");
}
