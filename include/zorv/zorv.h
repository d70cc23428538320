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
  /** A callback asked to stop (a progress or find callback returned
   *  nonzero, or a write callback failed while told to stop). */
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
 * leaves no file it would have made (carved chains, a map, a signature).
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

/* ------------------------------------------------------------------------
 * Check
 * --------------------------------------------------------------------- */

/** What `zorv-checkimage IMAGE` takes. Owned by the caller. */
typedef struct zorv_check_options zorv_check_options;

/** New options: no key, no digest, no expectation. NULL without memory. */
ZORV_EXPORT zorv_check_options *zorv_check_options_new(void);

/**
 * --key: check the detached signature too, against the public key in
 * `public_key_path` (a minisign .pub file, or a folder of them). Given
 * again, the keys add up and the signature's key id picks one.
 */
ZORV_EXPORT zorv_status zorv_check_options_add_key(
    zorv_check_options *options, const char *public_key_path);

/**
 * --signature: the signature file is `path`, not NAME.minisig (NAME the
 * input's name). A NULL path goes back to NAME.minisig. Used only with a
 * key.
 */
ZORV_EXPORT zorv_status zorv_check_options_set_signature(
    zorv_check_options *options, const char *path);

/** --digest: SHA-256 of the file and of each image's contents (on: 1). */
ZORV_EXPORT zorv_status zorv_check_options_set_digest(
    zorv_check_options *options, int on);

/**
 * --expect-NAME / --min-version: `name` is "product" (CODE as
 * zorv-makeimage -i takes it), "type" (N[,N...]; given again, the lists add
 * up) or "min-version" (VERSION as zorv-makeimage -v writes it). The value
 * is read as the program reads the option; ZORV_E_USAGE, with nothing
 * changed, for an unknown name or a value the program refuses.
 */
ZORV_EXPORT zorv_status zorv_check_options_set_expect(
    zorv_check_options *options, const char *name, const char *value);

/**
 * Tells `progress` how far the check has read (see zorv_progress_fn); a
 * NULL `progress` takes it away.
 */
ZORV_EXPORT zorv_status zorv_check_options_set_progress(
    zorv_check_options *options, zorv_progress_fn progress, void *user);

/** Frees `options`; NULL does nothing. */
ZORV_EXPORT void zorv_check_options_free(zorv_check_options *options);

/**
 * Checks the image or chain in `input` with `options` (NULL: none), as
 * `zorv-checkimage [--json] IMAGE` does, in one read. On ZORV_OK and
 * ZORV_CORRUPT *result is set to the result (its text report and its
 * document) and *error (when not NULL) to NULL; on anything else *result is
 * NULL and *error, when not NULL, says what failed: the input or a key or
 * signature file cannot be read (ZORV_TROUBLE), an argument is wrong
 * (ZORV_E_USAGE), the progress callback stopped it (ZORV_E_CANCELLED).
 * `result` must not be NULL.
 */
ZORV_EXPORT zorv_status zorv_check(const zorv_input *input,
                                   const zorv_check_options *options,
                                   zorv_result **result, zorv_error **error);

/* ------------------------------------------------------------------------
 * Scan
 * --------------------------------------------------------------------- */

/** What `zorv-checkimage --scan FILE` takes. Owned by the caller. */
typedef struct zorv_scan_options zorv_scan_options;

/** New options: none of the below. NULL without memory. */
ZORV_EXPORT zorv_scan_options *zorv_scan_options_new(void);

/** --list-rejected: the document and report list rejected candidates. */
ZORV_EXPORT zorv_status zorv_scan_options_set_list_rejected(
    zorv_scan_options *options, int on);

/** --digest: SHA-256 of each find's chain and of its images' contents. */
ZORV_EXPORT zorv_status zorv_scan_options_set_digest(
    zorv_scan_options *options, int on);

/** --carve DIR: each find's chain written to `dir`; NULL: none. */
ZORV_EXPORT zorv_status zorv_scan_options_set_carve(
    zorv_scan_options *options, const char *dir);

/** --map FILE.svg: the picture of the dump written to `svg_path`; NULL:
 *  none. */
ZORV_EXPORT zorv_status zorv_scan_options_set_map(zorv_scan_options *options,
                                                  const char *svg_path);

/** Tells `progress` how far the scan has read; NULL takes it away. */
ZORV_EXPORT zorv_status zorv_scan_options_set_progress(
    zorv_scan_options *options, zorv_progress_fn progress, void *user);

/**
 * The scan's whole --json document goes to `output` as the scan writes it
 * (the program writes it at the end; its finds wait in a spool on disk, so
 * the memory of the scan stays flat however many there are); the result
 * then holds no document. Not copied: `output` must live until the scan
 * returns. NULL takes it away (the result holds the document, in memory).
 */
ZORV_EXPORT zorv_status zorv_scan_options_set_json_output(
    zorv_scan_options *options, zorv_output *output);

/** Frees `options` (not its json output); NULL does nothing. */
ZORV_EXPORT void zorv_scan_options_free(zorv_scan_options *options);

/** One find of a scan, valid only during the callback it is handed to. */
typedef struct zorv_find zorv_find;

/** Where the find's first header is in the input. */
ZORV_EXPORT unsigned long long zorv_find_offset(const zorv_find *find);

/** The bytes of the find's chain from its first header to just after the
 *  last byte of its images that the input holds. */
ZORV_EXPORT unsigned long long zorv_find_length(const zorv_find *find);

/** The images of the find's chain. */
ZORV_EXPORT unsigned zorv_find_image_count(const zorv_find *find);

/** ZORV_OK when every image of the find is sound, else ZORV_CORRUPT. */
ZORV_EXPORT zorv_status zorv_find_status(const zorv_find *find);

/**
 * The find's element of the document's "found" array, byte for byte as
 * the document holds it (the same indentation, no comma after it, no line
 * end), so that parsing it gives the element of the parsed document's
 * "found". NUL-terminated; its length in *len when len is not NULL. Valid
 * only during the callback.
 */
ZORV_EXPORT const char *zorv_find_json(const zorv_find *find, size_t *len);

/** Handed each find; returns 0 to go on, nonzero to stop the scan
 *  (ZORV_E_CANCELLED). */
typedef int (*zorv_find_fn)(void *user, const zorv_find *find);

/**
 * Scans the flash dump in `input` with `options` (NULL: none), as
 * `zorv-checkimage --scan [--json] FILE` does. Each find reaches `on_find`
 * (may be NULL) with `user` in file order as it is found, on the thread of
 * the call. On ZORV_OK (an image found and every one sound) and
 * ZORV_CORRUPT (none found, or one is corrupt) *result is set; on anything
 * else *result is NULL and *error says what failed (and no carved file and
 * no map is left, as the program leaves none). When a find callback stops
 * the scan, the json output has received part of the document.
 */
ZORV_EXPORT zorv_status zorv_scan(const zorv_input *input,
                                  const zorv_scan_options *options,
                                  zorv_find_fn on_find, void *user,
                                  zorv_result **result, zorv_error **error);

/* ------------------------------------------------------------------------
 * zorv-makeimage: create, combine, dump
 * --------------------------------------------------------------------- */

/** What `zorv-makeimage -t...` takes. Owned by the caller. */
typedef struct zorv_create_options zorv_create_options;

/** New options: every setting 0, as the program leaves one not given; a
 *  type must be set before zorv_create takes them. NULL without memory. */
ZORV_EXPORT zorv_create_options *zorv_create_options_new(void);

/** -t: the image type (ContentsType), 1 to 15 as the program takes it;
 *  ZORV_E_USAGE for another. */
ZORV_EXPORT zorv_status zorv_create_options_set_type(
    zorv_create_options *options, unsigned long type);

/**
 * -v: the contents version, as the program reads the text after "-v"
 * ("1.0.0.0R1"). ZORV_E_USAGE, with nothing changed, for a text the
 * program refuses.
 */
ZORV_EXPORT zorv_status zorv_create_options_set_version(
    zorv_create_options *options, const char *version);

/** -i: the product code, two bytes, as the program reads the text after
 *  "-i" ("P1"); ZORV_E_USAGE for another length. */
ZORV_EXPORT zorv_status zorv_create_options_set_product(
    zorv_create_options *options, const char *product);

/** -r: the load address; ZORV_E_USAGE for 0, which the program refuses. */
ZORV_EXPORT zorv_status zorv_create_options_set_load_address(
    zorv_create_options *options, unsigned long address);

/** -pimg: the size in kB asked for the image partition. */
ZORV_EXPORT zorv_status zorv_create_options_set_image_partition(
    zorv_create_options *options, unsigned long kbytes);

/** -ptot: the size in kB asked for all partitions. */
ZORV_EXPORT zorv_status zorv_create_options_set_total_partition(
    zorv_create_options *options, unsigned long kbytes);

/** Frees `options`; NULL does nothing. */
ZORV_EXPORT void zorv_create_options_free(zorv_create_options *options);

/**
 * Create mode: makes an image of `source` with `options` (not NULL: a type
 * is required, as -t is) into `image`. `image` NULL writes, for a path source, the
 * file the program names for it (".bin" becomes ".rom", anything else gets
 * ".rom"); ZORV_E_USAGE for any other source. `report` (may be NULL)
 * receives the lines the program prints on standard output (the length and
 * checksum lines). ZORV_OK when the image was written whole; ZORV_TROUBLE,
 * with the program's message in *error, otherwise. The messages name a
 * source without a path by its name ("-") and an image for a write
 * callback "-".
 */
ZORV_EXPORT zorv_status zorv_create(const zorv_input *source,
                                    const zorv_create_options *options,
                                    zorv_output *image, zorv_output *report,
                                    zorv_error **error);

/**
 * Combine mode: the `count` (2 or 3) images at `images` into the chain
 * `chain`, by the program's rules (an input other than the last must be one
 * whole image). `report` (may be NULL) receives the lines the program
 * prints on standard output. ZORV_E_USAGE for another count or a NULL.
 * The mode opens its inputs by name: a descriptor is opened again as
 * /proc/self/fd/N (a regular file from its start), memory and what a read
 * callback gives are first copied into an unnamed file in memory; the
 * messages name those inputs, and a chain for a write callback, by their
 * /proc/self/fd/N.
 */
ZORV_EXPORT zorv_status zorv_combine(const zorv_input *const *images,
                                     size_t count, zorv_output *chain,
                                     zorv_output *report, zorv_error **error);

/**
 * Dump mode: the report of every header of the image or chain in `image`,
 * as `zorv-makeimage -d` prints it, to `report` (must not be NULL). The
 * walk goes from header to header by position: a descriptor that cannot be
 * positioned (a pipe) shows only its first header, as it does to the
 * program; memory and what a read callback gives are first copied into an
 * unnamed file in memory, and show every header.
 */
ZORV_EXPORT zorv_status zorv_dump(const zorv_input *image,
                                  zorv_output *report, zorv_error **error);

/* ------------------------------------------------------------------------
 * Signatures
 * --------------------------------------------------------------------- */

/**
 * Signs `image` as `zorv-checkimage --sign` does: checks the chain and
 * signs the whole input in the same read, the signature's trusted comment
 * the record of the chain. `secret_key_path` is a minisign secret key;
 * `passphrase` its passphrase (NULL for a key stored without one; a sealed
 * key with NULL fails). `signature` NULL writes NAME.minisig for a path
 * input (NAME the input's name), a path writes that file whole or not at
 * all, a writer receives the signature file's bytes. ZORV_CORRUPT when the
 * chain is corrupt (nothing is signed) or the key cannot be used;
 * ZORV_TROUBLE when a file cannot be read or written.
 */
ZORV_EXPORT zorv_status zorv_sign(const zorv_input *image,
                                  const char *secret_key_path,
                                  const char *passphrase,
                                  zorv_output *signature, zorv_error **error);

/**
 * Verifies the detached minisign signature `signature` (NULL: NAME.minisig,
 * NAME the input's name) of `image` with the public key in
 * `public_key_path` (a .pub file or a folder of them), as --key checks it.
 * ZORV_OK: the signature holds and its record of the chain is this chain;
 * ZORV_CORRUPT: it does not (why in *error's message too, when error is
 * not NULL); ZORV_TROUBLE when the key, the signature or the image cannot
 * be read.
 */
ZORV_EXPORT zorv_status zorv_verify(const zorv_input *image,
                                    const char *public_key_path,
                                    const zorv_input *signature,
                                    zorv_error **error);

#ifdef __cplusplus
}
#endif

#endif /* ZORV_ZORV_H */
