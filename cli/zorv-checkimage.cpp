// zorv-checkimage: tells whether a ".rom" image or image chain is safe to
// flash, and extracts the contents of one image of a chain.
//
//   zorv-checkimage [--quiet] IMAGE
//   zorv-checkimage --json IMAGE
//   zorv-checkimage --scan [--json] [--list-rejected] FILE
//   zorv-checkimage [--quiet] [--force] --extract N IMAGE OUTPUT
//   zorv-checkimage [--quiet] [--force] --unpack DIR IMAGE
//
// Exit status: 0 all ok (warnings allowed), 1 an image is corrupt (or, for
// --unpack, cannot be rebuilt), 2 a usage error or a file that cannot be
// read or written.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "io/text_stream.hpp"
#include "verify/extract.hpp"
#include "verify/json_report.hpp"
#include "verify/scan.hpp"
#include "verify/text_report.hpp"
#include "verify/unpack.hpp"

namespace {

constexpr int kOk = 0;
constexpr int kCorrupt = 1;
constexpr int kTrouble = 2;
constexpr const char* kProgram = "zorv-checkimage";

void writeHelp(zorv::TextStream& out) {
  out.print(
      "Usage: %s [--quiet] IMAGE\n"
      "  or:  %s --json IMAGE\n"
      "  or:  %s --scan [--json] [--list-rejected] FILE\n"
      "  or:  %s [--quiet] [--force] --extract N IMAGE OUTPUT\n"
      "  or:  %s [--quiet] [--force] --unpack DIR IMAGE\n"
      "Check that every image of a .rom image or image chain is safe to "
      "flash,\n"
      "or write the contents of image N of the chain to OUTPUT, or take the\n"
      "chain apart into DIR with a script that rebuilds it, or find every\n"
      "image in FILE, a flash dump (- reads standard input).\n"
      "\n"
      "Checks: HeaderID, HeaderLength, HeaderChecksum32, the contents being "
      "all\n"
      "present, ContentsChecksum32, ContentsFinalChecksum32, "
      "ContentsFinalLength,\n"
      "OffsetToNextHeader and ChainedImageLengthRemaining; warns when an "
      "image\n"
      "does not fit its ImagePartitionSizeKBytes, or when bytes that are not\n"
      "0xFF or 0x00 padding follow the last image.\n"
      "\n"
      "  -q, --quiet       print only problems\n"
      "      --json        print the report as one JSON document (not with\n"
      "                    --quiet, --extract or --unpack)\n"
      "      --scan        find every image in FILE wherever it starts, and\n"
      "                    check each chain found\n"
      "      --list-rejected  with --scan, list each HeaderID whose header\n"
      "                    checksum fails\n"
      "  -x, --extract=N   write the contents of image N (1 is the first) to "
      "OUTPUT,\n"
      "                    after checking that image's header and "
      "checksums\n"
      "  -u, --unpack=DIR  take IMAGE apart into DIR (made, or empty): the "
      "contents\n"
      "                    of every image, the padding after the chain, and\n"
      "                    rebuild.sh, which makes IMAGE again with "
      "zorv-makeimage\n"
      "  -f, --force       extract image N, or unpack IMAGE, even when "
      "corrupt\n"
      "      --help        display this help and exit\n"
      "      --version     output version information and exit\n"
      "\n"
      "Exit status: 0 if all is ok (warnings allowed), 1 if an image is "
      "corrupt\n"
      "(or, for --unpack, cannot be rebuilt), 2 on a usage error or a file "
      "that\n"
      "cannot be read or written.\n",
      kProgram, kProgram, kProgram, kProgram, kProgram);
}

[[noreturn]] void usageError(const char* message) {
  zorv::TextStream err(stderr);
  if (message != nullptr) err.print("%s: %s\n", kProgram, message);
  err.print("Try '%s --help' for more information.\n", kProgram);
  std::exit(kTrouble);
}

int exitStatus(zorv::Verdict verdict) {
  switch (verdict) {
    case zorv::Verdict::Ok:
      return kOk;
    case zorv::Verdict::Corrupt:
      return kCorrupt;
    case zorv::Verdict::Trouble:
      break;
  }
  return kTrouble;
}

unsigned parseImageNumber(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (text[0] < '1' || text[0] > '9' || *end != '\0' || errno != 0 ||
      value > 0xFFFFFFFFul) {
    zorv::TextStream(stderr).print("%s: invalid image number '%s'\n", kProgram,
                                   text);
    usageError(nullptr);
  }
  return static_cast<unsigned>(value);
}

int run(int argc, char** argv, zorv::TextStream& out, zorv::TextStream& err) {
  enum { kHelp = 256, kVersion, kJson, kScan, kListRejected };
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
      {nullptr, 0, nullptr, 0},
  };
  bool quiet = false;
  bool force = false;
  bool json = false;
  bool scan = false;
  zorv::ScanOptions scanOptions;
  unsigned extract = 0;
  const char* unpack = nullptr;
  // The C library's own messages name the program as it is known, not by
  // the path it was started from.
  argv[0] = const_cast<char*>(kProgram);
  int c;
  while ((c = getopt_long(argc, argv, "qfx:u:", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'q':
        quiet = true;
        break;
      case 'f':
        force = true;
        break;
      case 'x':
        extract = parseImageNumber(optarg);
        break;
      case kHelp:
        writeHelp(out);
        return kOk;
      case kVersion:
        out.print("%s (zorv-makeimage) %s\n", kProgram, ZORV_VERSION);
        return kOk;
      case kJson:
        json = true;
        break;
      case kScan:
        scan = true;
        break;
      case kListRejected:
        scanOptions.listRejected = true;
        break;
      case 'u':
        unpack = optarg;
        break;
      default:
        usageError(nullptr);
    }
  }
  const int operands = argc - optind;
  const zorv::CheckStreams io{out, err, kProgram};
  if (scanOptions.listRejected && !scan) {
    usageError("--list-rejected goes with --scan");
  }
  if (scan) {
    if (quiet || force || extract != 0 || unpack != nullptr) {
      usageError("--scan goes with --json and --list-rejected only");
    }
    if (operands != 1) {
      usageError(operands == 0 ? "missing file operand" : "too many operands");
    }
    return exitStatus(
        json ? zorv::scanImageFileJson(argv[optind], scanOptions, io)
             : zorv::scanImageFile(argv[optind], scanOptions, io));
  }
  if (json && quiet) usageError("--json and --quiet do not go together");
  if (json && extract != 0)
    usageError("--json and --extract do not go together");
  if (unpack != nullptr) {
    if (json) usageError("--json and --unpack do not go together");
    if (extract != 0) usageError("--extract and --unpack do not go together");
    if (operands != 1) {
      usageError(operands == 0 ? "missing image operand" : "too many operands");
    }
    zorv::UnpackRequest request;
    request.imagePath = argv[optind];
    request.directory = unpack;
    request.quiet = quiet;
    request.force = force;
    return exitStatus(zorv::unpackImage(request, io));
  }
  if (extract == 0) {
    if (force) usageError("--force goes with --extract or --unpack");
    if (operands != 1) {
      usageError(operands == 0 ? "missing image operand" : "too many operands");
    }
    return exitStatus(json ? zorv::checkImageFileJson(argv[optind], io)
                           : zorv::checkImageFile(argv[optind], quiet, io));
  }
  if (operands != 2) {
    usageError(operands < 2 ? "--extract needs IMAGE and OUTPUT"
                            : "too many operands");
  }
  zorv::ExtractRequest request;
  request.number = extract;
  request.imagePath = argv[optind];
  request.outputPath = argv[optind + 1];
  request.quiet = quiet;
  request.force = force;
  return exitStatus(zorv::extractImage(request, io));
}

}  // namespace

int main(int argc, char** argv) {
  zorv::guardStandardDescriptors();
  zorv::TextStream out(stdout);
  zorv::TextStream err(stderr);
  // A failed allocation ends the run at once, without the memory that an
  // exception and its unwinding would need.
  std::set_new_handler([] {
    static const char message[] = "zorv-checkimage: out of memory\n";
    [[maybe_unused]] const ssize_t n =
        write(STDERR_FILENO, message, sizeof message - 1);
    _exit(kTrouble);
  });
  int status = run(argc, argv, out, err);
  if (const zorv::IoStatus failed = zorv::closeStandardOutput(out)) {
    err.print("%s: cannot write standard output: %s\n", kProgram,
              failed->reason().c_str());
    status = kTrouble;
  }
  return status;
}
