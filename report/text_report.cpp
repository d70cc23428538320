/*
 * Prints the reports of a check and of a scan as lines of text. A check's image lines go out as
 * they arrive, while its signature and digest outcomes are kept until finish(), which prints them
 * around the summary. A scan's finds and rejected candidates are printed whole on arrival, and its
 * finish() empties the region spool before the summary. Both build their image and finding lines
 * with imageReportLines() and findingLine(), which a scan indents two spaces further.
 */
#include "report/text_report.hpp"

#include <cstdio>
#include <cstring>
#include <optional>

#include "image/header_text.hpp"
#include "report/rejection_text.hpp"

namespace zorv {
namespace {

const char* plural(std::uint64_t n, const char* one, const char* many) {
  // Only 1 takes the singular, so zero reads "0 images".
  return n == 1 ? one : many;
}

// Prints each image's line and findings as the check hands them on.
class TextCheckReport : public CheckReport {
 public:
  TextCheckReport(TextStream& out, bool quiet) : out_(out), quiet_(quiet) {}

  void image(const ImageSummary& image,
             const std::vector<Finding>& findings) override {
    out_.put(imageReportLines(image, findings, quiet_));
  }
  void end(const ChainEnd& end) override {
    // This finding does not pass through imageReportLines(), so the rule that quiet drops notes is
    // applied again here.
    if (end.finding && !(quiet_ && end.finding->severity == Severity::Note)) {
      out_.put(findingLine(*end.finding));
    }
  }
  void signature(const SignatureOutcome& outcome) override {
    // Only kept here: finish() takes an outcome that was never set as one not asked for, and
    // prints nothing about it.
    signature_ = outcome;
  }
  void digests(const DigestOutcome& outcome) override { digests_ = outcome; }
  void finish(const CheckResult& result) override {
    if (result.noHeader) return;  // the program's one line says it
    if (digests_ && !quiet_) {
      for (const auto& [number, digest] : digests_->images) {
        out_.print("sha256 of image %u contents: %s\n", number, digest.c_str());
      }
      out_.print("sha256 of the file: %s\n", digests_->file.c_str());
    }
    // Corrupt lines are printed even when quiet. At most one comes out, since the mismatch is
    // looked at only when the signature itself is good.
    if (signature_) {
      if (!signature_->good) {
        out_.print("  corrupt: signature: %s\n", signature_->failure.c_str());
      } else if (!signature_->mismatch.empty()) {
        out_.print("  corrupt: signature: %s\n", signature_->mismatch.c_str());
      }
      // This does not depend on the mismatch: a good signature with a mismatch still gets its
      // note.
      if (signature_->good && signature_->covers && !quiet_) {
        const SignatureOutcome::Covered& covers = *signature_->covers;
        out_.print(
            "  note: signature: covers the first %llu bytes, the chain, and "
            "not the %llu bytes of %s after it\n",
            static_cast<unsigned long long>(covers.bytes),
            static_cast<unsigned long long>(covers.after),
            covers.erased ? "0xFF" : "0x00");
      }
    }
    // Only the counts of `result` are used here. The signature's verdict has its own line below,
    // which quiet does not leave out.
    if (!quiet_) {
      const char* noun = plural(result.images, "image", "images");
      if (result.corrupt == 0) {
        out_.print("%u %s, all ok\n", result.images, noun);
      } else {
        out_.print("%u %s, %u corrupt\n", result.images, noun, result.corrupt);
      }
    }
    if (signature_) {
      // A record of another chain is a bad signature too, however well the
      // signature itself holds.
      if (signature_->good && signature_->mismatch.empty()) {
        out_.print("signed by key %s, trusted comment: %s\n",
                   signature_->keyId.c_str(),
                   signature_->trustedComment.c_str());
      } else {
        out_.print("signature: bad\n");
      }
    }
  }

 private:
  // Held by reference, so the stream must outlive the report.
  TextStream& out_;
  bool quiet_;
  std::optional<SignatureOutcome> signature_;
  std::optional<DigestOutcome> digests_;
};

// Writes `lines` with each line indented by two spaces.
void putIndented(TextStream& out, const std::string& lines) {
  std::size_t from = 0;
  while (from < lines.size()) {
    const std::size_t end = lines.find('\n', from);
    // The line end stays with its line, and a last line without one is still written. For "a\nb\n"
    // `from` goes 0, 2, 4 and the loop stops, with no stray indent at the end.
    const std::size_t next = end == std::string::npos ? lines.size() : end + 1;
    out.put("  ");
    out.put(std::string_view(lines).substr(from, next - from));
    from = next;
  }
}

// The words run straight on from "bytes" in the region line, hence their leading comma or space.
const char* regionWords(RegionKind kind) {
  switch (kind) {
    case RegionKind::Chain:
      return ", the chain found there";
    case RegionKind::Erased:
      return " of erased flash (0xFF)";
    case RegionKind::Zeros:
      return " of zeros (0x00)";
    case RegionKind::Data:
      break;
  }
  return " of other data";
}

// Each find with its chain's lines indented under it, the regions of the
// whole input, then a summary line.
class TextScanReport : public ScanReport {
 public:
  explicit TextScanReport(TextStream& out) : out_(out) {}

  // rejected() prints at once to the same stream as found(), so the order of the calls is the
  // order of the lines.
  bool rejectedAmongFinds() const override { return true; }
  void found(const Find& find) override {
    const FoundChain& chain = find.chain;
    // The string hexOffset() returns lives until the whole call is done, so its c_str() is valid
    // while print() reads it.
    out_.print("find at %s: %s\n", hexOffset(chain.offset).c_str(),
               chain.result.corrupt == 0 ? "ok" : "corrupt");
    for (const ScannedImage& image : chain.images) {
      putIndented(out_, imageReportLines(image.summary, image.findings, false));
    }
    // Two things may be absent: the chain's end, and a finding in it.
    if (chain.end && chain.end->finding) {
      putIndented(out_, findingLine(*chain.end->finding));
    }
    if (find.digests) {
      for (const auto& [number, digest] : find.digests->images) {
        line_.assign("  sha256 of image ");
        line_ += std::to_string(number);
        line_ += " contents: ";
        line_ += digest;
        line_ += '\n';
        out_.put(line_);
      }
      out_.print("  sha256 of the chain (%llu bytes from %s): %s\n",
                 static_cast<unsigned long long>(find.digests->chainBytes),
                 hexOffset(chain.offset).c_str(), find.digests->chain.c_str());
    }
    if (find.carved) out_.print("  carved into '%s'\n", find.carved->c_str());
  }
  // A line a candidate, made without printf: a dump of HeaderIDs lists
  // one every 8 bytes.
  void rejected(const RejectedCandidate& candidate) override {
    static constexpr char kStart[] = "rejected candidate at ";
    // The 18 holds "0x" and sixteen hex digits, the 2 the colon and space, the 1 the line end.
    // Lengthening the fixed parts of the line means adding to this sum.
    char line[sizeof kStart + 18 + 2 + REJECTION_TEXT_MAX + 1];
    std::size_t n = sizeof kStart - 1;
    std::memcpy(line, kStart, n);
    n += writeHexOffset(line + n, candidate.offset);
    line[n++] = ':';
    line[n++] = ' ';
    n += rejectionText(candidate, line + n);
    line[n++] = '\n';
    // The line has no terminating zero, so it is passed with its length.
    out_.put({line, n});
  }
  Status finish(const ScanResult& result, RegionSpool& regions) override {
    while (regions.waiting() != 0) {
      Region region;
      // pop() takes the region off the spool, so the regions can be printed only once. A failed
      // status ends the report here, with no summary line after the regions already printed.
      if (Status status = regions.pop(region)) return status;
      out_.print("region at %s: %s bytes%s\n", hexOffset(region.offset).c_str(),
                 hexOffset(region.length).c_str(), regionWords(region.kind));
    }
    out_.print("%u %s, %u %s, %u corrupt, %llu rejected %s\n", result.finds,
               plural(result.finds, "find", "finds"), result.images,
               plural(result.images, "image", "images"), result.corrupt,
               static_cast<unsigned long long>(result.rejected),
               plural(result.rejected, "candidate", "candidates"));
    return {};
  }

 private:
  TextStream& out_;
  std::string line_;  // its room kept from one line to the next
};

}  // namespace

std::string findingLine(const Finding& f, const char* label) {
  std::string where = "offset " + hexOffset(f.offset);
  // Image number 0 stands for no image: the line then gives the offset alone.
  if (f.image != 0) where = "image " + std::to_string(f.image) + ", " + where;
  // Starting from a std::string makes each + join strings; two character pointers could not be
  // added.
  return std::string("  ") +
         (label != nullptr ? label : severityName(f.severity)) + ": " + where +
         ": " + f.check + ": " + f.detail + "\n";
}

std::string imageReportLines(const ImageSummary& image,
                             const std::vector<Finding>& findings, bool quiet) {
  std::string lines;
  if (!quiet) {
    char text[512];
    // Without a complete header there are no fields to print, so the line gives just number and
    // offset, and says corrupt without looking at the findings.
    if (image.headerComplete) {
      const ContentsVersion v = image.header.contentsVersion();
      (void)std::snprintf(
          text, sizeof text,
          "image %u at %s: type %u, version %s, product %s, %u bytes, "
          "checksum %s: %s\n",
          image.number, hexOffset(image.offset).c_str(),
          image.header.get(U32Field::ContentsType), versionText(v).c_str(),
          productText(v).c_str(), image.header.get(U32Field::ContentsLength),
          hex32(image.contentsChecksum).c_str(),
          anyCorrupt(findings) ? "corrupt" : "ok");
    } else {
      (void)std::snprintf(text, sizeof text,
                          "image %u at %s: no complete header: corrupt\n",
                          image.number, hexOffset(image.offset).c_str());
    }
    lines += text;
  }
  for (const Finding& f : findings) {
    // Quiet drops notes only; findings of other severities stay. A quiet image with nothing else
    // to report gives an empty string.
    if (quiet && f.severity == Severity::Note) continue;
    lines += findingLine(f);
  }
  return lines;
}

std::unique_ptr<CheckReport> makeTextCheckReport(TextStream& out, bool quiet) {
  return std::make_unique<TextCheckReport>(out, quiet);
}

std::unique_ptr<ScanReport> makeTextScanReport(TextStream& out) {
  return std::make_unique<TextScanReport>(out);
}

}  // namespace zorv
