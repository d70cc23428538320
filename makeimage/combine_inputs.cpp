// Combine mode's inputs judged before the output is opened: every input
// that shows it cannot make a chain is refused while the combined image is
// still as it was, or not there at all.
#include <algorithm>

#include "io/copy.hpp"
#include "io/file_handle.hpp"
#include "io/read.hpp"
#include "makeimage/makeimage.hpp"

namespace zorv {
namespace {

constexpr const char* kTooLarge = "Error: combined image is 4 GiB or larger";

// Reads `input`, a stream whose head was taken, to its end without keeping
// a byte: the length a copy of it would have printed, within `limit`.
CopyResult countRest(std::FILE* input, std::span<std::uint8_t> buffer,
                     std::uint64_t limit) {
  const int fd = fileno(input);
  std::uint64_t total = 0;
  for (;;) {
    const Result<std::size_t> got = readSome(fd, buffer, total);
    if (!got) return {CopyStatus::ReadError, total, got.error()};
    if (got.value() == 0) return {CopyStatus::Ok, total, {}};
    if (got.value() > limit - total) return {CopyStatus::TooLarge, total, {}};
    total += got.value();
  }
}

}  // namespace

InputHead readInputHead(std::FILE* input, bool last) {
  InputHead head;
  const int fd = fileno(input);
  const std::int64_t size = regularFileSize(fd);
  head.first.resize(IMAGE_HEADER_SIZE);
  if (size >= 0) {
    // A file of /proc shows a size of 0 whatever it holds: only a read
    // tells that it is empty.
    const Result<std::size_t> got = readAt(fd, head.first, 0);
    head.first.resize(got ? got.value() : 0);
    head.unreadable = !got;
    if (size > 0 || (got && got.value() == 0)) head.length = size;
    return head;
  }
  // What is read from a stream is gone from it; the last input is read no
  // further than it takes to know it is not empty.
  head.taken = true;
  if (last) head.first.resize(1);
  const Result<std::size_t> got = readFull(fd, head.first, 0);
  const std::size_t kept = got ? got.value() : got.error().offset.value_or(0);
  head.unreadable = !got;
  if (got && kept < head.first.size()) {
    head.length = static_cast<std::int64_t>(kept);
  }
  head.first.resize(kept);
  return head;
}

Verdict checkCombineInputs(std::span<std::FILE* const> inputs,
                           std::span<const char* const> paths,
                           std::vector<InputHead>& heads,
                           std::span<std::uint8_t> buffer,
                           const MakeStreams& io) {
  heads.clear();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const bool last = i + 1 == inputs.size();
    heads.push_back(readInputHead(inputs[i], last));
    // The links are made from each header's lengths: an input before the
    // last must be one whole image. An empty one fails below, as the copy
    // would fail it.
    const InputHead& head = heads.back();
    PartialInput partial;
    partial.number = static_cast<int>(i) + 1;
    if (!last && head.length > 0 &&
        !isWholeImage(head.first, static_cast<std::uint64_t>(head.length),
                      partial)) {
      reportPartialInput(io.err, partial, paths[i]);
      return Verdict::Trouble;
    }
  }

  const auto failed =
      std::find_if(heads.begin(), heads.end(), [](const InputHead& head) {
        return head.unreadable || head.length == 0;
      });
  if (failed == heads.end()) return Verdict::Ok;
  // The lines of a copy that would have stopped there, the length of each
  // input before it included.
  const auto at = static_cast<std::size_t>(failed - heads.begin());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < at; ++i) {
    // A stream's head was taken off it; a file of /proc is read from 0.
    const InputHead& head = heads[i];
    std::uint64_t length = head.length >= 0
                               ? static_cast<std::uint64_t>(head.length)
                               : (head.taken ? head.first.size() : 0);
    const std::uint64_t room = MAX_IMAGE_BYTES - total;
    CopyResult rest{CopyStatus::Ok, 0, {}};
    if (length > room) {
      rest.status = CopyStatus::TooLarge;
    } else if (head.length < 0) {
      rest = countRest(inputs[i], buffer, room - length);
      length += rest.bytes;
    }
    if (rest.status != CopyStatus::Ok) {
      io.out.line(copyFailureLine(rest.status, kTooLarge));
      return Verdict::Trouble;
    }
    io.out.print("len input file %d = 0x%X\n", static_cast<int>(i) + 1,
                 static_cast<std::uint32_t>(length));
    total += length;
  }
  if (failed->unreadable) {
    io.out.line(copyFailureLine(CopyStatus::ReadError, kTooLarge));
  } else {
    io.out.print("len input file %d = 0x0\nError: input file %d is empty\n",
                 static_cast<int>(at) + 1, static_cast<int>(at) + 1);
  }
  return Verdict::Trouble;
}

}  // namespace zorv
