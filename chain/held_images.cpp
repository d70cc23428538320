#include "chain/held_images.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace zorv {
namespace {

// A held image as it waits in the spool, its numbers as this process holds
// them: the summary, then each finding with its two texts after their
// lengths.
class Record {
 public:
  template <typename T>
  void field(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof value);
  }
  void field(const std::string& text) {
    field(static_cast<std::uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads a record back from the spool, piece by piece; after the first
// failure it reads nothing more and keeps that failure.
class Reader {
 public:
  explicit Reader(Spool& spool) : spool_(spool) {}
  void take(void* data, std::size_t size) {
    if (!failed_) failed_ = spool_.takeExactly(data, size);
  }
  template <typename T>
  void field(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    take(&value, sizeof value);
  }
  void field(std::string& text) {
    std::uint32_t size = 0;
    field(size);
    if (!failed_) text.resize(size);
    take(text.data(), failed_ ? 0 : size);
  }
  Status failed() { return std::move(failed_); }

 private:
  Spool& spool_;
  Status failed_;
};

// The summary's fields in the order a record holds them.
template <typename Archive>
void summaryFields(Archive& archive, ImageSummary& image) {
  archive.field(image.number);
  archive.field(image.offset);
  archive.field(image.header);
  archive.field(image.headerComplete);
  archive.field(image.contentsFound);
  archive.field(image.contentsChecksum);
}

template <typename Archive>
void findingFields(Archive& archive, Finding& f) {
  archive.field(f.severity);
  archive.field(f.image);
  archive.field(f.offset);
  archive.field(f.expected);
  archive.field(f.found);
  archive.field(f.check);
  archive.field(f.detail);
}

}  // namespace

Status HeldImages::push(Held held) {
  if (spilled_ == 0 && memory_.size() < HELD_IN_MEMORY) {
    memory_.push_back(std::move(held));
    return {};
  }
  Record record;
  summaryFields(record, held.image);
  record.field(static_cast<std::uint32_t>(held.findings.size()));
  for (Finding& f : held.findings) findingFields(record, f);
  if (Status status =
          spool_.append(record.bytes().data(), record.bytes().size())) {
    return status;
  }
  ++spilled_;
  return {};
}

Status HeldImages::pop(Held& held) {
  if (!memory_.empty()) {
    held = std::move(memory_.front());
    memory_.pop_front();
    return {};
  }
  if (spilled_ == 0) return Error::system("read", EIO);
  Reader reader(spool_);
  std::uint32_t findings = 0;
  summaryFields(reader, held.image);
  reader.field(findings);
  if (Status status = reader.failed()) return status;
  held.findings.assign(findings, Finding{Severity::Note, 0, 0, {}, {}});
  for (Finding& f : held.findings) findingFields(reader, f);
  if (Status status = reader.failed()) return status;
  --spilled_;
  return {};
}

}  // namespace zorv
