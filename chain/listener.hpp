// The listener protocol of the chain engine: what the check of one chain
// and the scan of a dump hand on while they read, and what they come to.
// Listeners only receive; ChainTee hands what one check says on to two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "chain/finding.hpp"
#include "chain/image_checks.hpp"
#include "chain/regions.hpp"
#include "io/error.hpp"

namespace zorv {

// How the chain ended: where its last image ends and what follows it, as
// far as the check looked (to the end of a file that holds one chain; in a
// dump, as far as the remaining lengths claim).
//
// The chain's end is where its last image ends or, when the first header's
// ChainedImageLengthRemaining reaches past that into bytes that are all 0xFF
// or all 0x00, that point: padding that the remaining lengths count. Every
// header's remaining length is judged against that one end.
struct ChainEnd {
  std::uint64_t offset = 0;    // just after the last image's contents
  std::uint64_t trailing = 0;  // bytes looked at after it
  std::uint64_t counted = 0;   // of them, padding the remaining lengths count
  // They are all padding: the counted ones all 0xFF (erased flash) or all
  // 0x00, and those after the end, judged by themselves, too; false when
  // there are none.
  bool padding = false;
  bool erased = false;  // the padding right after the last image is 0xFF
  // The note about the padding, or the warning about bytes that are not
  // padding; none when nothing follows or, in a dump, when what follows is
  // other data.
  std::optional<Finding> finding;
};

// Where a byte that the check takes lies in the chain.
enum class ChainPart {
  Image,    // a header or contents
  Claimed,  // after the last image, within the end that the first header's
            // ChainedImageLengthRemaining claims: the chain's own when
            // ChainEnd::counted is not 0
  After,    // after the last image, beyond that claim
};

// Receives the results while the check goes on.
class ChainListener {
 public:
  virtual ~ChainListener() = default;
  // Once an image's verdict is final, with every finding about that image:
  // for an image with a successor that is when its remaining length has
  // been judged against the chain's end. Images arrive in file order.
  virtual void image(const ImageSummary& summary,
                     const std::vector<Finding>& findings) = 0;
  // The chain has ended, after the last image was handed on. Not called
  // when the chain breaks off (a header or contents cut short) or the check
  // stops early.
  virtual void end(const ChainEnd& /*end*/) {}
  // Every piece of an image's contents, in order, as it is read.
  virtual void contents(unsigned /*image*/, const std::uint8_t* /*data*/,
                        std::size_t /*size*/) {}
  // Every byte the check takes, in order, from the first header on, as it
  // takes it. Contents passed over (CheckOptions::firstImage) are not seen.
  virtual void chainBytes(ChainPart /*part*/, const std::uint8_t* /*data*/,
                          std::size_t /*size*/) {}
  // Every piece that checkChain reads from the input, in order, headers
  // and the bytes after the chain included, before the check takes it: a
  // hasher of the whole file fed here needs no pass of its own. Contents
  // passed over by seeking (CheckOptions::firstImage) are not seen. With
  // CheckOptions::readBuffers above 1 the piece stays as it is, for another
  // thread to read, until reclaim() is called with the same `data`.
  virtual void bytes(const std::uint8_t* /*data*/, std::size_t /*size*/) {}
  // With CheckOptions::readBuffers above 1: before checkChain reads into
  // the buffer at `data` again, and for every buffer before it returns.
  // Returns once no other thread reads what bytes() handed on from there.
  virtual void reclaim(const std::uint8_t* /*data*/) {}
};

// Hands everything one chain's check says on to two listeners, `first`
// before `second`.
class ChainTee : public ChainListener {
 public:
  ChainTee(ChainListener& first, ChainListener& second)
      : first_(first), second_(second) {}
  void image(const ImageSummary& summary,
             const std::vector<Finding>& findings) override {
    first_.image(summary, findings);
    second_.image(summary, findings);
  }
  void end(const ChainEnd& end) override {
    first_.end(end);
    second_.end(end);
  }
  void contents(unsigned image, const std::uint8_t* data,
                std::size_t size) override {
    first_.contents(image, data, size);
    second_.contents(image, data, size);
  }
  void chainBytes(ChainPart part, const std::uint8_t* data,
                  std::size_t size) override {
    first_.chainBytes(part, data, size);
    second_.chainBytes(part, data, size);
  }
  void bytes(const std::uint8_t* data, std::size_t size) override {
    first_.bytes(data, size);
    second_.bytes(data, size);
  }
  void reclaim(const std::uint8_t* data) override {
    first_.reclaim(data);
    second_.reclaim(data);
  }

 private:
  ChainListener& first_;
  ChainListener& second_;
};

struct CheckResult {
  unsigned images = 0;   // images met, a truncated one included
  unsigned corrupt = 0;  // images with at least one Corrupt finding
  unsigned warnings = 0;
  Status error;  // the stream failed (not a short file)
  // The first 256 bytes are no image header at all (see holdsImageHeader):
  // the check ended there, and nothing was handed on.
  bool noHeader = false;
};

// One image of a found chain, as the checks handed it on.
struct ScannedImage {
  ImageSummary summary;
  std::vector<Finding> findings;
};

// A find: a header start that no earlier chain reaches, and its chain.
struct FoundChain {
  std::uint64_t offset = 0;
  std::vector<ScannedImage> images;
  std::optional<ChainEnd> end;  // how it ended, unless it broke off
  CheckResult result;
  // Just after the last byte of its images that the input holds, a header
  // cut short by the input's end included.
  std::uint64_t imagesEnd = 0;
};

// A HeaderID whose header checksum fails, or whose header the input cuts
// short: not an image.
struct RejectedCandidate {
  enum class Reason : std::uint8_t {
    HeaderChecksum,  // `expected` is the header's checksum, `found` held
    CutShort,        // the input ends inside the header
    NotChecked,      // sound, but SCAN_CHAINS_AT_ONCE chains were running
  };
  std::uint64_t offset = 0;
  Reason reason = Reason::HeaderChecksum;
  std::uint32_t expected = 0;
  std::uint32_t found = 0;
};

// Receives the finds in file order, each once its chain has been verified,
// and the rejected candidates among them.
class ScanListener {
 public:
  virtual ~ScanListener() = default;
  virtual void found(const FoundChain& chain) = 0;
  // A find starts at `offset`, before its chain is checked: the listener
  // returned, if any, is handed all that the chain's check hands on as it
  // goes, until found() reports that chain. Finds are followed and found in
  // the same order.
  virtual ChainListener* follow(std::uint64_t /*offset*/) { return nullptr; }
  // Only when the scan is asked to list them.
  virtual void rejected(const RejectedCandidate& /*candidate*/) {}
  // Each run of 0xFF or of 0x00 of at least FILL_RUN_MINIMUM bytes, in file
  // order, once it has ended: before every find that starts after it.
  virtual void fillRun(const Region& /*run*/) {}
};

}  // namespace zorv
