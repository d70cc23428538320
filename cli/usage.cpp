/*
 * Holds the long texts that zorv-makeimage and zorv-checkimage show their users, each returned as
 * a pointer to a string literal that lasts as long as the program, so a caller neither frees nor
 * changes it. One text is plain and the other is a printf format, so a percent sign stands for
 * itself in the first but starts a conversion in the second. Nothing here is built from the
 * parsers' tables: a change to an option, an operand or a limit in either parser has to be carried
 * over by hand.
 */
#include "cli/checkimage_args.hpp"
#include "cli/makeimage_args.hpp"

namespace zorv {

// The pieces are joined with nothing between them, so a line ends only at a "\n" and a sentence
// split over two pieces needs its space inside the quotes. The create form lists its options in
// the order the parser looks for them, and that order is binding for the user. The names
// source_name, <image1>, <combined_image> and <image> also appear in the parser's messages about
// empty file names, so rename them in both places. The names after the arrows follow
// imageOutputName: u-boot.bin loses its ending and becomes u-boot.rom, while kelo-uImage only
// gains one.
const char* usageText() {
  // The image types of the examples are padded to two columns.
  return "Create a tavir image file, appending suffix .rom (or changing .bin "
         "to .rom)\n"
         "zorv-makeimage -t<type> source_name [-v<version>] [-i<id>] "
         "[-r<addr>] [-pimg<size>] [-ptot<size>]\n"
         "zorv-makeimage -c <image1> <image2> <combined_image>\n"
         "zorv-makeimage -d <image>\n"
         "     -t<type>    : image type to create\n"
         "     -v<version> : image contents version to store in header\n"
         "     -i<id>      : product code image is intended for\n"
         "     -r<addr>    : address in ram to load/jump to\n"
         "     -pimg<size> : size (in kB) requested for image partition (and "
         "growth)\n"
         "     -ptot<size> : size (in kB) requested for all partitions (and "
         "growth)\n"
         "     -c          : combine two or more .rom images\n"
         "     -d          : dump info for a .rom image\n"
         "  Examples:\n"
         "     zorv-makeimage -t2  u-boot.bin -v1.0.0.0R1 -iP1 -r0x23f00000 "
         "-> u-boot.rom\n"
         "     zorv-makeimage -t4  kelo-uImage                   -> "
         "kelo-uImage.rom\n"
         "     zorv-makeimage -t5  kelo-rootfs.jffs2             -> "
         "kelo-rootfs.jffs2.rom\n"
         "     zorv-makeimage -t10 kelo-rootfs.ubifs             -> "
         "kelo-rootfs.ubifs.rom\n"
         "     zorv-makeimage -t11 customer.oem -v1.0.0.0R1 -iP1 -> "
         "customer.oem.rom\n"
         "     zorv-makeimage -t12 jox-rootfs.tar.lzma           -> "
         "jox-rootfs.tar.lzma.rom\n"
         "     zorv-makeimage -c kelo-uImage.rom kelo-rootfs.ubifs.rom "
         "kelo.rom\n"
         "     zorv-makeimage -c kelo-uImage.rom kelo-rootfs.ubifs.rom "
         "python_kelo.rom kelo.rom\n";
}

// The format has six "%s", one for each usage form, so the caller must pass the name six times; a
// form added or dropped here changes that number, and a literal percent sign would have to be
// doubled. In the raw string, line ends and leading spaces are printed as typed, so the text
// cannot be indented with the code, and a closing parenthesis directly before a double quote would
// end it early. The forms mirror the parser's conflict table, which is why --json is absent from
// the --extract form, and IMAGE, OUTPUT and FILE are the names its operand errors use.
const char* checkImageHelpFormat() {
  // Each "%s" is the program's name.
  return R"(Usage: %s [--quiet] [--digest] [--key PUBKEY [--signature FILE]]
            IMAGE
  or:  %s --json [--digest] [--key PUBKEY [--signature FILE]]
            IMAGE
  or:  %s --scan [--json] [--list-rejected] [--digest]
            [--map FILE.svg] [--carve DIR] FILE
  or:  %s [--quiet] [--force] [--key PUBKEY [--signature FILE]]
            --extract N IMAGE OUTPUT
  or:  %s [--quiet] [--force] [--key PUBKEY [--signature FILE]]
            --unpack DIR IMAGE
  or:  %s [--quiet] [--force] --sign SECRETKEY
            [--passphrase-file FILE] [--signature FILE] IMAGE
Each with --progress; all but --scan and --sign with --expect-product CODE,
--expect-type N[,N...] and --min-version VERSION.
Check that every image of a .rom image or image chain is safe to flash,
or write the contents of image N of the chain to OUTPUT, or take the
chain apart into DIR with a script that rebuilds it, or find every
image in FILE, a flash dump (- reads standard input), or sign IMAGE.

Checks: HeaderID, HeaderLength, HeaderChecksum32, the contents being all
present, ContentsChecksum32, ContentsFinalChecksum32, ContentsFinalLength,
OffsetToNextHeader and ChainedImageLengthRemaining; warns when an image
does not fit its ImagePartitionSizeKBytes, or when bytes that are not
0xFF or 0x00 padding follow the last image.

  -q, --quiet       print only problems
      --json        print the report as one JSON document (not with
                    --quiet, --extract or --unpack)
      --scan        find every image in FILE wherever it starts, and
                    check each chain found
      --list-rejected  with --scan, list each HeaderID whose header
                    checksum fails
      --map=FILE.svg  with --scan, draw the dump's regions, the chains
                    found and the rejected candidates as a picture (SVG)
      --carve=DIR   with --scan, write each chain found to DIR (made, or
                    empty) as a file named by its offset (0x00100000.rom)
  -x, --extract=N   write the contents of image N (1 is the first) to OUTPUT,
                    after checking that image's header and checksums
  -u, --unpack=DIR  take IMAGE apart into DIR (made, or empty): the contents
                    of every image, the padding after the chain, and
                    rebuild.sh, which makes IMAGE again with zorv-makeimage
  -f, --force       extract image N, or unpack IMAGE, even when corrupt or
                    when its signature fails; sign a corrupt IMAGE
      --digest      add SHA-256 of the file and of each image's contents;
                    with --scan, of each find's chain and images' contents
      --key=PUBKEY  also check IMAGE.minisig, a minisign signature of the
                    whole file by the key in PUBKEY (minisign -G makes
                    keys); with --extract or --unpack, write nothing
                    unless it holds. Given again, or naming a folder of
                    .pub files, the signature's key id picks the key. A
                    signature of the chain alone holds for a file that
                    goes on after the chain with 0xFF only, or 0x00 only
                    (a partition read back from flash)
      --signature=FILE  the signature is FILE, not IMAGE.minisig
      --expect-product=CODE  every image is for product CODE (as
                    zorv-makeimage -i sets it)
      --expect-type=N[,N...]  every image's ContentsType is one of these;
                    given again, the lists add up
      --min-version=VERSION  every image's version is VERSION (as
                    zorv-makeimage -v writes it) or newer: the numbers in
                    turn, then the release letter, A, B, T, R, then its
                    number; an image that misses any of these is corrupt,
                    and only with --key are the fields the signer's
      --sign=SECRETKEY  check IMAGE, then write IMAGE.minisig, signed with
                    the minisign secret key SECRETKEY; its trusted comment
                    records each image's type, version, product, length
                    and checksum
      --passphrase-file=FILE  the passphrase of SECRETKEY is the first
                    line of FILE (else it is asked on the terminal)
      --progress    show the progress line of any mode on standard error
                    even when it is not a terminal (as plain lines there)
      --help        display this help and exit
      --version     output version information and exit

Exit status: 0 if all is ok (warnings allowed), 1 if an image is corrupt
(or, for --unpack, cannot be rebuilt; for --scan, none is found), the file
is no image, the signature fails or the secret key does not open, 2 on a
usage error or a file that cannot be read or written (one that is not
there included).
)";
}

}  // namespace zorv
