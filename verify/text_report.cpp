/*
 * Turns the results of an image check into text lines and a verdict. checkImageFile opens the file
 * and hands a TextReport to verifyImageChain, which calls back into it with images and findings,
 * so report lines go out during the walk and the summary only after it. The line builders return
 * strings and do no output themselves, so a caller can place the same lines in another report.
 * Quiet mode drops image lines, notes and the summary, but leaves the verdict unchanged.
 */
#include "verify/text_report.hpp"

#include <cerrno>
#include <cstring>

#include "io/file_handle.hpp"

namespace zorv {

std::string findingLine(const Finding& f) {
  const char* severity = f.severity == Severity::Corrupt   ? "corrupt"
                         : f.severity == Severity::Warning ? "warning"
                                                           : "note";
  // With a 32-bit image number the longest text is 43 characters (10 decimal digits, 16 hex digits
  // and 17 fixed), so 64 bytes hold it with its terminator.
  char where[64];
  // Image number 0 marks a finding that belongs to no single image, so only its offset is printed.
  if (f.image != 0) {
    (void)std::snprintf(where, sizeof where, "image %u, offset 0x%llX", f.image,
                        static_cast<unsigned long long>(f.offset));
  } else {
    (void)std::snprintf(where, sizeof where, "offset 0x%llX",
                        static_cast<unsigned long long>(f.offset));
  }
  return std::string("  ") + severity + ": " + where + ": " + f.check + ": " +
         f.detail + "\n";
}

std::string imageReportLines(const ImageSummary& image,
                             const std::vector<Finding>& findings, bool quiet) {
  std::string lines;
  if (!quiet) {
    char text[512];
    if (image.headerComplete) {
      // The header fields are read only in this branch; an incomplete header gets a line with just
      // number and offset, and always counts as corrupt there.
      const ContentsVersion v = image.header.contentsVersion();
      (void)std::snprintf(
          text, sizeof text,
          "image %u at 0x%llX: type %u, version %s, product %s, %u "
          "bytes, checksum 0x%08X: %s\n",
          image.number, static_cast<unsigned long long>(image.offset),
          image.header.get(U32Field::ContentsType), versionText(v).c_str(),
          productText(v).c_str(), image.header.get(U32Field::ContentsLength),
          image.contentsChecksum, anyCorrupt(findings) ? "corrupt" : "ok");
    } else {
      (void)std::snprintf(text, sizeof text,
                          "image %u at 0x%llX: no complete header: corrupt\n",
                          image.number,
                          static_cast<unsigned long long>(image.offset));
    }
    lines += text;
  }
  for (const Finding& f : findings) {
    // Warnings and corrupt findings still print in quiet mode, without an image line above them.
    if (quiet && f.severity == Severity::Note) continue;
    lines += findingLine(f);
  }
  return lines;
}

void TextReport::image(const ImageSummary& image,
                       const std::vector<Finding>& findings) {
  out_.put(imageReportLines(image, findings, quiet_));
}

void TextReport::chainFinding(const Finding& finding) { print(finding); }

void TextReport::print(const Finding& f) {
  if (quiet_ && f.severity == Severity::Note) return;
  out_.put(findingLine(f));
}

Verdict troubleLine(const CheckStreams& io, const char* what, const char* path,
                    const std::string& reason) {
  io.err.print("%s: %s '%s': %s\n", io.program, what, path, reason.c_str());
  return Verdict::Trouble;
}

Verdict checkImageFile(const char* path, bool quiet, const CheckStreams& io) {
  FileHandle image = FileHandle::open(path, "rb");
  if (!image) {
    // Saved at once, because later library calls may overwrite errno.
    const int error = errno;
    return troubleLine(io, "cannot open", path, std::strerror(error));
  }
  TextReport report(io.out, quiet);
  const VerifyResult result = verifyImageChain(image.get(), report);
  // Tested before the counts: after a read error they can't vouch for the whole file, so no
  // summary is printed, though earlier image lines may already be out.
  if (result.error) {
    return troubleLine(io, "cannot read", path, result.error->reason());
  }
  const char* noun = result.images == 1 ? "image" : "images";
  if (!quiet) {
    if (result.corrupt == 0) {
      io.out.print("%u %s, all ok\n", result.images, noun);
    } else {
      io.out.print("%u %s, %u corrupt\n", result.images, noun, result.corrupt);
    }
  }
  return result.corrupt == 0 ? Verdict::Ok : Verdict::Corrupt;
}

}  // namespace zorv
