// zorv-makeimage: packages firmware files into ".rom" images, dumps their
// headers and combines images into image chains.
//
//   zorv-makeimage -t<type> source_name [-v<version>] [-i<id>] [-r<addr>]
//                  [-pimg<size>] [-ptot<size>]
//   zorv-makeimage -c <image1> <image2> [<image3>] <combined_image>
//   zorv-makeimage -d <image>
//
// Every run ends with status 0 on success and 255 on any failure.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cli/cli.hpp"
#include "io/file_handle.hpp"
#include "io/text_stream.hpp"
#include "ops/image_ops.hpp"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 255;

// Version and product code, filled from "-v" and "-i" before any file is
// opened; all zero unless an option sets them.
zorv::ContentsVersion contentsVersion{};

// Standard output and standard error, each write checked.
zorv::TextStream* out = nullptr;
zorv::TextStream* err = nullptr;

// Every run ends here. Standard output is flushed and closed first: the
// dump report is the whole product of dump mode, and the progress lines of
// the other modes are read by scripts, so a write that failed there fails
// the run.
[[noreturn]] void finish(int status, bool dumping = false) {
  if (const zorv::IoStatus failed = zorv::closeStandardOutput(*out)) {
    err->print("Error writing standard output: %s\n", failed->reason().c_str());
    if (dumping && status == kSuccess) {
      err->put("Error dumping header\n");
    }
    status = kFailure;
  }
  std::exit(status);
}

[[noreturn]] void usage() {
  err->put(zorv::usageText());
  finish(kFailure);
}

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

[[noreturn]] void runCreate(int argc, char** argv) {
  const std::uint32_t imageType = zorv::parseAutoBaseU32(argv[1] + 2);
  if (imageType == 0 || imageType > 15) {
    err->print("ERROR: Invalid image type '-t%i'\n",
               static_cast<std::int32_t>(imageType));
    usage();
  }
  const char* sourceName = argv[2];
  std::uint32_t loadAddress = 0;
  std::uint32_t imagePartitionKBytes = 0;
  std::uint32_t totalPartitionKBytes = 0;

  // Each option is looked for once, in this fixed order; its value is the
  // rest of the same argument.
  int next = 3;
  if (next < argc && startsWith(argv[next], "-v")) {
    const char* text = argv[next++] + 2;
    if (!zorv::parseImageVersion(text, contentsVersion)) {
      err->print("ERROR: version string '%s' is invalid\n\n", text);
      usage();
    }
  }
  if (next < argc && startsWith(argv[next], "-i")) {
    const char* arg = argv[next++];
    if (std::strlen(arg) != 4) {
      err->print("ERROR: product code '%s' is invalid\n\n", arg + 2);
      usage();
    }
    contentsVersion[6] = static_cast<std::uint8_t>(arg[2]);
    contentsVersion[7] = static_cast<std::uint8_t>(arg[3]);
  }
  if (next < argc && startsWith(argv[next], "-r")) {
    loadAddress = zorv::parseAutoBaseU32(argv[next++] + 2);
    if (loadAddress == 0) usage();
  }
  if (next < argc && startsWith(argv[next], "-pimg")) {
    imagePartitionKBytes = zorv::parseAutoBaseU32(argv[next++] + 5);
  }
  if (next < argc && startsWith(argv[next], "-ptot")) {
    totalPartitionKBytes = zorv::parseAutoBaseU32(argv[next++] + 5);
  }
  if (next < argc) usage();

  zorv::CreateSettings settings;
  settings.imageType = imageType;
  settings.contentsVersion = contentsVersion;
  settings.loadAddress = loadAddress;
  settings.imagePartitionKBytes = imagePartitionKBytes;
  settings.totalPartitionKBytes = totalPartitionKBytes;
  const bool made = zorv::makeImageFile(
      sourceName, zorv::imageOutputName(sourceName), settings, *out, *err);
  finish(made ? kSuccess : kFailure);
}

[[noreturn]] void run(int argc, char** argv) {
  if (argc < 3 || argc > 8) usage();
  const std::string_view first = argv[1];
  if (first == "-c" && (argc == 5 || argc == 6)) {
    const bool combined =
        argc == 5 ? zorv::makeImageCombine(argv[2], argv[3], nullptr, argv[4],
                                           *out, *err)
                  : zorv::makeImageCombine(argv[2], argv[3], argv[4], argv[5],
                                           *out, *err);
    finish(combined ? kSuccess : kFailure);
  }
  if (first == "-d" && argc == 3) {
    if (zorv::makeImageHeaderDump(argv[2], *out, *err)) {
      finish(kSuccess, /*dumping=*/true);
    }
    // A report cut short by a failed write says why before the dump's own
    // line.
    if (!out->ok()) {
      err->print("Error writing standard output: %s\n",
                 out->error()->reason().c_str());
    }
    err->put("Error dumping header\n");
    std::exit(kFailure);
  }
  if (startsWith(argv[1], "-t")) runCreate(argc, argv);
  usage();
}

}  // namespace

int main(int argc, char** argv) {
  zorv::guardStandardDescriptors();
  zorv::TextStream standardOutput(stdout);
  zorv::TextStream standardError(stderr);
  out = &standardOutput;
  err = &standardError;
  // Whatever needs memory that is not there (a name, a list of inputs), the
  // run ends the way an unallocated copy buffer ends it. Ending here, inside
  // the allocation, needs no memory for an exception and its unwinding.
  std::set_new_handler([] {
    static const char message[] = "Error: malloc()\n";
    [[maybe_unused]] const ssize_t n =
        write(STDERR_FILENO, message, sizeof message - 1);
    _exit(kFailure);
  });
  run(argc, argv);
}
