#include "cli/checkimage_args.hpp"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "checkimage/signature_pass.hpp"
#include "cli/expectation_args.hpp"
#include "io/standard_output.hpp"

namespace zorv {
namespace {

using Mode = CheckImageRequest::Mode;

// The options as given, before the command is chosen.
struct Given {
  bool json = false, quiet = false, force = false, scan = false;
  bool listRejected = false, extract = false, unpack = false;
  bool key = false, signature = false, sign = false, passphraseFile = false;
  bool digest = false, map = false, carve = false, expect = false;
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
    {[](const Given& g) { return g.expect && (g.scan || g.sign); },
     "--expect-product, --expect-type and --min-version go with the check "
     "of an image, --extract or --unpack"},
};

// The operands each command takes, what a short count is called, and
// what the help text calls each operand.
struct Operands {
  Mode mode;
  int count;
  const char* missing;
  const char* names[2];
};
constexpr Operands kOperands[] = {
    {Mode::Check, 1, "missing image operand", {"IMAGE"}},
    {Mode::Scan, 1, "missing file operand", {"FILE"}},
    {Mode::Extract, 2, "--extract needs IMAGE and OUTPUT", {"IMAGE", "OUTPUT"}},
    {Mode::Unpack, 1, "missing image operand", {"IMAGE"}},
    {Mode::Sign, 1, "missing image operand", {"IMAGE"}},
};

// The options whose value names a file or a folder, by their long names. An
// empty value names none: a usage error, given as "--map ''" or "--map=".
// An empty key or signature name ("--key ''", "--key=", an unset variable
// in a script) is never taken for the option left out.
constexpr const char* kPathOptions[] = {
    "unpack", "map", "carve", "key", "signature", "sign", "passphrase-file"};

// The refusal of an empty `value` of the option that getopt_long returned
// as `c`, when `options` give it one of the names of kPathOptions; empty
// for any other option or value.
std::string emptyPathValue(const option* options, int c, const char* value) {
  if (value == nullptr || *value != '\0') return {};
  for (const option* o = options; o->name != nullptr; ++o) {
    if (o->val != c) continue;
    for (const char* name : kPathOptions) {
      if (std::strcmp(name, o->name) == 0) {
        return std::string("empty name for --") + name;
      }
    }
  }
  return {};
}

// Starts from a fresh request, dropping the values parsed so far. An empty message means
// getopt_long has already printed its own.
CheckImageRequest usageError(std::string message) {
  CheckImageRequest request;
  request.mode = Mode::UsageError;
  request.message = std::move(message);
  return request;
}

// N of --extract: a decimal number from 1 to 4294967295, nothing else.
bool parseImageNumber(const char* text, unsigned& number) {
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an old error would be
  // taken for a new one.
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  // strtoul would take leading white space, a sign or zeros; the first-character test refuses "
  // 3", "+3", "-1", "07", "0" and empty text. A tail as in "3x" leaves `end` short of the
  // terminator. The last two tests cover both widths of unsigned long: errno where it has 32 bits,
  // the comparison where it has 64.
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
    kProgress,
    kExpectProduct,
    kExpectType,
    kMinVersion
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
      {"expect-product", required_argument, nullptr, kExpectProduct},
      {"expect-type", required_argument, nullptr, kExpectType},
      {"min-version", required_argument, nullptr, kMinVersion},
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
    if (std::string refused = emptyPathValue(longOptions, c, optarg);
        !refused.empty()) {
      return usageError(std::move(refused));
    }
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
        given.key = true;
        request.keys.emplace_back(optarg);
        break;
      case kSignature:
        given.signature = true;
        request.signature = optarg;
        break;
      case kSign:
        given.sign = true;
        request.secretKey = optarg;
        break;
      case kPassphraseFile:
        given.passphraseFile = true;
        request.passphraseFile = optarg;
        break;
      case kDigest:
        given.digest = true;
        break;
      case kMap:
        if (std::strcmp(optarg, "-") == 0 || namesStandardOutput(optarg)) {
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
      case kExpectProduct:
      case kExpectType:
      case kMinVersion: {
        const auto option = static_cast<ExpectationOption>(c - kExpectProduct);
        if (std::string fault = readExpectation(option, optarg, request.expect);
            !fault.empty()) {
          return usageError(std::move(fault));
        }
        given.expect = true;
        break;
      }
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
    for (int i = 0; i < count; ++i) {
      if (request.operands[static_cast<std::size_t>(i)].empty()) {
        return usageError(std::string("empty name for ") + rule.names[i]);
      }
    }
  }
  // The signature is made whole before it takes its name, over a regular
  // file at most, and the report follows it on standard output: never
  // standard output itself, whatever it is called.
  if (request.mode == Mode::Sign) {
    const std::string signature = signaturePathOf(
        request.operands[0].c_str(),
        request.signature.empty() ? nullptr : request.signature.c_str());
    if (namesStandardOutput(signature)) {
      return usageError("--sign writes a file, not standard output ('" +
                        signature + "')");
    }
  }
  return request;
}

}  // namespace zorv
