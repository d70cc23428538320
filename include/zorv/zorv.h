/*
 * zorv.h - the C interface of zorv-makeimage and zorv-checkimage.
 *
 * Everything the two programs do to .rom images and chains, callable from
 * C, C++ and any foreign-function interface: check an image or chain (with
 * signatures, digests and expectations), scan a flash dump, create, combine
 * and dump images, sign and verify. Every call runs the programs' own code:
 * its reports, byte for byte, and its messages are what the programs print
 * for the same input and options.
 *
 * This header declares what every call shares (status codes, errors,
 * callbacks, inputs, outputs, results) and includes the calls:
 * <zorv/zorv_check.h> (zorv-checkimage's check, scan, sign, verify) and
 * <zorv/zorv_make.h> (zorv-makeimage's create, combine, dump). Include
 * this one.
 *
 * Library: libzorv.so.0 (link with `pkg-config --cflags --libs zorv`, or
 * CMake's `find_package(zorv)` and the target `zorv::zorv`). It needs
 * nothing from the caller but the C library.
 *
 * Rules that hold for every function:
 *  - Handles are opaque. Whatever a `zorv_*_new`, `zorv_input_*`,
 *    `zorv_output_*` function returns, and every `zorv_result` and
 *    `zorv_error` a call hands back, is the caller's, freed with the
 *    matching `zorv_*_free` (each takes NULL and does nothing).
 *  - Strings passed in are copied when the function returns unless the
 *    comment says otherwise; strings handed out are NUL-terminated UTF-8
 *    (or the bytes of a file name as given) owned by the handle they came
 *    from.
 *  - Callbacks are called on the thread of the call, except a read
 *    callback (zorv_input_reader), which a thread the call starts for it
 *    calls, one call at a time, while the call waits; every callback has
 *    returned when the call returns.
 *  - Nothing is thrown, nothing ends the process, nothing is written to
 *    standard input, output or error, no signal disposition is changed.
 *  - A NULL where a handle or a string is required gives ZORV_E_USAGE (a
 *    constructor given one returns NULL).
 *  - Separate handles may be used on separate threads at the same time; one
 *    handle must not be used by two threads at once. The library keeps no
 *    state of its own between calls.
 *  - A function that fails with `zorv_error **error` not NULL sets *error to
 *    a new error the caller frees; on success *error is set to NULL. Give
 *    NULL to get the status alone.
 *
 * The API's version is ZORV_API_VERSION; a later version only adds
 * functions and status codes. The library's SONAME changes if an existing
 * function's meaning or signature ever does.
 */
#ifndef ZORV_ZORV_H
#define ZORV_ZORV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZORV_EXPORT __attribute__((visibility("default")))
#else
#define ZORV_EXPORT
#endif

/** The version of this interface: 1. */
#define ZORV_API_VERSION 1

/**
 * The project's version, as `zorv-checkimage --version` prints it
 * ("0.2.0"). Static storage; never NULL.
 */
ZORV_EXPORT const char *zorv_version(void);

/**
 * The ZORV_API_VERSION the library was built with: a program built against
 * a newer header can tell whether the functions it needs are there.
 */
ZORV_EXPORT int zorv_api_version(void);

/* ------------------------------------------------------------------------
 * Status codes
 * --------------------------------------------------------------------- */

/**
 * What a call came to. The first three are the programs' exit statuses for
 * the same run.
 */
typedef enum zorv_status {
  /** All is ok (warnings allowed). */
  ZORV_OK = 0,
  /** An image is corrupt, misses what was expected, or a signature does not
   *  hold: the call finished and its report says why. */
  ZORV_CORRUPT = 1,
  /** A file or stream cannot be read or written (the error says which, with
   *  errno and offset where there are). */
  ZORV_TROUBLE = 2,
  /** An argument is wrong: NULL, an empty name, a bad value, a combination
   *  the program would refuse as a usage error. */
  ZORV_E_USAGE = 3,
  /** Memory ran out. */
  ZORV_E_NOMEM = 4,
  /** A callback asked to stop: a progress or find callback returned
   *  nonzero. A failing write callback is ZORV_TROUBLE. */
  ZORV_E_CANCELLED = 5,
  /** The call is not supported by this build. */
  ZORV_E_UNSUPPORTED = 6
} zorv_status;

/**
 * A short English name of `status` ("ok", "corrupt", "trouble", "usage",
 * "no memory", "cancelled", "unsupported"; "unknown" for any other value).
 * Static storage.
 */
ZORV_EXPORT const char *zorv_status_name(zorv_status status);

/* ------------------------------------------------------------------------
 * Errors
 * --------------------------------------------------------------------- */

/** What made a call fail. Owned by the caller: zorv_error_free. */
typedef struct zorv_error zorv_error;

/** The status of the failed call; ZORV_E_USAGE for a NULL error. */
ZORV_EXPORT zorv_status zorv_error_code(const zorv_error *error);

/**
 * The message the program prints on standard error for this failure,
 * without its "zorv-checkimage: " or "zorv-makeimage: " prefix and without
 * the last line end (a failure the program reports on several lines keeps
 * the line ends between them). For ZORV_CORRUPT from zorv_verify, why the
 * signature does not hold. For a failure only the library has (a NULL
 * argument, a callback that stopped the call) a message in the same style.
 * Valid until zorv_error_free; "" for a NULL error.
 */
ZORV_EXPORT const char *zorv_error_message(const zorv_error *error);

/**
 * The byte offset in the input where the failure happened (a read that
 * failed at it, a header cut short there); -1 when the failure has none.
 */
ZORV_EXPORT long long zorv_error_offset(const zorv_error *error);

/** The errno of the system call that failed; 0 when none did. */
ZORV_EXPORT int zorv_error_errno(const zorv_error *error);

/** Frees `error`; NULL does nothing. */
ZORV_EXPORT void zorv_error_free(zorv_error *error);

/* ------------------------------------------------------------------------
 * Callbacks
 * --------------------------------------------------------------------- */

/**
 * Reads up to `len` bytes into `buf`. Returns the number of bytes read
 * (fewer than asked is fine), 0 at the end of the input, -1 on failure with
 * errno set (the call then fails with ZORV_TROUBLE and that errno; errno 0
 * is taken as EIO). Called from a thread the call starts to feed its input
 * (see the rules above), never from two threads at once.
 */
typedef long long (*zorv_read_fn)(void *user, void *buf, size_t len);

/**
 * Takes `len` bytes from `buf`. Returns 0 when all of them were taken, -1
 * on failure with errno set (the call then fails with ZORV_TROUBLE and that
 * errno, as the program does when its output cannot be written; errno 0 is
 * taken as EIO). Called on the thread of the call that writes.
 */
typedef int (*zorv_write_fn)(void *user, const void *buf, size_t len);

/**
 * Told how far a call has read its input: `done` bytes of `total` (0 when
 * the total is not known, e.g. a pipe or a reader). Called as each piece is
 * read, from the thread of the call. Returns 0 to go on, nonzero to stop:
 * the call then ends with ZORV_E_CANCELLED after the piece being read, and
 * leaves no file it would have made (carved chains, a map). A stop asked
 * for after the last piece was read stops the call all the same.
 */
typedef int (*zorv_progress_fn)(void *user, unsigned long long done,
                                unsigned long long total);

/* ------------------------------------------------------------------------
 * Inputs
 * --------------------------------------------------------------------- */

/**
 * Where a call reads an image, a chain or a dump from. An input is read by
 * one call; the caller frees it after that call (a reader or a descriptor
 * is not rewound: a second call reads on from where the first stopped, a
 * path or memory is read again from the start).
 */
typedef struct zorv_input zorv_input;

/**
 * The file at `path`, opened by the call that reads it. "-" is the file
 * named "-", not standard input (use zorv_input_fd(0)). The report's
 * "file" field and the messages name the path as given. NULL for a NULL
 * or empty path or without memory.
 */
ZORV_EXPORT zorv_input *zorv_input_path(const char *path);

/**
 * The open descriptor `fd`, read from its current position; never closed
 * by the library. A regular file is read as the program reads one (its
 * size known before the first byte); a pipe or a socket as a stream. Named
 * "-" in reports and messages unless zorv_input_set_name says otherwise.
 * NULL for a negative fd or without memory.
 */
ZORV_EXPORT zorv_input *zorv_input_fd(int fd);

/**
 * The `len` bytes at `data`, not copied: they must stay as they are until
 * the call that reads them returns. `data` may be NULL when `len` is 0.
 * Named "-" unless zorv_input_set_name says otherwise. NULL for a NULL
 * `data` with a nonzero `len` or without memory.
 */
ZORV_EXPORT zorv_input *zorv_input_memory(const void *data, size_t len);

/**
 * What `read` returns, called with `user` until it returns 0 or -1; read
 * as a stream (its length known only at its end). Named "-" unless
 * zorv_input_set_name says otherwise. NULL for a NULL `read` or without
 * memory.
 */
ZORV_EXPORT zorv_input *zorv_input_reader(zorv_read_fn read, void *user);

/**
 * The name reports and messages give the input: the "file" field of the
 * JSON document, the name in the text report and in error messages, and
 * the default signature file (NAME.minisig) of zorv_check with a key and
 * of zorv_sign. For a path input it stays the file that is opened; only
 * the name changes. ZORV_E_USAGE for a NULL or empty name.
 */
ZORV_EXPORT zorv_status zorv_input_set_name(zorv_input *input,
                                            const char *name);

/** Frees `input` (closes nothing the caller opened); NULL does nothing. */
ZORV_EXPORT void zorv_input_free(zorv_input *input);

/* ------------------------------------------------------------------------
 * Outputs
 * --------------------------------------------------------------------- */

/**
 * Where a call writes an image, a chain, a signature, a document or the
 * lines of a report.
 */
typedef struct zorv_output zorv_output;

/**
 * The file at `path`, written by the program's rules for that output (an
 * image by create mode's, a chain by combine mode's, a signature whole or
 * not at all, a report or document created or truncated). NULL for a NULL
 * or empty path or without memory.
 */
ZORV_EXPORT zorv_output *zorv_output_path(const char *path);

/**
 * The bytes go to `write`, called with `user`, in order. An image or a
 * chain (whose headers are written last) is made in an unnamed temporary
 * file first (in $TMPDIR, else /tmp) and handed to `write` once whole; a
 * report or a document is handed over as it is written. NULL for a NULL
 * `write` or without memory.
 */
ZORV_EXPORT zorv_output *zorv_output_writer(zorv_write_fn write, void *user);

/** Frees `output`; NULL does nothing. */
ZORV_EXPORT void zorv_output_free(zorv_output *output);

/* ------------------------------------------------------------------------
 * Results of a check or a scan
 * --------------------------------------------------------------------- */

/** A finished check or scan. Owned by the caller: zorv_result_free. */
typedef struct zorv_result zorv_result;

/**
 * ZORV_OK or ZORV_CORRUPT: the program's exit status for the same run.
 * ZORV_E_USAGE for a NULL result.
 */
ZORV_EXPORT zorv_status zorv_result_status(const zorv_result *result);

/**
 * The document `zorv-checkimage --json` writes for the same input and
 * options, byte for byte, ending with its last line end; its "file" field
 * is the input's name (zorv_input_set_name). For a scan, the document
 * `--scan --json` writes, only when no json output was set
 * (zorv_scan_options_set_json_output); NULL when the result holds none.
 * The "file" field of a descriptor, memory or reader input is "-", as the
 * program names standard input, unless zorv_input_set_name names it.
 * NUL-terminated; its length in *len when len is not NULL (0 for NULL).
 * Valid until zorv_result_free.
 */
ZORV_EXPORT const char *zorv_result_json(const zorv_result *result,
                                         size_t *len);

/**
 * The text report the program prints without --json for the same input
 * and options, byte for byte (made in the same one read as the document).
 * A scan's result holds none (NULL, *len 0): its finds reach the find
 * callback, and its document the json output. NUL-terminated; its length
 * in *len when len is not NULL. Valid until zorv_result_free.
 */
ZORV_EXPORT const char *zorv_result_text(const zorv_result *result,
                                         size_t *len);

/** Frees `result`; NULL does nothing. */
ZORV_EXPORT void zorv_result_free(zorv_result *result);

#ifdef __cplusplus
}
#endif

/* The calls themselves, by program. */
#include <zorv/zorv_check.h>
#include <zorv/zorv_make.h>

#endif /* ZORV_ZORV_H */
