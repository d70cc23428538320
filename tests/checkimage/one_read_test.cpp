// Extraction and unpacking read the image once: what becomes of the file
// after that read (another file renamed over it, its bytes rewritten in
// place) changes nothing of what they write, with a signature checked or
// without. The file is changed where the read is over (the requests'
// afterRead), into bytes that keep every checksum: two aligned words of
// image 1's contents swapped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "checkimage/extract.hpp"
#include "checkimage/sign_command.hpp"
#include "checkimage/unpack.hpp"
#include "signature_test_files.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using namespace signature_test;

// A way for the image file to change under a running command. `what` goes into the failure trace,
// and `apply` gets the file's path and the bytes it is to hold afterwards.
struct Change {
  const char* what;
  std::function<void(const std::string& image, const std::string& bytes)> apply;
};

// The two would reach a second read by different routes. After a rename, a descriptor opened
// earlier still gives the old bytes, and it takes a second open by name to see the new ones. A
// rewrite in place shows through an open descriptor as well.
const std::vector<Change> kChanges = {
    {"renamed over",
     [](const std::string& image, const std::string& bytes) {
       test::writeFile(image + ".new", bytes);
       ASSERT_EQ(std::rename((image + ".new").c_str(), image.c_str()), 0);
     }},
    {"rewritten in place",
     [](const std::string& image, const std::string& bytes) {
       // Without O_TRUNC the same file stays in place and is not emptied first; the new bytes have
       // the old length, so they cover it exactly.
       const int fd = open(image.c_str(), O_WRONLY);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0),
                 static_cast<ssize_t>(bytes.size()));
       ASSERT_EQ(close(fd), 0);
     }},
};

class OneReadTest : public testing::Test {
 protected:
  void SetUp() override {
    chain = twoImageChain("abcdefgh", "xyz");
    swapped = chain;
    // "abcdefgh" becomes "efghabcd": the length is the same, so image 2 stays where it was, and
    // output made from a later read would show the swap.
    swapped.replace(IMAGE_HEADER_SIZE, 8, "efghabcd");
    // The chain is signed before it is changed. The signature serves the signed runs that follow,
    // since run() puts these same bytes back first.
    test::writeFile(image, chain);
    SignRequest request;
    request.imagePath = image.c_str();
    request.secretKeyPath = kSecretKey.c_str();
    ASSERT_EQ(runCommand([&](const CheckStreams& io) {
                return signImageFile(request, io);
              }).verdict,
              Verdict::Ok);
  }
  // Runs `mode` on the image, with the test key or without, the image
  // changed once it has been read.
  CommandRun run(const Change& change, bool signedRun,
                 const std::function<Verdict(const SignatureSource&,
                                             const std::function<void()>&,
                                             const CheckStreams&)>& mode) {
    // The run before left the swapped bytes in the file, so the signed state has to be restored
    // here.
    test::writeFile(image, chain);
    SignatureSource source;
    if (signedRun) source.keys = {kPublicKey};
    return runCommand([&](const CheckStreams& io) {
      return mode(
          source, [&] { change.apply(image, swapped); }, io);
    });
  }

  test::TempDir dir;
  // Declared after `dir` because its initializer uses it, and members are initialized in the order
  // of declaration.
  const std::string image = dir / "c.rom";
  std::string chain;
  std::string swapped;
};

TEST_F(OneReadTest, WhatIsWrittenIsWhatWasReadBeforeTheFileChanged) {
  for (const Change& change : kChanges) {
    // Two changes, signed or not, with two extractions and one unpacking for each pair: twelve
    // runs.
    for (const bool signedRun : {false, true}) {
      SCOPED_TRACE(std::string(change.what) + (signedRun ? ", signed" : ""));
      const std::string fresh = dir / "fresh.bin";
      const std::string existing = dir / "existing.bin";
      const std::string parts = dir / "parts";
      (void)std::remove(fresh.c_str());
      // Both outputs are reset in each round, so one extraction creates its file and the other
      // replaces a file that has contents already.
      test::writeFile(existing, "old contents");
      for (const std::string& output : {fresh, existing}) {
        const CommandRun extracted =
            run(change, signedRun,
                [&](const SignatureSource& source,
                    const std::function<void()>& afterRead,
                    const CheckStreams& io) {
                  return extractImage({1,
                                       image.c_str(),
                                       output.c_str(),
                                       true,
                                       false,
                                       nullptr,
                                       source,
                                       {},
                                       afterRead},
                                      io);
                });
        EXPECT_EQ(extracted.verdict, Verdict::Ok) << extracted.err;
        // A second read after the change would give "efghabcd" here.
        EXPECT_EQ(test::readFile(output), "abcdefgh");
      }
      // Starts the round without the directory, so that files left by the round before cannot
      // satisfy the checks below.
      std::filesystem::remove_all(parts);
      const CommandRun unpacked = run(
          change, signedRun,
          [&](const SignatureSource& source,
              const std::function<void()>& afterRead, const CheckStreams& io) {
            return unpackImage({image.c_str(),
                                parts.c_str(),
                                true,
                                false,
                                nullptr,
                                source,
                                {},
                                afterRead},
                               io);
          });
      EXPECT_EQ(unpacked.verdict, Verdict::Ok) << unpacked.err;
      EXPECT_EQ(test::readFile(parts + "/image1.bin"), "abcdefgh");
      EXPECT_EQ(test::readFile(parts + "/image2.bin"), "xyz");
    }
  }
}

}  // namespace
}  // namespace zorv
