// The small entries of the C interface: the version, status names, errors,
// and the making and freeing of inputs, outputs and options.
#include "api/handles.hpp"

#include <cerrno>
#include <memory>
#include <utility>

#include "cli/expectation_args.hpp"
#include "cli/makeimage_args.hpp"

namespace zorv::api {

// Returns code whatever happens to the error object, so a caller can return the call itself. *to
// is overwritten without freeing what it pointed to, and is NULL if the new error cannot be
// allocated.
zorv_status fail(zorv_error** to, zorv_status code, std::string message,
                 const Error* cause) {
  if (to == nullptr) return code;
  *to = nullptr;
  // guarded() calls this from its catch blocks and is noexcept, so an exception leaving here would
  // end the process.
  try {
    auto error = std::make_unique<zorv_error>();
    error->code = code;
    error->message = std::move(message);
    // Without a cause, or without an offset in it, the defaults stay: errno 0 and offset -1, which
    // the accessors pass on as none.
    if (cause != nullptr) {
      error->error = cause->error;
      if (cause->offset) error->offset = static_cast<long long>(*cause->offset);
    }
    *to = error.release();
  } catch (...) {  // no memory for the error: the status alone
  }
  return code;
}

zorv_status usage(zorv_error** to, const char* message) {
  return fail(to, ZORV_E_USAGE, message);
}

void clear(zorv_error** to) {
  if (to != nullptr) *to = nullptr;
}

bool givenText(const char* text) { return text != nullptr && *text != '\0'; }

}  // namespace zorv::api

using namespace zorv::api;

namespace {

// A new input of `kind`, named "-" until `fill` names it.
template <typename Fill>
zorv_input* newInput(zorv_input::Kind kind, Fill fill) {
  // The input belongs to the unique_ptr until fill has run: if copying a path throws, it is freed
  // and guardedNew answers NULL.
  return guardedNew([&] {
    auto input = std::make_unique<zorv_input>();
    input->kind = kind;
    input->name = "-";
    fill(*input);
    return input.release();
  });
}

}  // namespace

extern "C" {

const char* zorv_version(void) { return ZORV_VERSION; }

int zorv_api_version(void) { return ZORV_API_VERSION; }

const char* zorv_status_name(zorv_status status) {
  switch (status) {
    case ZORV_OK:
      return "ok";
    case ZORV_CORRUPT:
      return "corrupt";
    case ZORV_TROUBLE:
      return "trouble";
    case ZORV_E_USAGE:
      return "usage";
    case ZORV_E_NOMEM:
      return "no memory";
    case ZORV_E_CANCELLED:
      return "cancelled";
    case ZORV_E_UNSUPPORTED:
      return "unsupported";
  }
  // Reached by a number outside the enumeration, which a C caller can pass.
  return "unknown";
}

// A successful call leaves a NULL error, for which this answers ZORV_E_USAGE and not ZORV_OK;
// success is read from the call's own status.
zorv_status zorv_error_code(const zorv_error* error) {
  return error == nullptr ? ZORV_E_USAGE : error->code;
}

const char* zorv_error_message(const zorv_error* error) {
  return error == nullptr ? "" : error->message.c_str();
}

long long zorv_error_offset(const zorv_error* error) {
  return error == nullptr ? -1 : error->offset;
}

int zorv_error_errno(const zorv_error* error) {
  return error == nullptr ? 0 : error->error;
}

void zorv_error_free(zorv_error* error) { delete error; }

zorv_input* zorv_input_path(const char* path) {
  if (!givenText(path)) return nullptr;
  return newInput(zorv_input::Kind::Path, [&](zorv_input& input) {
    input.path = path;
    input.name = path;
  });
}

// Keeps the number only: InputSource duplicates the descriptor when a run opens the input, and
// zorv_input_free does not close it, so the caller keeps it open until then.
zorv_input* zorv_input_fd(int fd) {
  if (fd < 0) return nullptr;
  return newInput(zorv_input::Kind::Fd,
                  [&](zorv_input& input) { input.fd = fd; });
}

// The bytes are borrowed, not copied, and must stay in place until the run that reads them is
// over. NULL with length 0 is accepted as an empty input.
zorv_input* zorv_input_memory(const void* data, size_t len) {
  if (data == nullptr && len != 0) return nullptr;
  return newInput(zorv_input::Kind::Memory, [&](zorv_input& input) {
    input.data = data;
    input.size = len;
  });
}

// InputSource calls read from its own thread, asking for up to 1 << 20 = 1048576 bytes. 0 ends the
// input; a negative count, or one above what was asked for, is a failure, with errno or else EIO
// as its cause.
zorv_input* zorv_input_reader(zorv_read_fn read, void* user) {
  if (read == nullptr) return nullptr;
  return newInput(zorv_input::Kind::Reader, [&](zorv_input& input) {
    input.read = read;
    input.user = user;
  });
}

zorv_status zorv_input_set_name(zorv_input* input, const char* name) {
  if (input == nullptr || !givenText(name)) return ZORV_E_USAGE;
  // There is no error to fill here, so running out of memory shows only as ZORV_E_NOMEM; the old
  // name then stays.
  return guarded(nullptr, [&] {
    input->name = name;
    return ZORV_OK;
  });
}

void zorv_input_free(zorv_input* input) { delete input; }

zorv_output* zorv_output_path(const char* path) {
  if (!givenText(path)) return nullptr;
  return guardedNew([&] {
    auto output = std::make_unique<zorv_output>();
    output->path = path;
    return output.release();
  });
}

// path stays empty, and a set write is what tells the modes to use the callback instead of a file.
zorv_output* zorv_output_writer(zorv_write_fn write, void* user) {
  if (write == nullptr) return nullptr;
  return guardedNew([&] {
    auto output = std::make_unique<zorv_output>();
    output->write = write;
    output->user = user;
    return output.release();
  });
}

void zorv_output_free(zorv_output* output) { delete output; }

namespace {

// A path setting that NULL takes away; "" is wrong.
zorv_status setPath(std::optional<std::string>& setting, const char* path) {
  // Three cases: NULL removes the setting, "" is refused and leaves it as it was, other text is
  // copied in.
  if (path != nullptr && *path == '\0') return ZORV_E_USAGE;
  return guarded(nullptr, [&] {
    if (path == nullptr) {
      setting.reset();
    } else {
      setting = path;
    }
    return ZORV_OK;
  });
}

}  // namespace

zorv_check_options* zorv_check_options_new(void) {
  return guardedNew([] { return new zorv_check_options(); });
}

zorv_status zorv_check_options_add_key(zorv_check_options* options,
                                       const char* public_key_path) {
  if (options == nullptr || !givenText(public_key_path)) return ZORV_E_USAGE;
  return guarded(nullptr, [&] {
    options->keys.emplace_back(public_key_path);
    return ZORV_OK;
  });
}

zorv_status zorv_check_options_set_signature(zorv_check_options* options,
                                             const char* path) {
  if (options == nullptr) return ZORV_E_USAGE;
  return setPath(options->signature, path);
}

zorv_status zorv_check_options_set_digest(zorv_check_options* options, int on) {
  if (options == nullptr) return ZORV_E_USAGE;
  options->digest = on != 0;
  return ZORV_OK;
}

zorv_status zorv_check_options_set_expect(zorv_check_options* options,
                                          const char* name, const char* value) {
  if (options == nullptr || name == nullptr || value == nullptr) {
    return ZORV_E_USAGE;
  }
  return guarded(nullptr, [&] {
    // A string_view, so that == below compares characters; two const char pointers would compare
    // addresses.
    const std::string_view which = name;
    zorv::ExpectationOption option{};
    if (which == "product") {
      option = zorv::ExpectationOption::Product;
    } else if (which == "type") {
      option = zorv::ExpectationOption::Type;
    } else if (which == "min-version") {
      option = zorv::ExpectationOption::MinVersion;
    } else {
      return ZORV_E_USAGE;
    }
    // Read into a copy: a refused value changes nothing.
    zorv::Expectations read = options->expect;
    // An empty answer means the value was accepted; any other text is dropped and the caller sees
    // only ZORV_E_USAGE. read starts as a copy of the current expectations, so what earlier calls
    // set is carried over.
    if (!zorv::readExpectation(option, value, read).empty()) {
      return ZORV_E_USAGE;
    }
    options->expect = std::move(read);
    return ZORV_OK;
  });
}

zorv_status zorv_check_options_set_progress(zorv_check_options* options,
                                            zorv_progress_fn progress,
                                            void* user) {
  if (options == nullptr) return ZORV_E_USAGE;
  // A NULL progress is accepted and switches the callback off. With one set, a nonzero return
  // makes CallbackProgress stop the source, and so the check.
  options->progress = {progress, user};
  return ZORV_OK;
}

void zorv_check_options_free(zorv_check_options* options) { delete options; }

zorv_scan_options* zorv_scan_options_new(void) {
  return guardedNew([] { return new zorv_scan_options(); });
}

zorv_status zorv_scan_options_set_list_rejected(zorv_scan_options* options,
                                                int on) {
  if (options == nullptr) return ZORV_E_USAGE;
  options->listRejected = on != 0;
  return ZORV_OK;
}

zorv_status zorv_scan_options_set_digest(zorv_scan_options* options, int on) {
  if (options == nullptr) return ZORV_E_USAGE;
  options->digest = on != 0;
  return ZORV_OK;
}

zorv_status zorv_scan_options_set_carve(zorv_scan_options* options,
                                        const char* dir) {
  if (options == nullptr) return ZORV_E_USAGE;
  return setPath(options->carve, dir);
}

zorv_status zorv_scan_options_set_map(zorv_scan_options* options,
                                      const char* svg_path) {
  if (options == nullptr) return ZORV_E_USAGE;
  return setPath(options->map, svg_path);
}

zorv_status zorv_scan_options_set_progress(zorv_scan_options* options,
                                           zorv_progress_fn progress,
                                           void* user) {
  if (options == nullptr) return ZORV_E_USAGE;
  options->progress = {progress, user};
  return ZORV_OK;
}

zorv_status zorv_scan_options_set_json_output(zorv_scan_options* options,
                                              zorv_output* output) {
  if (options == nullptr) return ZORV_E_USAGE;
  // Only the pointer is kept, unlike the copied paths: the output must outlive the scan, and
  // zorv_scan_options_free does not free it. NULL takes it away.
  options->json = output;
  return ZORV_OK;
}

void zorv_scan_options_free(zorv_scan_options* options) { delete options; }

}  // extern "C"
