/*
 * zorv/zorv_make.h - zorv-makeimage's create, combine and dump.
 *
 * Part of the C interface of <zorv/zorv.h>, which includes it: include that
 * one. The rules at the top of zorv.h hold here too.
 */
#ifndef ZORV_ZORV_MAKE_H
#define ZORV_ZORV_MAKE_H

#include <zorv/zorv.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif /* ZORV_ZORV_MAKE_H */
