// Verification of ".rom" images and image chains: the header walk of dump
// mode, with every header and contents checksum checked in one streaming
// pass over the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "image/image_header.hpp"
#include "io/io_error.hpp"

namespace zorv {

enum class Severity {
  Corrupt,  // the image fails a check: not safe to flash
  Warning,  // worth a look, not an error
  Note,     // for information
};

// One result of a check. `image` is the 1-based image number (0 for the file
// as a whole); `offset` the file offset of the field or bytes concerned.
struct Finding {
  Severity severity;
  unsigned image;
  std::uint64_t offset;
  std::string check;   // what was checked, for example "HeaderChecksum32"
  std::string detail;  // "expected 0x..., found 0x..." or a short text
  // The two numbers compared, where the check compares two numbers.
  std::optional<std::uint64_t> expected = std::nullopt;
  std::optional<std::uint64_t> found = std::nullopt;
};

// What the walk learnt about one image.
struct ImageSummary {
  unsigned number = 0;
  std::uint64_t offset = 0;  // of its header in the file
  ImageHeader header;        // valid when headerComplete
  bool headerComplete = false;
  std::uint64_t contentsFound = 0;     // contents bytes present in the file
  std::uint32_t contentsChecksum = 0;  // computed over them
};

// Whether any of `findings` makes its image corrupt.
bool anyCorrupt(const std::vector<Finding>& findings);

// Receives the results while the walk goes on.
class VerifyListener {
 public:
  virtual ~VerifyListener() = default;
  // Once an image's verdict is final, with every finding about that image:
  // for an image with a successor that is when its link fields have been
  // judged against the next header or the end of the file. Images arrive in
  // file order.
  virtual void image(const ImageSummary& summary,
                     const std::vector<Finding>& findings) = 0;
  // Findings about the chain as a whole, known only at its end: the bytes
  // after the last image.
  virtual void chainFinding(const Finding& finding) = 0;
  // Every piece of an image's contents, in order, as it is read.
  virtual void contents(unsigned /*image*/, const std::uint8_t* /*data*/,
                        std::size_t /*size*/) {}
};

struct VerifyOptions {
  // Check from this image on (1-based; 0 and 1 check every image). The
  // images before it are walked by their headers alone: their contents are
  // passed over unread where the input can be positioned, and nothing is
  // checked or reported about them. Whatever is found about this image is
  // what a walk of every image finds about it.
  unsigned firstImage = 0;
  // Stop after this image (1-based); 0 walks the whole chain. A walk that
  // stops early judges neither that image's links nor the bytes after it.
  unsigned lastImage = 0;
  // The bytes after the last image: false for a file that holds one chain
  // (everything to its end is looked at); true for a chain found in a
  // dump, where only the bytes that the remaining lengths claim belong to
  // the chain and must be padding.
  bool trailingToClaim = false;
};

struct VerifyResult {
  unsigned images = 0;   // images met, a truncated one included
  unsigned corrupt = 0;  // images with at least one Corrupt finding
  unsigned warnings = 0;
  IoStatus error;  // the stream failed (not a short file)
};

// Where the remaining lengths of a chain may reach; see image_verify.cpp.
struct ChainEnd;

// The checks of one chain, fed the input's bytes in order: a header, then
// ContentsLength bytes of contents, then, unless ChainedImageLengthRemaining
// is 0, the next header. Several can run over one stream at once (a dump
// read once holds many chains). Memory stays constant in the number of
// images: at most one image waits for its links to be judged.
class ChainCheck {
 public:
  // The chain's first header starts at input offset `start`.
  ChainCheck(VerifyListener& listener, std::uint64_t start,
             const VerifyOptions& options = {});
  ~ChainCheck();
  ChainCheck(const ChainCheck&) = delete;
  ChainCheck& operator=(const ChainCheck&) = delete;

  // Takes the bytes that follow those fed so far (the first one at
  // `start`). Returns how many it took: all of them, or fewer once the
  // chain has ended.
  std::size_t feed(const std::uint8_t* data, std::size_t size);
  // How many of the next bytes the check passes over unseen (the contents
  // of an image before VerifyOptions::firstImage, all but their last byte,
  // which tells whether they are whole): the caller may move past them
  // with skip() instead of feeding them.
  std::uint64_t skippable() const;
  // Moves past `size` bytes, at most skippable(), as if they were fed.
  void skip(std::uint64_t size);
  // How many bytes lie before the contents that come next, when the check
  // stands in a header or at the last byte passed over before one; 0
  // elsewhere. A reader that stops there hands the contents on in pieces
  // that start where the contents start.
  std::uint64_t bytesBeforeContents() const;
  // The input has ended.
  void finish();

  bool done() const { return state_ == State::Done; }
  const VerifyResult& result() const { return result_; }
  // The input offset of the header the chain will read next, once known.
  std::optional<std::uint64_t> nextHeaderAt() const;

 private:
  enum class State { Header, Contents, Skip, Trailing, Done };
  struct Held {
    ImageSummary image;
    std::vector<Finding> findings;
  };
  void startHeader();
  void headerComplete();
  void contentsComplete(bool truncated);
  void trailingComplete();
  void emit(const ImageSummary& image, const std::vector<Finding>& findings);
  // Hands on the image held back, its remaining length judged against
  // `expectedEnd` when that is known.
  void release(std::optional<std::uint64_t> expectedEnd,
               const ChainEnd* end = nullptr);

  VerifyListener& listener_;
  VerifyOptions options_;
  VerifyResult result_;
  State state_ = State::Header;
  std::uint64_t position_;
  ImageSummary image_;
  std::vector<Finding> findings_;
  std::size_t headerBytes_ = 0;
  bool last_ = false;
  std::uint32_t contentsLength_ = 0;
  std::uint64_t skipLeft_ = 0;  // contents bytes still to pass over
  ImageChecksum32Stream checksum_;
  std::optional<Held> held_;
  std::uint64_t chainEnd_ = 0;
  std::optional<std::uint64_t> trailingEnd_;
  std::uint64_t trailing_ = 0;
  bool allFF_ = true;
  bool allZero_ = true;
};

// The bytes the checks ask for per read: large enough that a system call
// costs little next to the copy it makes, small enough that what it brings
// stays in the processor's cache while the checksum goes over it.
inline constexpr std::size_t VERIFY_READ_SIZE = std::size_t{256} << 10;

// Walks the chain from the stream's current position: a header, then
// ContentsLength bytes of contents, then, unless ChainedImageLengthRemaining
// is 0, the next header. Memory stays constant in the number of images: at
// most one image waits for its links to be judged. Contents that the
// options pass over are skipped by seeking where the stream allows it.
VerifyResult verifyImageChain(std::FILE* image, VerifyListener& listener,
                              const VerifyOptions& options = {});

// Texts shared by the reports: "1.0.0.0R1" (or "none"), "P1" (or "none").
std::string versionText(const ContentsVersion& version);
std::string productText(const ContentsVersion& version);

}  // namespace zorv
