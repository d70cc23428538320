// zorv-checkimage: tells whether a ".rom" image or image chain is safe to
// flash, and extracts the contents of one image of a chain.
//
//   zorv-checkimage [--quiet] IMAGE
//   zorv-checkimage [--quiet] [--force] --extract N IMAGE OUTPUT
//
// Exit status: 0 all ok (warnings allowed), 1 an image is corrupt, 2 a usage
// error or a file that cannot be read or written.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ops/file_handle.hpp"
#include "verify/image_verify.hpp"

namespace {

constexpr int kOk = 0;
constexpr int kCorrupt = 1;
constexpr int kTrouble = 2;
constexpr const char* kProgram = "zorv-checkimage";

void writeHelp() {
  std::printf(
      "Usage: %s [--quiet] IMAGE\n"
      "  or:  %s [--quiet] [--force] --extract N IMAGE OUTPUT\n"
      "Check that every image of a .rom image or image chain is safe to "
      "flash,\n"
      "or write the contents of image N of the chain to OUTPUT.\n"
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
      "  -x, --extract=N   write the contents of image N (1 is the first) to "
      "OUTPUT,\n"
      "                    after checking that image's header and "
      "checksums\n"
      "  -f, --force       extract image N even when it is corrupt\n"
      "      --help        display this help and exit\n"
      "      --version     output version information and exit\n"
      "\n"
      "Exit status: 0 if all is ok (warnings allowed), 1 if an image is "
      "corrupt,\n"
      "2 on a usage error or a file that cannot be read or written.\n",
      kProgram, kProgram);
}

[[noreturn]] void usageError(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "%s: %s\n", kProgram, message);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
  std::exit(kTrouble);
}

std::string findingLine(const zorv::Finding& f) {
  const char* severity = f.severity == zorv::Severity::Corrupt   ? "corrupt"
                         : f.severity == zorv::Severity::Warning ? "warning"
                                                                 : "note";
  char where[64];
  if (f.image != 0) {
    std::snprintf(where, sizeof where, "image %u, offset 0x%llX", f.image,
                  static_cast<unsigned long long>(f.offset));
  } else {
    std::snprintf(where, sizeof where, "offset 0x%llX",
                  static_cast<unsigned long long>(f.offset));
  }
  return std::string("  ") + severity + ": " + where + ": " + f.check + ": " +
         f.detail + "\n";
}

// Prints the report of a check as the walk goes.
class Report : public zorv::VerifyListener {
 public:
  Report(std::FILE* out, bool quiet) : out_(out), quiet_(quiet) {}

  void image(const zorv::ImageSummary& image,
             const std::vector<zorv::Finding>& findings) override {
    const bool corrupt = zorv::anyCorrupt(findings);
    if (!quiet_) {
      std::fprintf(out_, "image %u at 0x%llX: ", image.number,
                   static_cast<unsigned long long>(image.offset));
      if (image.headerComplete) {
        const zorv::ContentsVersion v = image.header.contentsVersion();
        std::fprintf(out_, "type %u, version %s, product %s, %u bytes, "
                           "checksum 0x%08X: %s\n",
                     image.header.get(zorv::U32Field::ContentsType),
                     zorv::versionText(v).c_str(), zorv::productText(v).c_str(),
                     image.header.get(zorv::U32Field::ContentsLength),
                     image.contentsChecksum, corrupt ? "corrupt" : "ok");
      } else {
        std::fputs("no complete header: corrupt\n", out_);
      }
    }
    for (const zorv::Finding& f : findings) print(f);
  }

  void chainFinding(const zorv::Finding& finding) override { print(finding); }

 private:
  void print(const zorv::Finding& f) {
    if (quiet_ && f.severity == zorv::Severity::Note) return;
    std::fputs(findingLine(f).c_str(), out_);
  }

  std::FILE* out_;
  bool quiet_;
};

int checkImage(const char* path, bool quiet) {
  zorv::FileHandle image = zorv::FileHandle::open(path, "rb");
  if (!image) {
    std::fprintf(stderr, "%s: cannot open '%s': %s\n", kProgram, path,
                 std::strerror(errno));
    return kTrouble;
  }
  Report report(stdout, quiet);
  const zorv::VerifyResult result = zorv::verifyImageChain(image.get(), report);
  if (result.readError) {
    std::fprintf(stderr, "%s: cannot read '%s': %s\n", kProgram, path,
                 std::strerror(errno));
    return kTrouble;
  }
  const char* noun = result.images == 1 ? "image" : "images";
  if (result.corrupt == 0) {
    if (!quiet) std::printf("%u %s, all ok\n", result.images, noun);
    return kOk;
  }
  if (!quiet) {
    std::printf("%u %s, %u corrupt\n", result.images, noun, result.corrupt);
  }
  return kCorrupt;
}

// Collects the contents of one image into a file and the findings about it.
class Extraction : public zorv::VerifyListener {
 public:
  Extraction(unsigned number, std::FILE* out) : number_(number), out_(out) {}

  void image(const zorv::ImageSummary& image,
             const std::vector<zorv::Finding>& findings) override {
    if (image.number != number_) return;
    found_ = image.headerComplete;
    bytes_ = image.contentsFound;
    findings_ = findings;
  }
  void chainFinding(const zorv::Finding&) override {}
  void contents(unsigned image, const std::uint8_t* data,
                std::size_t size) override {
    if (image != number_ || !written_) return;
    written_ = std::fwrite(data, 1, size, out_) == size;
  }

  bool found() const { return found_; }
  bool written() const { return written_; }
  std::uint64_t bytes() const { return bytes_; }
  const std::vector<zorv::Finding>& findings() const { return findings_; }
  bool corrupt() const { return zorv::anyCorrupt(findings_); }

 private:
  unsigned number_;
  std::FILE* out_;
  bool found_ = false;
  bool written_ = true;
  std::uint64_t bytes_ = 0;
  std::vector<zorv::Finding> findings_;
};

// A new file next to `target`, renamed over it only when complete, so that
// OUTPUT never holds a refused or partial image.
class PendingFile {
 public:
  explicit PendingFile(const std::string& target)
      : target_(target), temp_(target + ".partXXXXXX") {
    const int fd = mkstemp(temp_.data());
    if (fd < 0) return;
    // The mode a plainly created file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = zorv::FileHandle(fdopen(fd, "wb"));
    if (!file_) close(fd);
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (!committed_) {
      file_.close();
      unlink(temp_.c_str());
    }
  }

  std::FILE* get() const { return file_.get(); }
  bool commit() {
    if (!file_.close()) return false;
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  std::string target_;
  std::string temp_;
  zorv::FileHandle file_;
  bool committed_ = false;
};

int extractImage(unsigned number, const char* path, const char* outputPath,
                 bool quiet, bool force) {
  zorv::FileHandle image = zorv::FileHandle::open(path, "rb");
  if (!image) {
    std::fprintf(stderr, "%s: cannot open '%s': %s\n", kProgram, path,
                 std::strerror(errno));
    return kTrouble;
  }
  if (zorv::isSameFile(image.get(), outputPath)) {
    std::fprintf(stderr, "%s: '%s' is the same file as '%s'\n", kProgram,
                 outputPath, path);
    return kTrouble;
  }
  PendingFile output(outputPath);
  if (output.get() == nullptr) {
    std::fprintf(stderr, "%s: cannot create '%s': %s\n", kProgram, outputPath,
                 std::strerror(errno));
    return kTrouble;
  }
  Extraction extraction(number, output.get());
  zorv::VerifyOptions options;
  options.lastImage = number;
  const zorv::VerifyResult result =
      zorv::verifyImageChain(image.get(), extraction, options);
  if (result.readError) {
    std::fprintf(stderr, "%s: cannot read '%s': %s\n", kProgram, path,
                 std::strerror(errno));
    return kTrouble;
  }
  if (!extraction.found()) {
    std::fprintf(stderr, "%s: '%s' holds no image %u\n", kProgram, path, number);
    return kTrouble;
  }
  if (extraction.corrupt()) {
    for (const zorv::Finding& f : extraction.findings()) {
      std::fputs(findingLine(f).c_str(), stderr);
    }
    if (!force) {
      std::fprintf(stderr,
                   "%s: image %u is corrupt; nothing written "
                   "(--force extracts it anyway)\n",
                   kProgram, number);
      return kCorrupt;
    }
  }
  if (!extraction.written() || !output.commit()) {
    std::fprintf(stderr, "%s: cannot write '%s': %s\n", kProgram, outputPath,
                 std::strerror(errno));
    return kTrouble;
  }
  if (!quiet) {
    std::printf("image %u: %llu bytes written to '%s'\n", number,
                static_cast<unsigned long long>(extraction.bytes()), outputPath);
  }
  return kOk;
}

unsigned parseImageNumber(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (text[0] < '1' || text[0] > '9' || *end != '\0' || errno != 0 ||
      value > 0xFFFFFFFFul) {
    std::fprintf(stderr, "%s: invalid image number '%s'\n", kProgram, text);
    usageError(nullptr);
  }
  return static_cast<unsigned>(value);
}

}  // namespace

int main(int argc, char** argv) {
  enum { kHelp = 256, kVersion };
  const option longOptions[] = {
      {"quiet", no_argument, nullptr, 'q'},
      {"force", no_argument, nullptr, 'f'},
      {"extract", required_argument, nullptr, 'x'},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  bool quiet = false;
  bool force = false;
  unsigned extract = 0;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, "qfx:", longOptions, nullptr)) != -1) {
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
        writeHelp();
        return kOk;
      case kVersion:
        std::printf("%s (zorv-makeimage) %s\n", kProgram, ZORV_VERSION);
        return kOk;
      default: {
        std::string message = optopt != 0 ? std::string("invalid option -- '") +
                                                static_cast<char>(optopt) + "'"
                                          : std::string("unrecognized option '") +
                                                argv[optind - 1] + "'";
        if (optopt == 'x') message = "option requires an argument -- 'x'";
        usageError(message.c_str());
      }
    }
  }
  const int operands = argc - optind;
  if (extract == 0) {
    if (force) usageError("--force goes with --extract");
    if (operands != 1) {
      usageError(operands == 0 ? "missing image operand" : "too many operands");
    }
    return checkImage(argv[optind], quiet);
  }
  if (operands != 2) {
    usageError(operands < 2 ? "--extract needs IMAGE and OUTPUT"
                            : "too many operands");
  }
  return extractImage(extract, argv[optind], argv[optind + 1], quiet, force);
}
