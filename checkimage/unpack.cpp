#include "checkimage/unpack.hpp"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path without its trailing slashes: a name in the directory where the
// directory itself is.
std::string besideDirectory(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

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
  Verdict changed() {
    dir_.discard();
    io_.err.print("%s: '%s' changed while it was read\n", io_.program,
                  request_.imagePath);
    return Verdict::Trouble;
  }

  // Reads a pipe to its end into an unnamed scratch file, which then
  // stands in for it.
  Verdict spool();

  // Creates `name` in the directory and fills it through `fill`.
  Verdict writePart(const std::string& name, mode_t mode,
                    const std::function<Verdict(int)>& fill);
  // Bytes of the file: `count` of them from `offset`.
  struct Span {
    std::uint64_t offset;
    std::uint64_t count;
  };
  // Copies the bytes of `part` to `out`, each piece handed to `seen` first.
  // False from `seen` stops the copy as changed.
  Verdict copyOut(
      const Span& part, const std::string& name, int out,
      const std::function<bool(const std::uint8_t*, std::size_t)>& seen);

  const UnpackRequest& request_;
  const CheckStreams& io_;
  Descriptor image_;
  OutputDirectory dir_;
  std::vector<std::uint8_t> buffer_ =
      std::vector<std::uint8_t>(std::size_t{64} << 10);
};

Verdict Unpacker::spool() {
  ScratchFile scratch;  // read back, never named
  if (Status status = scratch.open(besideDirectory(request_.directory))) {
    return cannotUnpackInto(*status);
  }
  ProgressObserver* const progress = request_.progress;
  if (progress != nullptr) progress->nextPass();
  for (;;) {
    const Result<std::size_t> read =
        readSome(image_.get(), buffer_, scratch.size());
    if (!read) return cannotRead(read.error());
    if (read.value() == 0) break;
    if (progress != nullptr) progress->advance(read.value());
    if (Status status = scratch.write(buffer_.data(), read.value())) {
      return cannotUnpackInto(*status);
    }
  }
  if (lseek(scratch.fd(), 0, SEEK_SET) < 0) {
    return cannotUnpackInto(Error::fromErrno("seek"));
  }
  image_ = Descriptor(scratch.release());
  return Verdict::Ok;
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

Verdict Unpacker::copyOut(
    const Span& part, const std::string& name, int out,
    const std::function<bool(const std::uint8_t*, std::size_t)>& seen) {
  const std::uint64_t offset = part.offset;
  const std::uint64_t count = part.count;
  std::uint64_t done = 0;
  while (done < count) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer_.size(), count - done));
    const Result<std::size_t> read =
        readAt(image_.get(), {buffer_.data(), want}, offset + done);
    if (!read) return cannotRead(read.error());
    // The file is shorter than when it was checked.
    if (read.value() == 0) return changed();
    const std::size_t got = read.value();
    if (request_.progress != nullptr) request_.progress->advance(got);
    if (!seen(buffer_.data(), got)) return changed();
    if (Status status = writeAll(out, {buffer_.data(), got}, done)) {
      return cannotWrite(name, *status);
    }
    done += got;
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
  if (!canSeek(image_.get())) {
    if (Verdict v = spool(); v != Verdict::Ok) return v;
  }

  ChainLayout layout;
  if (request_.progress != nullptr) request_.progress->nextPass();
  if (Status status =
          readChainLayout(image_.get(), layout, request_.progress)) {
    return cannotRead(*status);
  }
  if (!layout.corrupt.empty()) {
    for (const Finding& f : layout.corrupt) io_.err.put(findingLine(f));
    if (!request_.force) {
      io_.err.print(
          "%s: '%s' is corrupt; nothing written (--force unpacks it "
          "anyway)\n",
          io_.program, request_.imagePath);
      return Verdict::Corrupt;
    }
  }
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
  for (std::size_t i = 0; i < layout.images.size(); ++i) {
    const ImageSummary& image = layout.images[i];
    if (!image.headerComplete) continue;
    const std::string& name = plan.contentsFiles[i];
    ImageChecksum32Stream checksum;
    const Verdict v = writePart(name, 0666, [&](int fd) {
      return copyOut({image.offset + IMAGE_HEADER_SIZE, image.contentsFound},
                     name, fd, [&](const std::uint8_t* data, std::size_t n) {
                       checksum.update(data, n);
                       return true;
                     });
    });
    if (v != Verdict::Ok) return v;
    if (checksum.finish() != image.contentsChecksum) return changed();
    written.push_back(
        {"image " + std::to_string(image.number), image.contentsFound, name});
  }
  // Still padding: every byte of a file its first, 0xFF or 0x00 (the
  // padding in the chain and that after it are each judged alone).
  int fill = -1;
  const auto stillPadding = [&](const std::uint8_t* data, std::size_t n) {
    if (fill < 0) fill = data[0];
    if (fill != 0x00 && fill != 0xFF) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (data[i] != fill) return false;
    }
    return true;
  };
  const bool split = plan.paddingFiles.size() > 1;
  for (const PaddingFile& padding : plan.paddingFiles) {
    fill = -1;
    const Verdict v = writePart(padding.name, 0666, [&](int fd) {
      return copyOut({padding.offset, padding.bytes}, padding.name, fd,
                     stillPadding);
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
