#include "checkimage/extract.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chain/check_stream.hpp"
#include "checkimage/signature_guard.hpp"
#include "io/descriptor.hpp"
#include "io/file_handle.hpp"
#include "io/output_file.hpp"
#include "io/read.hpp"
#include "io/standard_output.hpp"
#include "report/text_report.hpp"

namespace zorv {
namespace {

// Where the contents of the image go while the check reads them.
using ContentsSink = std::function<Status(const std::uint8_t*, std::size_t)>;

// Collects what the check learns about one image and hands its contents on.
class Extraction : public ChainListener {
 public:
  Extraction(unsigned number, ContentsSink sink)
      : number_(number), sink_(std::move(sink)) {}

  void image(const ImageSummary& image,
             const std::vector<Finding>& findings) override {
    if (image.number != number_) return;
    found_ = image.headerComplete;
    summary_ = image;
    findings_ = findings;
  }
  void contents(unsigned image, const std::uint8_t* data,
                std::size_t size) override {
    if (image != number_ || !sink_ || writeError_) return;
    writeError_ = sink_(data, size);
  }

  bool found() const { return found_; }
  const ImageSummary& summary() const { return summary_; }
  const std::vector<Finding>& findings() const { return findings_; }
  bool corrupt() const { return anyCorrupt(findings_); }
  const Status& writeError() const { return writeError_; }

 private:
  unsigned number_;
  ContentsSink sink_;
  bool found_ = false;
  ImageSummary summary_;
  std::vector<Finding> findings_;
  Status writeError_;
};

// Where the contents wait for an output that cannot take them unnamed and
// is no regular file (standard output, a FIFO, a device): in $TMPDIR, else
// /tmp. (The name after the directory is never made.)
std::string nearTemporaryDirectory() { return inTemporaryDirectory("-"); }

class Extractor {
 public:
  Extractor(const ExtractRequest& request, const CheckStreams& io)
      : request_(request), io_(io) {}

  Verdict run();

 private:
  Verdict cannotRead(const Error& error) {
    return troubleLine(io_, "cannot read", request_.imagePath, error.reason());
  }
  Verdict cannotWrite(const Error& error) {
    output_.discard();
    return troubleLine(io_, "cannot write", request_.outputPath,
                       error.reason());
  }
  Verdict openOutput() {
    if (Status status = output_.open(request_.outputPath)) {
      return troubleLine(io_, "cannot open", request_.outputPath,
                         status->reason());
    }
    return Verdict::Ok;
  }
  // Where the contents wait for the verdict: an unnamed file that takes
  // OUTPUT's name, when it names nothing yet, else a scratch file beside
  // OUTPUT (a regular file) or in the temporary directory.
  Status openScratch(ScratchFile& scratch, bool regularOutput);
  // Walks the chain to image N, checking that image alone: the images
  // before it are found by their headers (their contents skipped where the
  // image file can be positioned and no signature needs them).
  CheckResult walk(ChainListener& listener) {
    CheckOptions options;
    options.firstImage = request_.number;
    options.lastImage = request_.number;
    options.progress = request_.progress;
    guard_.adjust(options);
    if (options.progress != nullptr) options.progress->nextPass();
    return checkChain(image_.get(), listener, options);
  }
  // Whether the check found a sound image N (or --force lets it through);
  // prints the refusal otherwise.
  Verdict judge(const Extraction& extraction);
  // The checked contents, whole in `scratch`, become the output.
  Verdict deliver(ScratchFile& scratch, std::uint64_t bytes);
  Verdict finish(std::uint64_t bytes);

  // Copies `count` bytes of the scratch file `in` to the output through
  // `buffer`, a pass of its own for the progress line. A failed read of
  // the scratch file is a failed write of the output, whose bytes it
  // holds.
  Status copyToOutput(int in, std::uint64_t count);

  const ExtractRequest& request_;
  const CheckStreams& io_;
  Descriptor image_;
  OutputFile output_;
  bool newName_ = false;  // OUTPUT names nothing yet
  SignatureGuard guard_;
  std::vector<std::uint8_t> buffer_ =
      std::vector<std::uint8_t>(CHECK_READ_SIZE);
};

Verdict Extractor::judge(const Extraction& extraction) {
  if (!extraction.found()) {
    io_.err.print("%s: '%s' holds no image %u\n", io_.program,
                  request_.imagePath, request_.number);
    return Verdict::Trouble;
  }
  if (!extraction.corrupt()) return Verdict::Ok;
  for (const Finding& f : extraction.findings()) io_.err.put(findingLine(f));
  if (request_.force) return Verdict::Ok;
  io_.err.print(
      "%s: image %u is corrupt; nothing written (--force "
      "extracts it anyway)\n",
      io_.program, request_.number);
  return Verdict::Corrupt;
}

Status Extractor::copyToOutput(int in, std::uint64_t count) {
  ProgressObserver* const progress = request_.progress;
  if (progress != nullptr) {
    progress->nextPass();
    progress->total(count);
  }
  std::uint64_t done = 0;
  while (done < count) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer_.size(), count - done));
    const Result<std::size_t> read = readSome(in, {buffer_.data(), want}, done);
    if (!read) return read.error();
    const std::size_t got = read.value();
    if (got == 0) return Error::system("read", EIO);
    if (progress != nullptr) progress->advance(got);
    if (Status status = output_.write(buffer_.data(), got)) return status;
    done += got;
  }
  return {};
}

Verdict Extractor::finish(std::uint64_t bytes) {
  // With the contents on standard output, by "-" or by another name of it
  // (/dev/stdout), the status line goes to the error stream.
  const bool contentsOnOut = output_.isStandardOutput();
  // The output is whole before the line says so: a failed close is never
  // preceded by it.
  if (Status status = output_.close()) return cannotWrite(*status);
  if (!request_.quiet) {
    TextStream& status = contentsOnOut ? io_.err : io_.out;
    status.print("image %u: %llu bytes written to '%s'\n", request_.number,
                 static_cast<unsigned long long>(bytes), request_.outputPath);
    // A run that cannot tell what it wrote (standard output full or
    // closed) takes back a file it made; the program entry names the
    // failed write.
    if (!contentsOnOut && io_.out.flush()) {
      output_.discard();
      return Verdict::Trouble;
    }
  }
  output_.keep();
  return Verdict::Ok;
}

Status Extractor::openScratch(ScratchFile& scratch, bool regularOutput) {
  if (newName_) {
    if (!scratch.openUnnamed(request_.outputPath)) return {};
    return scratch.open(request_.outputPath);
  }
  // Beside a file whose directory takes none (/proc/self/fd/N and the like,
  // under /proc), the temporary directory.
  if (regularOutput && !scratch.open(request_.outputPath)) return {};
  return scratch.open(nearTemporaryDirectory());
}

// The scratch file itself under a name not taken yet, else a copy into
// what the name stands for.
Verdict Extractor::deliver(ScratchFile& scratch, std::uint64_t bytes) {
  if (scratch.linkable() && newName_ &&
      !output_.name(scratch.fd(), request_.outputPath, bytes)) {
    scratch.release();  // the output's now
    return finish(bytes);
  }
  // The name was taken meanwhile (a link to nothing counts too), or cannot
  // be given: the output is opened as always, and the bytes copied.
  if (lseek(scratch.fd(), 0, SEEK_SET) < 0) {
    return cannotWrite(Error::fromErrno("seek"));
  }
  if (Verdict v = openOutput(); v != Verdict::Ok) return v;
  if (Status failed = copyToOutput(scratch.fd(), bytes)) {
    return cannotWrite(*failed);
  }
  return finish(bytes);
}

Verdict Extractor::run() {
  Result<Descriptor> opened = openForReading(request_.imagePath);
  if (!opened) {
    return troubleLine(io_, "cannot open", request_.imagePath,
                       opened.error().reason());
  }
  image_ = std::move(opened.value());
  // OUTPUT is standard output by "-" or under another name (/dev/stdout,
  // the file the shell redirected it into): written as "-" is.
  const bool toStandardOutput = std::strcmp(request_.outputPath, "-") == 0 ||
                                namesStandardOutput(request_.outputPath);
  // Standard output is the image too when the shell opened it on it.
  if (toStandardOutput ? isSameOpenFile(image_.get(), fileno(io_.out.file()))
                       : isSameFile(image_.get(), request_.outputPath)) {
    io_.err.print("%s: '%s' is the same file as '%s'\n", io_.program,
                  request_.outputPath, request_.imagePath);
    return Verdict::Trouble;
  }
  struct stat st {};
  const bool named = !toStandardOutput && stat(request_.outputPath, &st) == 0;
  newName_ = !toStandardOutput && !named && errno == ENOENT;
  if (Verdict v = guard_.load(request_.signature, request_.imagePath,
                              image_.get(), io_);
      v != Verdict::Ok) {
    return v;
  }
  ScratchFile scratch;
  if (Status status = openScratch(scratch, named && S_ISREG(st.st_mode))) {
    return troubleLine(io_, "cannot open", request_.outputPath,
                       status->reason());
  }
  // The one read: the check of image N, its contents into the scratch
  // file, and every byte to the signature check.
  Extraction extraction(request_.number,
                        [&](const std::uint8_t* data, std::size_t size) {
                          return scratch.write(data, size);
                        });
  // Image N's misses come to the extraction with its findings.
  ExpectationPass expected(request_.expect, &extraction);
  const CheckResult result = walk(guard_.listener(
      request_.expect.any() ? static_cast<ChainListener&>(expected)
                            : extraction));
  if (result.error) return cannotRead(*result.error);
  if (result.noHeader) return noImageHeaderLine(io_, request_.imagePath);
  if (extraction.writeError()) return cannotWrite(*extraction.writeError());
  if (Status status = guard_.readRest(image_.get(), request_.progress)) {
    return cannotRead(*status);
  }
  if (request_.afterRead) request_.afterRead();
  if (Verdict v = guard_.verdict(request_.imagePath, request_.force, io_);
      v != Verdict::Ok) {
    return v;
  }
  if (Verdict v = judge(extraction); v != Verdict::Ok) return v;
  return deliver(scratch, extraction.summary().contentsFound);
}

}  // namespace

Verdict extractImage(const ExtractRequest& request, const CheckStreams& io) {
  return Extractor(request, io).run();
}

}  // namespace zorv
