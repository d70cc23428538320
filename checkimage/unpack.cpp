#include "checkimage/unpack.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "chain/chain_layout.hpp"
#include "chain/check_stream.hpp"
#include "checkimage/signature_guard.hpp"
#include "io/descriptor.hpp"
#include "io/file_handle.hpp"
#include "io/output_directory.hpp"
#include "io/output_file.hpp"
#include "io/read.hpp"
#include "rebuild/rebuild_plan.hpp"
#include "rebuild/rebuild_script.hpp"
#include "report/text_report.hpp"

namespace zorv {
namespace {

// The last component of a path, its trailing slashes cut.
std::string fileNameOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "a/b/" has become "a/b" by now and gives "b". The path "/" keeps its slash and gives an empty
  // name.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path without its trailing slashes: a name in the directory where the
// directory itself is.
std::string besideDirectory(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // A suffix added to "out/" would name a file inside the directory, one added to "out" a file
  // next to it.
  return path;
}

// What the one read of the file hands on: its layout, and the contents
// of every image, one after the other, into the scratch file.
class ContentsSpool : public LayoutRecorder {
 public:
  explicit ContentsSpool(ScratchFile& scratch) : scratch_(scratch) {}

  void contents(unsigned /*image*/, const std::uint8_t* data,
                std::size_t size) override {
    if (!writeError_) writeError_ = scratch_.write(data, size);
  }
  const Status& writeError() const { return writeError_; }

 private:
  ScratchFile& scratch_;
  Status writeError_;
};

class Unpacker {
 public:
  Unpacker(const UnpackRequest& request, const CheckStreams& io)
      : request_(request), io_(io) {}

  Verdict run();

 private:
  Verdict cannotRead(const Error& error) {
    dir_.discard();
    return troubleLine(io_, "cannot read", request_.imagePath, error.reason());
  }
  Verdict cannotWrite(const std::string& name, const Error& error) {
    dir_.discard();
    return troubleLine(io_, "cannot write", dir_.pathOf(name).c_str(),
                       error.reason());
  }
  Verdict cannotUnpackInto(const Error& error) {
    return troubleLine(io_, "cannot unpack into", request_.directory,
                       error.reason());
  }

  // The one read of the file: its check, the contents into `scratch`,
  // every image to the expectations, every byte to the signature check;
  // the layout goes to `layout`.
  Verdict readOnce(ScratchFile& scratch, ChainLayout& layout);
  // Whether the file may be unpacked: its signature, then its images and
  // what is expected of them.
  Verdict judge(const ChainLayout& layout);

  // Creates `name` in the directory and fills it through `fill`.
  Verdict writePart(const std::string& name, mode_t mode,
                    const std::function<Verdict(int)>& fill);
  // Bytes of the scratch file: `count` of them from `offset`.
  struct Span {
    std::uint64_t offset;
    std::uint64_t count;
  };
  // Copies the bytes of `part` in the scratch file to `out`.
  Verdict copyOut(int scratch, const Span& part, const std::string& name,
                  int out);
  // Writes `count` bytes of `fill` to `out`.
  Verdict fillOut(std::uint8_t fill, std::uint64_t count,
                  const std::string& name, int out);

  const UnpackRequest& request_;
  const CheckStreams& io_;
  Descriptor image_;
  SignatureGuard guard_;
  ExpectationPass expected_{request_.expect};
  OutputDirectory dir_;
  // Shared by spool and copyOut, which never run at the same time.
  std::vector<std::uint8_t> buffer_ =
      std::vector<std::uint8_t>(std::size_t{64} << 10);
};

Verdict Unpacker::readOnce(ScratchFile& scratch, ChainLayout& layout) {
  ContentsSpool spool(scratch);
  ChainTee held(spool, expected_);
  CheckOptions options;
  options.progress = request_.progress;
  if (options.progress != nullptr) options.progress->nextPass();
  const CheckResult result =
      checkChain(image_.get(), guard_.listener(held), options);
  if (result.error) return cannotRead(*result.error);
  if (result.noHeader) return noImageHeaderLine(io_, request_.imagePath);
  if (spool.writeError()) return cannotUnpackInto(*spool.writeError());
  layout = spool.layout();
  return Verdict::Ok;
}

Verdict Unpacker::judge(const ChainLayout& layout) {
  if (Verdict v = guard_.verdict(request_.imagePath, request_.force, io_);
      v != Verdict::Ok) {
    return v;
  }
  // The misses of each image are told among its findings.
  std::vector<Finding> refused = layout.corrupt;
  refused.insert(refused.end(), expected_.misses().begin(),
                 expected_.misses().end());
  std::stable_sort(
      refused.begin(), refused.end(),
      [](const Finding& a, const Finding& b) { return a.image < b.image; });
  if (refused.empty()) return Verdict::Ok;
  for (const Finding& f : refused) io_.err.put(findingLine(f));
  if (request_.force) return Verdict::Ok;
  io_.err.print(
      "%s: '%s' is corrupt; nothing written (--force unpacks it "
      "anyway)\n",
      io_.program, request_.imagePath);
  return Verdict::Corrupt;
}

Verdict Unpacker::writePart(const std::string& name, mode_t mode,
                            const std::function<Verdict(int)>& fill) {
  int fd = -1;
  if (Status status = dir_.create(name, mode, fd)) {
    return cannotWrite(name, *status);
  }
  Verdict verdict = fill(fd);
  const bool closed = ::close(fd) == 0;
  if (verdict == Verdict::Ok && !closed) {
    return cannotWrite(name, Error::fromErrno("close"));
  }
  return verdict;
}

Verdict Unpacker::copyOut(int scratch, const Span& part,
                          const std::string& name, int out) {
  const std::uint64_t offset = part.offset;
  const std::uint64_t count = part.count;
  std::uint64_t done = 0;
  while (done < count) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer_.size(), count - done));
    // The scratch file holds the part's bytes: a failed read of it is a
    // failed write of the part.
    const Result<std::size_t> read =
        readAt(scratch, {buffer_.data(), want}, offset + done);
    if (!read) return cannotWrite(name, read.error());
    const std::size_t got = read.value();
    if (got == 0) return cannotWrite(name, Error::system("read", EIO));
    if (request_.progress != nullptr) request_.progress->advance(got);
    if (Status status = writeAll(out, {buffer_.data(), got}, done)) {
      return cannotWrite(name, *status);
    }
    done += got;
  }
  return Verdict::Ok;
}

Verdict Unpacker::fillOut(std::uint8_t fill, std::uint64_t count,
                          const std::string& name, int out) {
  std::fill(buffer_.begin(), buffer_.end(), fill);
  std::uint64_t done = 0;
  while (done < count) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer_.size(), count - done));
    if (request_.progress != nullptr) request_.progress->advance(n);
    if (Status status = writeAll(out, {buffer_.data(), n}, done)) {
      return cannotWrite(name, *status);
    }
    done += n;
  }
  return Verdict::Ok;
}

Verdict Unpacker::run() {
  Result<Descriptor> opened = openForReading(request_.imagePath);
  if (!opened) {
    return troubleLine(io_, "cannot open", request_.imagePath,
                       opened.error().reason());
  }
  image_ = std::move(opened.value());
  // A directory that cannot take the parts is refused before the file is
  // read.
  if (Status status = OutputDirectory::check(request_.directory)) {
    return cannotUnpackInto(*status);
  }
  if (Verdict v = guard_.load(request_.signature, request_.imagePath,
                              image_.get(), io_);
      v != Verdict::Ok) {
    return v;
  }
  // The contents wait beside the directory until the verdict is in.
  ScratchFile scratch;  // read back, never named
  if (Status status = scratch.open(besideDirectory(request_.directory))) {
    return cannotUnpackInto(*status);
  }
  ChainLayout layout;
  if (Verdict v = readOnce(scratch, layout); v != Verdict::Ok) return v;
  if (request_.afterRead) request_.afterRead();
  if (Verdict v = judge(layout); v != Verdict::Ok) return v;
  const RebuildPlan plan = planRebuild(layout, fileNameOf(request_.imagePath));
  const bool rebuildable = plan.problems.empty() && layout.corrupt.empty();

  if (Status status = dir_.open(request_.directory)) {
    return cannotUnpackInto(*status);
  }
  // What was written is told once all of it is.
  struct Part {
    std::string label;  // "image 2", "padding", ...
    std::uint64_t bytes;
    std::string name;
  };
  std::vector<Part> written;
  if (ProgressObserver* const progress = request_.progress) {
    // The parts are read again: the images' contents and the padding.
    std::uint64_t parts = 0;
    for (const ImageSummary& image : layout.images) {
      if (image.headerComplete) parts += image.contentsFound;
    }
    for (const PaddingFile& padding : plan.paddingFiles) {
      parts += padding.bytes;
    }
    progress->nextPass();
    progress->total(parts);
  }
  // The contents of the images lie one after the other in the scratch
  // file.
  std::uint64_t spooled = 0;
  for (std::size_t i = 0; i < layout.images.size(); ++i) {
    const ImageSummary& image = layout.images[i];
    if (!image.headerComplete) continue;
    const std::string& name = plan.contentsFiles[i];
    const Verdict v = writePart(name, 0666, [&](int fd) {
      return copyOut(scratch.fd(), {spooled, image.contentsFound}, name, fd);
    });
    if (v != Verdict::Ok) return v;
    spooled += image.contentsFound;
    written.push_back(
        {"image " + std::to_string(image.number), image.contentsFound, name});
  }
  // Padding is one byte over and over, 0xFF or 0x00, as the check saw it:
  // the padding the remaining lengths count and that after it each have
  // their own.
  const bool split = plan.paddingFiles.size() > 1;
  for (const PaddingFile& padding : plan.paddingFiles) {
    const bool erased =
        !split || padding.counted ? layout.erased : layout.afterErased;
    const std::uint8_t fill = erased ? 0xFF : 0x00;
    const Verdict v = writePart(padding.name, 0666, [&](int fd) {
      return fillOut(fill, padding.bytes, padding.name, fd);
    });
    if (v != Verdict::Ok) return v;
    const char* label = !split            ? "padding"
                        : padding.counted ? "padding in the chain"
                                          : "padding after the chain";
    written.push_back({label, padding.bytes, padding.name});
  }
  if (rebuildable) {
    const std::string script = rebuildScript(plan);
    const Verdict v = writePart(plan.script, 0777, [&](int fd) {
      if (Status status =
              writeAll(fd,
                       {reinterpret_cast<const std::uint8_t*>(script.data()),
                        script.size()},
                       0)) {
        return cannotWrite(plan.script, *status);
      }
      return Verdict::Ok;
    });
    if (v != Verdict::Ok) return v;
  }
  // The lines go out before the files are kept: a run that cannot tell
  // what it wrote (standard output full or closed) leaves nothing, and
  // the program entry names the failed write.
  if (!request_.quiet) {
    for (const Part& part : written) {
      io_.out.print("%s: %llu bytes written to '%s'\n", part.label.c_str(),
                    static_cast<unsigned long long>(part.bytes),
                    dir_.pathOf(part.name).c_str());
    }
    if (rebuildable) {
      io_.out.print("'%s' rebuilds '%s'\n", dir_.pathOf(plan.script).c_str(),
                    dir_.pathOf(plan.output).c_str());
    }
    if (io_.out.flush()) {
      dir_.discard();
      return Verdict::Trouble;
    }
  }
  if (Status status = dir_.keep()) return cannotUnpackInto(*status);
  if (rebuildable) return Verdict::Ok;
  for (const Finding& p : plan.problems) {
    io_.err.put(findingLine(p, "not rebuildable"));
  }
  io_.err.print(
      "%s: no %s written: zorv-makeimage cannot make what is named above\n",
      io_.program, plan.script.c_str());
  return Verdict::Corrupt;
}

}  // namespace

Verdict unpackImage(const UnpackRequest& request, const CheckStreams& io) {
  return Unpacker(request, io).run();
}

}  // namespace zorv
