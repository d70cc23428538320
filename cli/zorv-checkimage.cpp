// zorv-checkimage: tells whether a ".rom" image or image chain is safe to
// flash, finds images in flash dumps, extracts the contents of one image of
// a chain and takes chains apart.
//
//   zorv-checkimage [--quiet] [--digest] [--key PUBKEY] [--signature FILE]
//                   IMAGE
//   zorv-checkimage --json [--digest] [--key PUBKEY] [--signature FILE] IMAGE
//   zorv-checkimage --sign SECRETKEY [--passphrase-file FILE] IMAGE
//   zorv-checkimage --scan [--json] [--list-rejected] [--digest]
//                   [--map FILE.svg] [--carve DIR] FILE
//   zorv-checkimage [--quiet] [--force] [--key PUBKEY] --extract N IMAGE OUTPUT
//   zorv-checkimage [--quiet] [--force] [--key PUBKEY] --unpack DIR IMAGE
//
// Exit status: 0 all ok (warnings allowed), 1 an image is corrupt (or, for
// --unpack, cannot be rebuilt), 2 a usage error or a file that cannot be
// read or written.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <string>

#include "checkimage/check_command.hpp"
#include "checkimage/extract.hpp"
#include "checkimage/scan_command.hpp"
#include "checkimage/sign_command.hpp"
#include "checkimage/unpack.hpp"
#include "cli/checkimage_args.hpp"
#include "io/progress.hpp"
#include "io/terminal.hpp"
#include "io/text_stream.hpp"

namespace {

constexpr int kTrouble = 2;
constexpr const char* kProgram = "zorv-checkimage";

int exitStatus(zorv::Verdict verdict) {
  switch (verdict) {
    case zorv::Verdict::Ok:
      return 0;
    case zorv::Verdict::Corrupt:
      return 1;
    case zorv::Verdict::Trouble:
      break;
  }
  return kTrouble;
}

// --key and --signature as --extract and --unpack take them.
zorv::SignatureSource signatureOf(const zorv::CheckImageRequest& r) {
  return {r.keys, r.signature.empty() ? nullptr : r.signature.c_str()};
}

// Each carved file holds a descriptor until the scan is over (it gets its
// name only then): room for as many as the system lets this process have.
void raiseOpenFileLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 &&
      files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &files);
  }
}

int run(const zorv::CheckImageRequest& r, const zorv::CheckStreams& io,
        zorv::ProgressObserver* progress) {
  using Mode = zorv::CheckImageRequest::Mode;
  switch (r.mode) {
    case Mode::Help:
      io.out.print(zorv::checkImageHelpFormat(), kProgram, kProgram, kProgram,
                   kProgram, kProgram, kProgram);
      return 0;
    case Mode::Version:
      io.out.print("%s (zorv-makeimage) %s\n", kProgram, ZORV_VERSION);
      return 0;
    case Mode::UsageError:
      if (!r.message.empty()) {
        io.err.print("%s: %s\n", kProgram, r.message.c_str());
      }
      io.err.print("Try '%s --help' for more information.\n", kProgram);
      return kTrouble;
    case Mode::Check:
      return exitStatus(zorv::checkImageFile(
          {r.operands[0].c_str(), r.format, r.quiet, r.keys,
           r.signature.empty() ? nullptr : r.signature.c_str(), r.digest,
           progress, r.expect},
          io));
    case Mode::Sign:
      return exitStatus(zorv::signImageFile(
          {r.operands[0].c_str(), r.secretKey.c_str(),
           r.signature.empty() ? nullptr : r.signature.c_str(),
           r.passphraseFile.empty() ? nullptr : r.passphraseFile.c_str(),
           r.force, r.quiet, [] { return zorv::askOnTerminal("Passphrase: "); },
           progress},
          io));
    case Mode::Scan: {
      zorv::ScanOptions options = r.scan;
      options.progress = progress;
      if (!r.carve.empty()) raiseOpenFileLimit();
      return exitStatus(zorv::scanImageFile(
          {r.operands[0].c_str(), options, r.format, r.digest,
           r.map.empty() ? nullptr : r.map.c_str(),
           r.carve.empty() ? nullptr : r.carve.c_str()},
          io));
    }
    case Mode::Extract:
      return exitStatus(zorv::extractImage({r.image,
                                            r.operands[0].c_str(),
                                            r.operands[1].c_str(),
                                            r.quiet,
                                            r.force,
                                            progress,
                                            signatureOf(r),
                                            r.expect,
                                            {}},
                                           io));
    case Mode::Unpack:
      return exitStatus(zorv::unpackImage({r.operands[0].c_str(),
                                           r.directory.c_str(),
                                           r.quiet,
                                           r.force,
                                           progress,
                                           signatureOf(r),
                                           r.expect,
                                           {}},
                                          io));
  }
  return kTrouble;
}

}  // namespace

int main(int argc, char** argv) {
  zorv::guardStandardDescriptors();
  // A file size limit is a failed write (EFBIG), which the run reports and
  // cleans up after, not the end of the process.
  (void)std::signal(SIGXFSZ, SIG_IGN);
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
  const zorv::CheckImageRequest request =
      zorv::parseCheckImageArguments(argc, argv, kProgram);
  // The progress line of a long run of any mode, on a terminal (or when
  // asked for), taken away before anything else is written.
  std::unique_ptr<zorv::TerminalProgress> progress =
      zorv::progressOnStandardError(request.progress);
  if (progress) {
    out.setBeforeWrite([&progress] { progress->finish(); });
    err.setBeforeWrite([&progress] { progress->finish(); });
  }
  int status = run(request, {out, err, kProgram}, progress.get());
  if (progress) progress->finish();
  if (const zorv::Status failed = zorv::closeStandardOutput(out)) {
    err.print("%s: cannot write standard output: %s\n", kProgram,
              failed->reason().c_str());
    status = kTrouble;
  }
  return status;
}
