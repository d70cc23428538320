// One run of a command for the C interface: its input opened, its
// streams kept in memory, and what it printed on failure turned into the
// caller's error.
#pragma once

#include <zorv/zorv.h>

#include <string>

#include "api/handles.hpp"
#include "api/input_source.hpp"
#include "api/streams.hpp"
#include "checkimage/check_streams.hpp"
#include "io/descriptor.hpp"
#include "io/error.hpp"

namespace zorv::api {

inline constexpr const char* kCheckProgram = "zorv-checkimage";
inline constexpr const char* kMakeProgram = "zorv-makeimage";

class CommandRun {
 public:
  explicit CommandRun(const char* program);

  Status open(const zorv_input& input) { return source_.open(input); }
  InputSource& source() { return source_; }
  MemoryText& out() { return out_; }
  MemoryText& err() { return err_; }
  CheckStreams streams() { return streams(out_.stream()); }
  // The same, the command's report going to `out`.
  CheckStreams streams(TextStream& out) {
    return {out, err_.stream(), program_, &failure_};
  }
  // zorv-checkimage's line for an input that cannot be opened.
  zorv_status cannotOpen(const zorv_input& input, const Error& failure,
                         zorv_error** error);
  // The run failed: what it printed, as the caller's error; when it
  // printed nothing, the failure of its report's stream.
  zorv_status trouble(zorv_error** error) {
    return trouble(error, out_.stream());
  }
  zorv_status trouble(zorv_error** error, const TextStream& report);

 private:
  const char* program_;
  InputSource source_;
  MemoryText out_;
  MemoryText err_;
  Error failure_;
};

// An input as a file name a command can open: a path as it is, a
// descriptor as /proc/self/fd/N, memory or what a read callback gives
// copied first into an unnamed file in memory (memfd).
class NamedInput {
 public:
  Status open(const zorv_input& input);
  const std::string& path() const { return path_; }

 private:
  Descriptor copy_;
  std::string path_;
};

}  // namespace zorv::api
