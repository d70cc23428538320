// Fixture of the end-to-end tests: each test runs the built tool in a fresh
// directory and compares standard output, standard error and exit status
// byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "test_support.hpp"

namespace zorv::test {

// The usage text, written out here independently of the tool, a line of
// the text a line of the source.
// clang-format off
inline const std::string kUsage =
    "Create a tavir image file, appending suffix .rom (or changing .bin to .rom)\n"
    "zorv-makeimage -t<type> source_name [-v<version>] [-i<id>] [-r<addr>] [-pimg<size>] [-ptot<size>]\n"
    "zorv-makeimage -c <image1> <image2> <combined_image>\n"
    "zorv-makeimage -d <image>\n"
    "     -t<type>    : image type to create\n"
    "     -v<version> : image contents version to store in header\n"
    "     -i<id>      : product code image is intended for\n"
    "     -r<addr>    : address in ram to load/jump to\n"
    "     -pimg<size> : size (in kB) requested for image partition (and growth)\n"
    "     -ptot<size> : size (in kB) requested for all partitions (and growth)\n"
    "     -c          : combine two or more .rom images\n"
    "     -d          : dump info for a .rom image\n"
    "  Examples:\n"
    "     zorv-makeimage -t2  u-boot.bin -v1.0.0.0R1 -iP1 -r0x23f00000 -> u-boot.rom\n"
    "     zorv-makeimage -t4  kelo-uImage                   -> kelo-uImage.rom\n"
    "     zorv-makeimage -t5  kelo-rootfs.jffs2             -> kelo-rootfs.jffs2.rom\n"
    "     zorv-makeimage -t10 kelo-rootfs.ubifs             -> kelo-rootfs.ubifs.rom\n"
    "     zorv-makeimage -t11 customer.oem -v1.0.0.0R1 -iP1 -> customer.oem.rom\n"
    "     zorv-makeimage -t12 jox-rootfs.tar.lzma           -> jox-rootfs.tar.lzma.rom\n"
    "     zorv-makeimage -c kelo-uImage.rom kelo-rootfs.ubifs.rom kelo.rom\n"
    "     zorv-makeimage -c kelo-uImage.rom kelo-rootfs.ubifs.rom python_kelo.rom kelo.rom\n";
// clang-format on

class CliTest : public ::testing::Test {
 protected:
  ToolRun run(const std::vector<std::string>& args,
              const std::function<void()>& whileRunning = {}) {
    return runTool(dir_.path(), args, whileRunning);
  }
  ToolRun check(const std::vector<std::string>& args,
                const std::function<void()>& whileRunning = {}) {
    return runProgram(ZORV_CHECKIMAGE_PATH, dir_.path(), args, whileRunning);
  }
  // Either program, started as `options` say.
  ToolRun start(const std::string& program,
                const std::vector<std::string>& args,
                const RunOptions& options) {
    return runProgram(program, dir_.path(), args, {}, options);
  }
  std::string path(const std::string& name) const { return dir_ / name; }
  void write(const std::string& name, const std::string& bytes) const {
    writeFile(path(name), bytes);
  }
  std::string read(const std::string& name) const {
    return readFile(path(name));
  }
  bool exists(const std::string& name) const { return fileExists(path(name)); }

  // Creates `name` from `contents` with create mode; asserts success.
  void create(const std::string& name, const std::string& contents,
              const std::vector<std::string>& options) {
    write(name, contents);
    const ToolRun made = run(createArgs(options, name));
    ASSERT_EQ(made.status, 0) << made.out << made.err;
  }
  // Creates `name` as create mode makes `image` from it.
  void create(const std::string& name, const KnownImage& image) {
    create(name, image.contents, image.options);
  }

 private:
  TempDir dir_;
};

// Expects one exact outcome of a run.
inline void expectRun(const ToolRun& run, const std::string& out,
                      const std::string& err, int status) {
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(run.status, status);
}

}  // namespace zorv::test
