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
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/makeimage_args.hpp"
#include "io/progress.hpp"
#include "io/text_stream.hpp"
#include "makeimage/makeimage.hpp"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 255;

// What a run did: its verdict, and whether it was a dump, whose report is
// the whole product of the run.
struct Outcome {
  zorv::Verdict verdict;
  bool dump = false;
};

Outcome run(const zorv::MakeImageRequest& request, zorv::TextStream& out,
            zorv::TextStream& err, zorv::ProgressObserver* progress) {
  using Mode = zorv::MakeImageRequest::Mode;
  const std::vector<std::string>& files = request.files;
  switch (request.mode) {
    case Mode::Usage:
      err.put(request.message);
      err.put(zorv::usageText());
      return {zorv::Verdict::Trouble};
    case Mode::Create:
      return {zorv::makeImageFile(files[0].c_str(),
                                  zorv::imageOutputName(files[0]),
                                  request.settings, {out, err, progress})};
    case Mode::Combine:
      return {zorv::makeImageCombine({files.begin(), files.end() - 1},
                                     files.back(), {out, err, progress})};
    case Mode::Dump:
      return {zorv::makeImageHeaderDump(files[0].c_str(), {out, err}), true};
  }
  return {zorv::Verdict::Trouble};
}

}  // namespace

int main(int argc, char** argv) {
  zorv::guardStandardDescriptors();
  zorv::TextStream out(stdout);
  zorv::TextStream err(stderr);
  // Whatever needs memory that is not there (a name, a list of inputs), the
  // run ends the way an unallocated copy buffer ends it. Ending here, inside
  // the allocation, needs no memory for an exception and its unwinding.
  std::set_new_handler([] {
    static const char message[] = "Error: malloc()\n";
    [[maybe_unused]] const ssize_t n =
        write(STDERR_FILENO, message, sizeof message - 1);
    _exit(kFailure);
  });
  // The progress line of a long create or combine, on standard error when
  // it is a terminal only; taken away before anything else is written, to
  // either stream.
  std::unique_ptr<zorv::TerminalProgress> progress =
      zorv::progressOnStandardError(false);
  if (progress) {
    out.setBeforeWrite([&progress] { progress->finish(); });
    err.setBeforeWrite([&progress] { progress->finish(); });
  }
  const Outcome outcome = run(
      zorv::parseMakeImageArguments({argv + (argc > 0 ? 1 : 0), argv + argc}),
      out, err, progress.get());
  if (progress) progress->finish();
  const bool ok = outcome.verdict == zorv::Verdict::Ok;
  if (outcome.dump && !ok) {
    // A report cut short by a failed write says why before the dump's own
    // line.
    if (!out.ok()) {
      err.print("Error writing standard output: %s\n",
                out.error()->reason().c_str());
    }
    err.put("Error dumping header\n");
    return kFailure;
  }
  // Standard output is flushed and closed first: the dump report is the
  // whole product of dump mode, and the progress lines of the other modes
  // are read by scripts, so a write that failed there fails the run.
  if (const zorv::Status failed = zorv::closeStandardOutput(out)) {
    err.print("Error writing standard output: %s\n", failed->reason().c_str());
    if (outcome.dump) err.put("Error dumping header\n");
    return kFailure;
  }
  return ok ? kSuccess : kFailure;
}
