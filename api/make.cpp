// zorv-makeimage's modes for the C interface: create, combine and dump
// over its inputs and outputs. An image or a chain for a write callback is
// made in an unnamed temporary file, whose headers the mode goes back to,
// and handed over once whole.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/handles.hpp"
#include "api/run.hpp"
#include "api/streams.hpp"
#include "cli/makeimage_args.hpp"
#include "io/descriptor.hpp"
#include "io/file_handle.hpp"
#include "io/output_file.hpp"
#include "makeimage/makeimage.hpp"

namespace zorv::api {
namespace {

// Opens into `scratch` an unnamed file in $TMPDIR (else /tmp), for
// reading and writing: where an output for a write callback is made.
zorv_status openScratch(Descriptor& scratch, zorv_error** error) {
  int fd = -1;
  bool linkable = false;
  if (const Status failed =
          openScratchFile(inTemporaryDirectory("-"), fd, linkable)) {
    return fail(error, ZORV_TROUBLE,
                "cannot make a temporary file: " + failed->reason(), &*failed);
  }
  // From here the Descriptor owns fd. The file has no name, so it disappears when the last
  // descriptor on it is closed, also on an early return.
  scratch = Descriptor(fd);
  return ZORV_OK;
}

// Gives an unnamed file a name for a mode that takes only paths: descriptor 9 becomes
// /proc/self/fd/9. It works on Linux while that descriptor is open, and opening a regular file
// this way yields a position of its own.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The streams of a mode: its report to `report` (or nowhere), its
// messages kept for the error.
class MakeRun {
 public:
  explicit MakeRun(zorv_output* report) {
    if (report != nullptr) output_.emplace(*report);
  }
  // The report's output could not be opened.
  const Error* unopened() const {
    // NULL both when there is no report and when it opened. To be asked before streams(), which
    // dereferences the report's stream.
    return output_ && output_->file == nullptr ? &output_->failure : nullptr;
  }
  MakeStreams streams() {
    return {output_ ? *output_->stream : discarded_.stream(), errors_.stream(),
            nullptr};
  }
  // The mode's verdict as the caller's status; `handOver` runs once the
  // mode succeeded, before the report is closed.
  template <typename HandOver>
  zorv_status finish(Verdict verdict, zorv_error** error, HandOver handOver) {
    // A failed mode ends here, before handOver, so a write callback gets no part of an image or
    // chain the mode gave up on.
    if (verdict != Verdict::Ok) {
      return fail(error, ZORV_TROUBLE, messageOf(errors_.text(), kMakeProgram));
    }
    if (Status failed = handOver()) {
      return fail(error, ZORV_TROUBLE,
                  "cannot write the output: " + failed->reason(), &*failed);
    }
    // The close is checked too: a report that fails there makes the call ZORV_TROUBLE although the
    // output has already been handed over.
    if (output_) {
      if (Status failed = output_->close()) {
        return fail(error, ZORV_TROUBLE,
                    "cannot write the report: " + failed->reason(), &*failed);
      }
    }
    clear(error);
    return ZORV_OK;
  }

 private:
  std::optional<OutputStream> output_;
  MemoryText discarded_;
  MemoryText errors_;
};

zorv_status reportUnopened(const Error& failure, zorv_error** error) {
  return fail(error, ZORV_TROUBLE,
              "cannot write the report: " + failure.reason(), &failure);
}

zorv_status create(const zorv_input& source, const CreateSettings& settings,
                   zorv_output* image, MakeRun& run, zorv_error** error) {
  // Without an image output the name is made from source.path, which only a Path input has.
  if (image == nullptr && source.kind != zorv_input::Kind::Path) {
    return usage(error,
                 "zorv_create: no image output for a source without a path");
  }
  if (const Error* failed = run.unopened())
    return reportUnopened(*failed, error);
  InputSource input;
  // A path is left for the opener below to open. input then stays unopened, and its
  // readerFailure() is 0.
  if (source.kind != zorv_input::Kind::Path) {
    if (Status failed = input.open(source)) {
      return fail(error, ZORV_TROUBLE,
                  "Unable to open input file \"" + source.name + "\"",
                  &*failed);
    }
  }
  Descriptor scratch;
  std::string outputName;
  // Three places for the image: a name derived from the source, the caller's path, or a scratch
  // file for a callback. Only the last sets scratch, which the opener and the hand-over both test.
  if (image == nullptr) {
    outputName = imageOutputName(source.path);
  } else if (image->write == nullptr) {
    outputName = image->path;
  } else {
    if (const zorv_status made = openScratch(scratch, error); made != ZORV_OK) {
      return made;
    }
    outputName = "-";
  }
  // The source's open, then the output's: each from what the caller gave.
  int opens = 0;
  // Relies on makeImageFile opening its source first and its output after it. With a memory source
  // and a write callback, call one finds opens at 0 and gets input.fd(), call two finds 1 and gets
  // scratch. A further call would also count as the output.
  const FileOpener opener = [&](const char* path, const char* mode) {
    const bool isSource = opens++ == 0;
    if (isSource && source.kind == zorv_input::Kind::Path) {
      return FileHandle::open(path, mode);
    }
    const int fd = isSource ? input.fd() : scratch.get();
    if (fd < 0) return FileHandle::open(path, mode);
    // The FileHandle closes what it is given, so it gets a duplicate, and input and scratch keep
    // theirs; the duplicate shares the file position with the original.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return FileHandle();
    // fdopen takes over the descriptor only when it succeeds, so a failure leaves the copy to be
    // closed here.
    FileHandle opened(::fdopen(copy, mode));
    if (!opened) ::close(copy);
    return opened;
  };
  const Verdict verdict = makeImageFile(source.name.c_str(), outputName,
                                        settings, run.streams(), opener);
  // After the mode, not before: this shuts the socket pair down and joins the feeding thread, and
  // only then is the callback's errno final.
  const int readerErrno = input.readerFailure();
  // A failed read callback overrules an Ok verdict, so an image made from cut-off input does not
  // reach a write callback. With another verdict the mode's own messages are reported.
  if (verdict == Verdict::Ok && readerErrno != 0) {
    const Error failed = Error::system("read", readerErrno);
    return fail(error, ZORV_TROUBLE,
                "cannot read '" + source.name + "': " + failed.reason(),
                &failed);
  }
  return run.finish(verdict, error, [&]() -> Status {
    // The mode has already written to a path itself; only a scratch file is left to copy.
    if (!scratch) return {};
    return copyToOutput(scratch.get(), *image);
  });
}

zorv_status combine(const zorv_input* const* images, std::size_t count,
                    zorv_output& chain, zorv_output* report,
                    zorv_error** error) {
  MakeRun run(report);
  if (const Error* failed = run.unopened())
    return reportUnopened(*failed, error);
  // The inputs stay in this vector until the call ends, because the mode reaches them by the paths
  // they give.
  std::vector<NamedInput> named(count);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) {
    if (Status failed = named[i].open(*images[i])) {
      return fail(error, ZORV_TROUBLE,
                  "Unable to open input file " + std::to_string(i + 1) + " \"" +
                      images[i]->name + "\": " + failed->reason(),
                  &*failed);
    }
    paths.push_back(named[i].path());
  }
  Descriptor scratch;
  // Empty for a writer, and then replaced by the scratch file's path: this mode takes a name and
  // not an opener.
  std::string outputPath = chain.path;
  if (chain.write != nullptr) {
    if (const zorv_status made = openScratch(scratch, error); made != ZORV_OK) {
      return made;
    }
    outputPath = procPath(scratch.get());
  }
  const Verdict verdict = makeImageCombine(paths, outputPath, run.streams());
  return run.finish(verdict, error, [&]() -> Status {
    if (!scratch) return {};
    return copyToOutput(scratch.get(), chain);
  });
}

zorv_status dump(const zorv_input& image, zorv_output& report,
                 zorv_error** error) {
  MakeRun run(&report);
  if (const Error* failed = run.unopened())
    return reportUnopened(*failed, error);
  // Works on a duplicate, which shares its position with the caller's descriptor, so reading
  // through it can move that position.
  if (image.kind == zorv_input::Kind::Fd) {
    InputSource input;
    if (Status failed = input.open(image)) {
      return fail(error, ZORV_TROUBLE,
                  "Unable to open input file \"" + image.name + "\"", &*failed);
    }
    // The dump runs while the arguments are evaluated, so its messages are there before finish()
    // reads them. The empty Status means nothing is left to hand over.
    return run.finish(dumpImageHeaders(input.fd(), run.streams()), error,
                      [] { return Status(); });
  }
  // Memory and a reader as a file: the walk goes from header to header by
  // position, and a stream shows it only the first.
  NamedInput named;
  if (Status failed = named.open(image)) {
    return fail(error, ZORV_TROUBLE,
                "cannot read '" + image.name + "': " + failed->reason(),
                &*failed);
  }
  const Verdict verdict =
      makeImageHeaderDump(named.path().c_str(), run.streams());
  return run.finish(verdict, error, [] { return Status(); });
}

}  // namespace
}  // namespace zorv::api

using namespace zorv::api;

extern "C" {

zorv_create_options* zorv_create_options_new(void) {
  return guardedNew([] { return new zorv_create_options(); });
}

zorv_status zorv_create_options_set_type(zorv_create_options* options,
                                         unsigned long type) {
  // As -t takes it: 1 to 15.
  if (options == nullptr || type == 0 || type > 15) return ZORV_E_USAGE;
  options->settings.imageType = static_cast<std::uint32_t>(type);
  return ZORV_OK;
}

zorv_status zorv_create_options_set_version(zorv_create_options* options,
                                            const char* version) {
  if (options == nullptr || version == nullptr) return ZORV_E_USAGE;
  zorv::ContentsVersion read = options->settings.contentsVersion;
  if (!zorv::parseImageVersion(version, read)) return ZORV_E_USAGE;
  options->settings.contentsVersion = read;
  return ZORV_OK;
}

zorv_status zorv_create_options_set_product(zorv_create_options* options,
                                            const char* product) {
  // As -i takes it: two bytes.
  if (options == nullptr || product == nullptr || std::strlen(product) != 2) {
    return ZORV_E_USAGE;
  }
  // The product sits in bytes 6 and 7 of the contents version: "AB" stores 0x41 and 0x42. strlen
  // counts bytes, not characters.
  options->settings.contentsVersion[6] = static_cast<std::uint8_t>(product[0]);
  options->settings.contentsVersion[7] = static_cast<std::uint8_t>(product[1]);
  return ZORV_OK;
}

namespace {

// A 32-bit field of the header: more is wrong.
zorv_status setField(zorv_create_options* options, std::uint32_t& field,
                     unsigned long value) {
  // Where unsigned long has 64 bits, 0x100000000 would turn into 0 in the cast, so it is refused
  // first.
  if (options == nullptr || value > 0xFFFFFFFFul) return ZORV_E_USAGE;
  field = static_cast<std::uint32_t>(value);
  return ZORV_OK;
}

}  // namespace

zorv_status zorv_create_options_set_load_address(zorv_create_options* options,
                                                 unsigned long address) {
  // options is tested here and not left to setField, because the field's reference is formed from
  // it before that call.
  if (options == nullptr || address == 0) return ZORV_E_USAGE;  // as -r
  return setField(options, options->settings.loadAddress, address);
}

zorv_status zorv_create_options_set_image_partition(
    zorv_create_options* options, unsigned long kbytes) {
  if (options == nullptr) return ZORV_E_USAGE;
  return setField(options, options->settings.imagePartitionKBytes, kbytes);
}

zorv_status zorv_create_options_set_total_partition(
    zorv_create_options* options, unsigned long kbytes) {
  if (options == nullptr) return ZORV_E_USAGE;
  return setField(options, options->settings.totalPartitionKBytes, kbytes);
}

void zorv_create_options_free(zorv_create_options* options) { delete options; }

// The interface's signatures are the header's: an image and a report, a
// chain and a report, are outputs side by side.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
zorv_status zorv_create(const zorv_input* source,
                        const zorv_create_options* options, zorv_output* image,
                        zorv_output* report, zorv_error** error) {
  // zorv_create_options_set_type refuses 0, so a 0 here is a type that was never set.
  if (source == nullptr || options == nullptr ||
      options->settings.imageType == 0) {
    return usage(error, "zorv_create: no source, or no image type");
  }
  return guarded(error, [&] {
    MakeRun run(report);
    return create(*source, options->settings, image, run, error);
  });
}

zorv_status zorv_combine(const zorv_input* const* images, size_t count,
                         zorv_output* chain, zorv_output* report,
                         zorv_error** error) {
  // count is checked before the array is read, and the loop finishes before a file is opened, so
  // combine() can dereference each entry.
  if (images == nullptr || chain == nullptr || count < 2 || count > 3) {
    return usage(error, "zorv_combine: two or three images and a chain");
  }
  for (size_t i = 0; i < count; ++i) {
    if (images[i] == nullptr) return usage(error, "zorv_combine: no image");
  }
  return guarded(error,
                 [&] { return combine(images, count, *chain, report, error); });
}

// NOLINTEND(bugprone-easily-swappable-parameters)

zorv_status zorv_dump(const zorv_input* image, zorv_output* report,
                      zorv_error** error) {
  // The report is required here, unlike in zorv_create and zorv_combine: it is the dump's one
  // output.
  if (image == nullptr || report == nullptr) {
    return usage(error, "zorv_dump: no image or no report");
  }
  return guarded(error, [&] { return dump(*image, *report, error); });
}

}  // extern "C"
