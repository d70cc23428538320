#include "cli/checkimage_args.hpp"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zorv {
namespace {

using Mode = CheckImageRequest::Mode;

// The options as given, before the command is chosen.
struct Given {
  bool json = false, quiet = false, force = false, scan = false;
  bool listRejected = false, extract = false, unpack = false;
  bool key = false, signature = false, sign = false, passphraseFile = false;
  bool digest = false, map = false, carve = false;
};

// The options that do not go together, in the order they are judged.
struct Conflict {
  bool (*applies)(const Given&);
  const char* message;
};
constexpr Conflict kConflicts[] = {
    {[](const Given& g) { return g.listRejected && !g.scan; },
     "--list-rejected goes with --scan"},
    {[](const Given& g) { return g.map && !g.scan; }, "--map goes with --scan"},
    {[](const Given& g) { return g.carve && !g.scan; },
     "--carve goes with --scan"},
    {[](const Given& g) {
       return g.scan && (g.quiet || g.force || g.extract || g.unpack);
     },
     "--scan goes with --json, --list-rejected, --digest, --map and --carve "
     "only"},
    {[](const Given& g) { return g.json && g.quiet; },
     "--json and --quiet do not go together"},
    {[](const Given& g) { return g.json && g.extract; },
     "--json and --extract do not go together"},
    {[](const Given& g) { return g.json && g.unpack; },
     "--json and --unpack do not go together"},
    {[](const Given& g) { return g.extract && g.unpack; },
     "--extract and --unpack do not go together"},
    {[](const Given& g) {
       return g.force && !g.extract && !g.unpack && !g.scan && !g.sign;
     },
     "--force goes with --extract, --unpack or --sign"},
    {[](const Given& g) { return g.scan && (g.key || g.sign); },
     "--scan goes with --json, --list-rejected, --digest, --map and --carve "
     "only"},
    {[](const Given& g) {
       return g.sign && (g.key || g.json || g.extract || g.unpack || g.digest);
     },
     "--sign goes with --signature, --passphrase-file, --force and --quiet "
     "only"},
    {[](const Given& g) { return g.signature && !g.key && !g.sign; },
     "--signature goes with --key or --sign"},
    {[](const Given& g) { return g.passphraseFile && !g.sign; },
     "--passphrase-file goes with --sign"},
    {[](const Given& g) { return g.digest && (g.extract || g.unpack); },
     "--digest goes with the check of an image or --scan"},
};

// The operands each command takes, and what a short count is called.
struct Operands {
  Mode mode;
  int count;
  const char* missing;
};
constexpr Operands kOperands[] = {
    {Mode::Check, 1, "missing image operand"},
    {Mode::Scan, 1, "missing file operand"},
    {Mode::Extract, 2, "--extract needs IMAGE and OUTPUT"},
    {Mode::Unpack, 1, "missing image operand"},
    {Mode::Sign, 1, "missing image operand"},
};

CheckImageRequest usageError(std::string message) {
  CheckImageRequest request;
  request.mode = Mode::UsageError;
  request.message = std::move(message);
  return request;
}

// An option whose file name is empty ("--key ''", "--key=", an unset
// variable in a script) names no file; it is refused, never taken for the
// option left out.
CheckImageRequest emptyName(const char* option) {
  return usageError(std::string("empty file name for ") + option);
}

// N of --extract: a decimal number from 1 to 4294967295, nothing else.
bool parseImageNumber(const char* text, unsigned& number) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (text[0] < '1' || text[0] > '9' || *end != '\0' || errno != 0 ||
      value > 0xFFFFFFFFul) {
    return false;
  }
  number = static_cast<unsigned>(value);
  return true;
}

}  // namespace

CheckImageRequest parseCheckImageArguments(int argc, char** argv,
                                           const char* program) {
  enum {
    kHelp = 256,
    kVersion,
    kJson,
    kScan,
    kListRejected,
    kKey,
    kSignature,
    kSign,
    kPassphraseFile,
    kDigest,
    kMap,
    kCarve,
    kProgress
  };
  const option longOptions[] = {
      {"quiet", no_argument, nullptr, 'q'},
      {"force", no_argument, nullptr, 'f'},
      {"extract", required_argument, nullptr, 'x'},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {"json", no_argument, nullptr, kJson},
      {"scan", no_argument, nullptr, kScan},
      {"list-rejected", no_argument, nullptr, kListRejected},
      {"unpack", required_argument, nullptr, 'u'},
      {"key", required_argument, nullptr, kKey},
      {"signature", required_argument, nullptr, kSignature},
      {"sign", required_argument, nullptr, kSign},
      {"passphrase-file", required_argument, nullptr, kPassphraseFile},
      {"digest", no_argument, nullptr, kDigest},
      {"map", required_argument, nullptr, kMap},
      {"carve", required_argument, nullptr, kCarve},
      {"progress", no_argument, nullptr, kProgress},
      {nullptr, 0, nullptr, 0},
  };
  CheckImageRequest request;
  Given given;
  // getopt's own messages name the program as it is known, not by the path
  // it was started from; a new parse starts from the first argument.
  if (argc > 0) argv[0] = const_cast<char*>(program);
  optind = 0;
  int c;
  while ((c = getopt_long(argc, argv, "qfx:u:", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'q':
        given.quiet = true;
        break;
      case 'f':
        given.force = true;
        break;
      case 'x':
        if (!parseImageNumber(optarg, request.image)) {
          return usageError(std::string("invalid image number '") + optarg +
                            "'");
        }
        given.extract = true;
        break;
      case kHelp:
        request.mode = Mode::Help;
        return request;
      case kVersion:
        request.mode = Mode::Version;
        return request;
      case kJson:
        given.json = true;
        break;
      case kScan:
        given.scan = true;
        break;
      case kListRejected:
        given.listRejected = true;
        break;
      case 'u':
        given.unpack = true;
        request.directory = optarg;
        break;
      case kKey:
        if (*optarg == '\0') return emptyName("--key");
        given.key = true;
        request.key = optarg;
        break;
      case kSignature:
        if (*optarg == '\0') return emptyName("--signature");
        given.signature = true;
        request.signature = optarg;
        break;
      case kSign:
        if (*optarg == '\0') return emptyName("--sign");
        given.sign = true;
        request.secretKey = optarg;
        break;
      case kPassphraseFile:
        if (*optarg == '\0') return emptyName("--passphrase-file");
        given.passphraseFile = true;
        request.passphraseFile = optarg;
        break;
      case kDigest:
        given.digest = true;
        break;
      case kMap:
        if (std::strcmp(optarg, "-") == 0) {
          return usageError("--map writes a file, not standard output");
        }
        given.map = true;
        request.map = optarg;
        break;
      case kProgress:
        request.progress = true;
        break;
      case kCarve:
        given.carve = true;
        request.carve = optarg;
        break;
      default:
        return usageError({});
    }
  }
  for (const Conflict& conflict : kConflicts) {
    if (conflict.applies(given)) return usageError(conflict.message);
  }
  request.mode = given.sign      ? Mode::Sign
                 : given.scan    ? Mode::Scan
                 : given.unpack  ? Mode::Unpack
                 : given.extract ? Mode::Extract
                                 : Mode::Check;
  request.format = given.json ? ReportFormat::Json : ReportFormat::Text;
  request.quiet = given.quiet;
  request.force = given.force;
  request.digest = given.digest;
  request.scan.listRejected = given.listRejected;
  request.operands.assign(argv + optind, argv + argc);
  for (const Operands& rule : kOperands) {
    if (rule.mode != request.mode) continue;
    const auto count = static_cast<int>(request.operands.size());
    if (count < rule.count) return usageError(rule.missing);
    if (count > rule.count) return usageError("too many operands");
  }
  return request;
}

}  // namespace zorv
