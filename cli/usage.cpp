#include "cli/cli.hpp"

namespace zorv {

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

}  // namespace zorv
