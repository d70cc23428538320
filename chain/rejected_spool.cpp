/*
 * Packs each rejected candidate into a fixed 17-byte record (8 + 1 + 4 + 4) at the back of the
 * spool and unpacks the oldest again. push and pop rely on the same byte positions, so a field
 * changed in one must change in the other and in kRecordSize.
 */
#include "chain/rejected_spool.hpp"

#include <cstring>

namespace zorv {
namespace {

// A candidate as it waits: offset, reason, expected, found, as this process
// holds them.
constexpr std::size_t kRecordSize = 17;

}  // namespace

Status RejectedSpool::push(const RejectedCandidate& candidate) {
  std::uint8_t record[kRecordSize];
  std::memcpy(record, &candidate.offset, 8);
  record[8] = static_cast<std::uint8_t>(candidate.reason);
  std::memcpy(record + 9, &candidate.expected, 4);
  std::memcpy(record + 13, &candidate.found, 4);
  if (Status status = spool_.append(record, sizeof record)) return status;
  ++waiting_;
  return {};
}

Status RejectedSpool::pop(RejectedCandidate& candidate) {
  std::uint8_t record[kRecordSize];
  // A failure here leaves the candidate and the count as they were.
  if (Status status = spool_.takeExactly(record, sizeof record)) {
    return status;
  }
  std::memcpy(&candidate.offset, record, 8);
  candidate.reason = static_cast<RejectedCandidate::Reason>(record[8]);
  std::memcpy(&candidate.expected, record + 9, 4);
  std::memcpy(&candidate.found, record + 13, 4);
  --waiting_;
  return {};
}

}  // namespace zorv
