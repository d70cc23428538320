#include "checkimage/extract.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "chain/check_stream.hpp"
#include "io/descriptor.hpp"
#include "io/file_handle.hpp"
#include "io/output_file.hpp"
#include "io/read.hpp"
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
  // Walks the chain to image N, checking that image alone: the images
  // before it are found by their headers (their contents skipped where the
  // image file can be positioned).
  CheckResult walk(Extraction& extraction) {
    CheckOptions options;
    options.firstImage = request_.number;
    options.lastImage = request_.number;
    options.progress = request_.progress;
    if (options.progress != nullptr) options.progress->nextPass();
    // Image N's misses come to the extraction with its findings.
    ExpectationPass expected(request_.expect, &extraction);
    return checkChain(image_.get(),
                      request_.expect.any()
                          ? static_cast<ChainListener&>(expected)
                          : extraction,
                      options);
  }
  // Whether the check found a sound image N (or --force lets it through);
  // prints the refusal otherwise. `written` tells whether its bytes went
  // out already.
  Verdict judge(const Extraction& extraction, bool written);
  Verdict finish(std::uint64_t bytes);

  // The ways through, see the header.
  Verdict checkThenCopy();
  Verdict copyFromImage(const ImageSummary& found);
  Verdict spoolThenName(ScratchFile& scratch);
  Verdict throughScratchFile();
  Verdict deliver(ScratchFile& scratch, std::uint64_t bytes);
  Verdict straightThrough();

  // What failed in a copy: the read of `in` or the write of the output.
  struct CopyFailure {
    Status read;
    Status write;
  };
  // Copies `count` bytes from `in` to the output through `buffer`, a pass
  // of its own for the progress line; the checksum of what was copied goes
  // to `checksum`.
  CopyFailure copyToOutput(int in, std::uint64_t count,
                           ImageChecksum32Stream& checksum, bool& shortInput);

  const ExtractRequest& request_;
  const CheckStreams& io_;
  Descriptor image_;
  OutputFile output_;
  bool newName_ = false;  // OUTPUT names nothing yet
  std::vector<std::uint8_t> buffer_ =
      std::vector<std::uint8_t>(CHECK_READ_SIZE);
};

Verdict Extractor::judge(const Extraction& extraction, bool written) {
  if (!extraction.found()) {
    io_.err.print("%s: '%s' holds no image %u\n", io_.program,
                  request_.imagePath, request_.number);
    return Verdict::Trouble;
  }
  if (!extraction.corrupt()) return Verdict::Ok;
  for (const Finding& f : extraction.findings()) io_.err.put(findingLine(f));
  if (request_.force) return Verdict::Ok;
  if (written) {
    io_.err.print(
        "%s: image %u is corrupt; its contents were written to "
        "'%s' before that was known\n",
        io_.program, request_.number, request_.outputPath);
  } else {
    io_.err.print(
        "%s: image %u is corrupt; nothing written (--force "
        "extracts it anyway)\n",
        io_.program, request_.number);
  }
  return Verdict::Corrupt;
}

Extractor::CopyFailure Extractor::copyToOutput(int in, std::uint64_t count,
                                               ImageChecksum32Stream& checksum,
                                               bool& shortInput) {
  shortInput = false;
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
    if (!read) return {read.error(), {}};
    const std::size_t got = read.value();
    if (got == 0) {
      shortInput = true;
      return {};
    }
    checksum.update(buffer_.data(), got);
    if (progress != nullptr) progress->advance(got);
    if (Status status = output_.write(buffer_.data(), got)) {
      return {{}, status};
    }
    done += got;
  }
  return {};
}

Verdict Extractor::finish(std::uint64_t bytes) {
  // With the contents on standard output, by "-" or by a name of the same
  // file (/dev/stdout), the status line goes to the error stream.
  const bool contentsOnOut =
      output_.isStandardOutput() ||
      isSameOpenFile(output_.fd(), fileno(io_.out.file()));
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

// The image file can be read twice: check, then copy the contents.
Verdict Extractor::checkThenCopy() {
  Extraction extraction(request_.number, nullptr);
  const CheckResult result = walk(extraction);
  if (result.error) return cannotRead(*result.error);
  if (Verdict v = judge(extraction, false); v != Verdict::Ok) return v;
  return copyFromImage(extraction.summary());
}

// The second read: image N's contents from the image file into the output,
// checksummed again on the way.
Verdict Extractor::copyFromImage(const ImageSummary& found) {
  const int in = image_.get();
  if (lseek(in, static_cast<off_t>(found.offset + IMAGE_HEADER_SIZE),
            SEEK_SET) < 0) {
    return cannotRead(Error::fromErrno("seek"));
  }
  if (Verdict v = openOutput(); v != Verdict::Ok) return v;
  ImageChecksum32Stream checksum;
  bool shortInput = false;
  const CopyFailure failed =
      copyToOutput(in, found.contentsFound, checksum, shortInput);
  if (failed.read) {
    output_.discard();
    return cannotRead(*failed.read);
  }
  if (failed.write) return cannotWrite(*failed.write);
  // The file changed between the check and the copy.
  if (shortInput || checksum.finish() != found.contentsChecksum) {
    output_.discard();
    io_.err.print("%s: '%s' changed while it was read\n", io_.program,
                  request_.imagePath);
    return Verdict::Trouble;
  }
  return finish(found.contentsFound);
}

// The image file can be read twice, and OUTPUT names nothing yet: the
// contents go into an unnamed file beside it as the check reads them, and
// that file takes the name once the verdict is in. The image is read once,
// and the bytes written are the bytes checked.
Verdict Extractor::spoolThenName(ScratchFile& scratch) {
  bool spooled = true;
  Extraction extraction(request_.number,
                        [&](const std::uint8_t* data, std::size_t size) {
                          // A scratch file that cannot take the bytes is
                          // given up: the contents are read again after
                          // the verdict, as they would be without it.
                          if (spooled && scratch.write(data, size)) {
                            spooled = false;
                          }
                          return Status{};
                        });
  const CheckResult result = walk(extraction);
  if (result.error) return cannotRead(*result.error);
  if (Verdict v = judge(extraction, false); v != Verdict::Ok) return v;
  if (!spooled) {
    // The space the scratch file holds goes back before the output needs it.
    scratch.close();
    return copyFromImage(extraction.summary());
  }
  return deliver(scratch, extraction.summary().contentsFound);
}

// A pipe into a file: the contents wait in an unnamed scratch file next to
// the output until the verdict is in.
Verdict Extractor::throughScratchFile() {
  ScratchFile scratch;
  if (Status status = scratch.open(request_.outputPath)) {
    return troubleLine(io_, "cannot write", request_.outputPath,
                       status->reason());
  }
  Extraction extraction(request_.number,
                        [&](const std::uint8_t* data, std::size_t size) {
                          return scratch.write(data, size);
                        });
  const CheckResult result = walk(extraction);
  if (result.error) return cannotRead(*result.error);
  if (extraction.writeError()) return cannotWrite(*extraction.writeError());
  if (Verdict v = judge(extraction, false); v != Verdict::Ok) return v;
  return deliver(scratch, extraction.summary().contentsFound);
}

// The checked contents, whole in `scratch`, become the output: the scratch
// file itself under a name not taken yet, else a copy into what the name
// stands for.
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
  ImageChecksum32Stream checksum;
  bool shortInput = false;
  // The scratch file is the output's own: a failed read of it is a failed
  // write of the output too.
  const CopyFailure failed =
      copyToOutput(scratch.fd(), bytes, checksum, shortInput);
  if (failed.read) return cannotWrite(*failed.read);
  if (failed.write) return cannotWrite(*failed.write);
  if (shortInput) return cannotWrite(Error::system("read", EIO));
  return finish(bytes);
}

// A pipe into standard output, a FIFO or a device: the bytes go out as they
// are read, and the verdict follows.
Verdict Extractor::straightThrough() {
  if (Verdict v = openOutput(); v != Verdict::Ok) return v;
  Extraction extraction(request_.number,
                        [this](const std::uint8_t* data, std::size_t size) {
                          return output_.write(data, size);
                        });
  const CheckResult result = walk(extraction);
  if (result.error) {
    output_.discard();
    return cannotRead(*result.error);
  }
  if (extraction.writeError()) return cannotWrite(*extraction.writeError());
  if (Verdict v = judge(extraction, output_.written() != 0); v != Verdict::Ok) {
    output_.discard();
    return v;
  }
  return finish(extraction.summary().contentsFound);
}

Verdict Extractor::run() {
  Result<Descriptor> opened = openForReading(request_.imagePath);
  if (!opened) {
    return troubleLine(io_, "cannot open", request_.imagePath,
                       opened.error().reason());
  }
  image_ = std::move(opened.value());
  const bool toStandardOutput = std::strcmp(request_.outputPath, "-") == 0;
  // "-" is the image too when the shell opened standard output on it.
  if (toStandardOutput ? isSameOpenFile(image_.get(), fileno(io_.out.file()))
                       : isSameFile(image_.get(), request_.outputPath)) {
    io_.err.print("%s: '%s' is the same file as '%s'\n", io_.program,
                  request_.outputPath, request_.imagePath);
    return Verdict::Trouble;
  }
  struct stat st {};
  const bool named = !toStandardOutput && stat(request_.outputPath, &st) == 0;
  newName_ = !toStandardOutput && !named && errno == ENOENT;
  if (canSeek(image_.get())) {
    ScratchFile scratch;
    if (newName_ && !scratch.openUnnamed(request_.outputPath)) {
      return spoolThenName(scratch);
    }
    return checkThenCopy();
  }
  // A regular file, or a name not taken yet, can wait for the verdict.
  const bool fileOutput = newName_ || (named && S_ISREG(st.st_mode));
  return fileOutput ? throughScratchFile() : straightThrough();
}

}  // namespace

Verdict extractImage(const ExtractRequest& request, const CheckStreams& io) {
  return Extractor(request, io).run();
}

}  // namespace zorv
