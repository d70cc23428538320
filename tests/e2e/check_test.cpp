// zorv-checkimage end to end: good images, a corrupt one and warnings as
// the text report prints them (which check gives which finding is tested
// on the chain check), broken chains, chains with a padded last input,
// usage.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "checkimage_fixture.hpp"

namespace zorv::test {
namespace {

const std::string kLineA =
    "image 1 at 0x0: type 2, version 1.0.0.0R1, product P1, 3 bytes, "
    "checksum 0x9E9D9CFF: ok\n";
const std::string kLineB =
    "image 2 at 0x103: type 4, version none, product none, 5 bytes, "
    "checksum 0x399D9C9B: ok\n";

TEST_F(CheckImageTest, SoundImagesAndChainsAreOkAndTheirPaddingIsANote) {
  expectRun(check({"a.rom"}), kLineA + "1 image, all ok\n", "", 0);
  expectRun(check({"ab.rom"}), kLineA + kLineB + "2 images, all ok\n", "", 0);
  expectRun(check({"aba.rom"}),
            kLineA + kLineB +
                "image 3 at 0x208: type 2, version 1.0.0.0R1, product P1, 3 "
                "bytes, checksum 0x9E9D9CFF: ok\n3 images, all ok\n",
            "", 0);
  write("padded.rom", read("ab.rom") + std::string(300, '\xFF'));
  expectRun(check({"padded.rom"}),
            kLineA + kLineB +
                "  note: offset 0x208: trailing bytes: 300 bytes of 0xFF flash "
                "padding after the last image\n2 images, all ok\n",
            "", 0);
  write("zeros.rom", read("a.rom") + std::string(5, '\0'));
  expectRun(check({"zeros.rom"}),
            kLineA +
                "  note: offset 0x103: trailing bytes: 5 bytes of 0x00 padding "
                "after the last image\n1 image, all ok\n",
            "", 0);
  // Quiet: nothing to say about good images, padding included.
  expectRun(check({"--quiet", "padded.rom"}), "", "", 0);
}

// A corrupt file as the text report prints it, whole and quiet. Which
// findings each check gives, each failing alone, is tested on the chain
// check (chain_check_test.cpp).
TEST_F(CheckImageTest,
       ACorruptFileIsPrintedWithItsFindingsAndQuietPrintsThemAlone) {
  // A flipped contents byte fails both contents checksums.
  std::string flippedContents = read("ab.rom");
  flippedContents[256 + 1] ^= 0x10;  // "abc" becomes "arc"
  write("bad.rom", flippedContents);
  expectRun(check({"bad.rom"}),
            "image 1 at 0x0: type 2, version 1.0.0.0R1, product P1, 3 bytes, "
            "checksum 0x9E8D9CFF: corrupt\n"
            "  corrupt: image 1, offset 0x34: ContentsChecksum32: expected "
            "0x9E8D9CFF, found 0x9E9D9CFF\n"
            "  corrupt: image 1, offset 0x5C: ContentsFinalChecksum32: "
            "expected 0x9E8D9CFF, found 0x9E9D9CFF\n" +
                kLineB + "2 images, 1 corrupt\n",
            "", 1);
  // Quiet prints the problem alone.
  std::string flippedHeader = read("ab.rom");
  flippedHeader[259 + 20] ^= 1;  // RebootOption of image 2
  write("bad.rom", flippedHeader);
  expectRun(check({"-q", "bad.rom"}),
            "  corrupt: image 2, offset 0x113: HeaderChecksum32: expected "
            "0xE5563E71, found 0xE6563E71\n",
            "", 1);
}

TEST_F(CheckImageTest,
       BrokenLinksAndCutFilesAreCorruptAndUnreadableFilesAreStatus2) {
  // A chain followed by two images, linked as if the chain were one image:
  // its first header claims all 1040 bytes, its inner last header is linked
  // to the image after it, whose own header then ends the chain before the
  // last image, short of the length the first header claims.
  std::string abab = withU32(read("ab.rom"), 208, 1040, 0);
  abab = withU32(abab, 0x103 + 200, 261);
  abab = withU32(abab, 0x103 + 208, 520, 0x103);
  write("abab.rom", abab + read("a.rom") + read("b.rom"));
  // Image 1's line waits for its links to be judged, so that it never
  // calls ok an image that the summary counts corrupt.
  expectRun(check({"abab.rom"}),
            "image 1 at 0x0: type 2, version 1.0.0.0R1, product P1, 3 bytes, "
            "checksum 0x9E9D9CFF: corrupt\n"
            "  corrupt: image 1, offset 0xD0: ChainedImageLengthRemaining: "
            "expected 779, found 1040\n" +
                kLineB +
                "image 3 at 0x208: type 2, version 1.0.0.0R1, product P1, 3 "
                "bytes, checksum 0x9E9D9CFF: ok\n"
                "  warning: offset 0x30B: trailing bytes: 261 bytes after the "
                "last image that are not padding\n"
                "3 images, 1 corrupt\n",
            "", 1);

  // The file ends where the chain says another image follows.
  write("cut.rom", read("aba.rom").substr(0, 520));
  const ToolRun cut = check({"cut.rom"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out,
            kLineA +
                "image 2 at 0x103: type 4, version none, product none, "
                "5 bytes, checksum 0x399D9C9B: ok\n"
                "image 3 at 0x208: no complete header: corrupt\n"
                "  corrupt: image 3, offset 0x208: header: missing: the "
                "file ends where the chain continues\n"
                "3 images, 1 corrupt\n");

  // Cut inside the contents of an image that has a successor: that image
  // is truncated, and nothing follows it.
  write("cut.rom", read("ab.rom").substr(0, 258));
  expectRun(check({"cut.rom"}),
            "image 1 at 0x0: type 2, version 1.0.0.0R1, product P1, 3 bytes, "
            "checksum 0x9E9DFFFF: corrupt\n"
            "  corrupt: image 1, offset 0x102: contents: truncated: expected 3 "
            "bytes, found 2\n"
            "1 image, 1 corrupt\n",
            "", 1);

  write("empty", "");
  expectRun(check({"empty"}),
            "image 1 at 0x0: no complete header: corrupt\n"
            "  corrupt: image 1, offset 0x0: header: truncated: expected 256 "
            "bytes, found 0\n1 image, 1 corrupt\n",
            "", 1);
  expectRun(check({"missing.rom"}), "",
            "zorv-checkimage: cannot open 'missing.rom': No such file or "
            "directory\n",
            2);
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  expectRun(check({"dir"}), "",
            "zorv-checkimage: cannot read 'dir': Is a directory\n", 2);
}

// The warnings as the text report prints them, whole and quiet; which
// files give them is tested on the chain check (chain_check_test.cpp).
TEST_F(CheckImageTest, WarningsArePrintedWholeAndQuietAndLeaveStatus0) {
  create("big", std::string(1000, 'x'), {"-t3", "-pimg1"});
  write("tail.rom", read("big.rom") + "junk");
  expectRun(check({"tail.rom"}),
            "image 1 at 0x0: type 3, version none, product none, 1000 bytes, "
            "checksum 0x5A5A5A5A: ok\n"
            "  warning: image 1, offset 0xCC: ImagePartitionSizeKBytes: the "
            "image of 1256 bytes does not fit the partition of 1 kB (1024 "
            "bytes)\n"
            "  warning: offset 0x4E8: trailing bytes: 4 bytes after the last "
            "image that are not padding\n"
            "1 image, all ok\n",
            "", 0);
  // Quiet prints warnings too.
  create("fits", std::string(768, 'x'), {"-t3", "-pimg1"});
  write("mixed.rom", read("fits.rom") + std::string("\xFF\xFF\x00", 3));
  expectRun(check({"-q", "mixed.rom"}),
            "  warning: offset 0x400: trailing bytes: 3 bytes after the last "
            "image that are not padding\n",
            "", 0);
}

// Combine counts flash padding after its last input in the remaining
// lengths; the checker accepts every such chain of sound single images, the
// last one padded, and still notes the padding.
TEST_F(CheckImageTest, ChainsWithAPaddedLastInputAreSound) {
  create("k", std::string(1000, 'k'), {"-t4"});
  for (const char fill : {'\xFF', '\0'}) {
    for (const std::size_t pad : {1u, 3u, 256u, 4096u}) {
      write("last.rom", read("b.rom") + std::string(pad, fill));
      ASSERT_EQ(check({"-q", "last.rom"}).status, 0);
      for (const auto& inputs : std::vector<std::vector<std::string>>{
               {"a.rom", "last.rom"},
               {"k.rom", "a.rom", "last.rom"},
               {"a.rom", "k.rom", "last.rom"}}) {
        std::vector<std::string> args = {"-c"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.push_back("chain.rom");
        ASSERT_EQ(run(args).status, 0);
        const ToolRun checked = check({"chain.rom"});
        EXPECT_EQ(checked.status, 0) << checked.out;
        EXPECT_NE(checked.out.find("padding after the last image"),
                  std::string::npos);
      }
    }
  }
}

TEST_F(CheckImageTest,
       BadCommandLinesGetStatus2WhileHelpAndVersionGoToStandardOutput) {
  const std::string tryHelp =
      "Try 'zorv-checkimage --help' for more information.\n";
  expectRun(check({}), "", "zorv-checkimage: missing image operand\n" + tryHelp,
            2);
  expectRun(check({"a.rom", "b.rom"}), "",
            "zorv-checkimage: too many operands\n" + tryHelp, 2);
  expectRun(check({"--bogus", "a.rom"}), "",
            "zorv-checkimage: unrecognized option '--bogus'\n" + tryHelp, 2);
  expectRun(check({"-x", "0", "a.rom", "o"}), "",
            "zorv-checkimage: invalid image number '0'\n" + tryHelp, 2);
  expectRun(check({"-x", "1", "a.rom"}), "",
            "zorv-checkimage: --extract needs IMAGE and OUTPUT\n" + tryHelp, 2);
  expectRun(
      check({"-f", "a.rom"}), "",
      "zorv-checkimage: --force goes with --extract, --unpack or --sign\n" +
          tryHelp,
      2);
  // The C library's own messages, under the program's name.
  expectRun(
      check({"--help=1"}), "",
      "zorv-checkimage: option '--help' doesn't allow an argument\n" + tryHelp,
      2);
  expectRun(
      check({"--quiet=1", "a.rom"}), "",
      "zorv-checkimage: option '--quiet' doesn't allow an argument\n" + tryHelp,
      2);
  expectRun(
      check({"a.rom", "--extract"}), "",
      "zorv-checkimage: option '--extract' requires an argument\n" + tryHelp,
      2);
  expectRun(check({"-z", "a.rom"}), "",
            "zorv-checkimage: invalid option -- 'z'\n" + tryHelp, 2);
  expectRun(check({"--version"}),
            "zorv-checkimage (zorv-makeimage) " ZORV_VERSION "\n", "", 0);
  const ToolRun help = check({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind(
                "Usage: zorv-checkimage [--quiet] [--digest] [--key PUBKEY "
                "[--signature FILE]]\n",
                0),
            0u);
  EXPECT_EQ(help.err, "");
  expectGolden("zorv-checkimage.help.txt", help.out);
}

}  // namespace
}  // namespace zorv::test
