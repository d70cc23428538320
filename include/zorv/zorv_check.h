/*
 * zorv/zorv_check.h - zorv-checkimage's check, scan and signatures.
 *
 * Part of the C interface of <zorv/zorv.h>, which includes it: include that
 * one. The rules at the top of zorv.h hold here too.
 */
#ifndef ZORV_ZORV_CHECK_H
#define ZORV_ZORV_CHECK_H

#include <zorv/zorv.h>

#ifdef __cplusplus
extern "C" {
#endif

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
 * no map is left, as the program leaves none). The document is written
 * once the whole input has been scanned: a scan stopped or failed before
 * then writes none of it to the json output.
 */
ZORV_EXPORT zorv_status zorv_scan(const zorv_input *input,
                                  const zorv_scan_options *options,
                                  zorv_find_fn on_find, void *user,
                                  zorv_result **result, zorv_error **error);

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

#endif /* ZORV_ZORV_CHECK_H */
