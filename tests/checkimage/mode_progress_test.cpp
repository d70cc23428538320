// The progress line as the modes of zorv-checkimage that read a file more
// than once feed it: each read is a pass of its own, every pass reads as
// many bytes as it said it would (the line ends at "X of X"), and the last
// pass is the one the mode ends with.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "checkimage/check_command.hpp"
#include "checkimage/extract.hpp"
#include "checkimage/sign_command.hpp"
#include "checkimage/unpack.hpp"
#include "image/image_rules.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

// A chain of two images and flash padding: the first image's contents are
// larger than a read of the check, so that extracting the second passes
// them over by seeking.
std::string chainWithPadding() {
  std::string first = test::imageOf(std::string(600000, 'a'), 2);
  const std::string second = test::imageOf(std::string(1000, 'b'), 4);
  ImageHeader header = test::headerFromBytes(first);
  linkImageHeader(header,
                  static_cast<std::uint32_t>(first.size() + second.size()));
  first.replace(0, IMAGE_HEADER_SIZE, test::headerBytes(header));
  return first + second + std::string(5000, '\xFF');
}

const std::string kKey = std::string(ZORV_SOURCE_DIR) + "/examples/test-only";

struct Case {
  const char* what;
  // Runs the mode on `image` in `dir`, telling `progress`.
  std::function<Verdict(const std::string& dir, const std::string& image,
                        ProgressObserver* progress, const CheckStreams& io)>
      run;
  std::size_t passes;       // the passes that read anything
  std::uint64_t lastTotal;  // what the last of them read
};

TEST(ModeProgress, EveryPassReadsWhatItSaidItWould) {
  const std::string chain = chainWithPadding();
  const std::uint64_t size = chain.size();
  const Case cases[] = {
      {"extract to a new name: one pass, the contents kept as checked",
       [](const std::string& dir, const std::string& image,
          ProgressObserver* progress, const CheckStreams& io) {
         return extractImage({1,
                              image.c_str(),
                              (dir + "/new").c_str(),
                              false,
                              false,
                              progress,
                              {},
                              {},
                              {}},
                             io);
       },
       1, size},
      {"extract over a file: the check, then the contents again",
       [](const std::string& dir, const std::string& image,
          ProgressObserver* progress, const CheckStreams& io) {
         const std::string output = dir + "/old";
         test::writeFile(output, "old");
         return extractImage({2,
                              image.c_str(),
                              output.c_str(),
                              false,
                              false,
                              progress,
                              {},
                              {},
                              {}},
                             io);
       },
       2, 1000},
      {"unpack: the check, then the parts",
       [](const std::string& dir, const std::string& image,
          ProgressObserver* progress, const CheckStreams& io) {
         return unpackImage({image.c_str(),
                             (dir + "/parts").c_str(),
                             false,
                             false,
                             progress,
                             {},
                             {},
                             {}},
                            io);
       },
       2, 600000 + 1000 + 5000},
      {"sign, then check the signature",
       [](const std::string& /*dir*/, const std::string& image,
          ProgressObserver* progress, const CheckStreams& io) {
         const std::string secretKey = kKey + "-signing.key";
         const std::string publicKey = kKey + "-signing.pub";
         SignRequest sign;
         sign.imagePath = image.c_str();
         sign.secretKeyPath = secretKey.c_str();
         sign.progress = progress;
         if (signImageFile(sign, io) != Verdict::Ok) return Verdict::Trouble;
         progress->nextPass();
         return checkImageFile({image.c_str(),
                                ReportFormat::Text,
                                true,
                                {publicKey},
                                nullptr,
                                false,
                                progress,
                                {}},
                               io);
       },
       2, size},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string image = dir.path() + "/chain.rom";
    test::writeFile(image, chain);
    std::FILE* outFile = std::tmpfile();
    std::FILE* errFile = std::tmpfile();
    TextStream out(outFile);
    TextStream err(errFile);
    test::ProgressRecord progress;
    EXPECT_EQ(c.run(dir.path(), image, &progress, {out, err, "test"}),
              Verdict::Ok)
        << c.what;
    (void)std::fclose(outFile);
    (void)std::fclose(errFile);
    std::vector<test::ProgressRecord::Pass> passes;
    for (const auto& pass : progress.passes) {
      if (!pass.pieces.empty()) passes.push_back(pass);
    }
    ASSERT_EQ(passes.size(), c.passes) << c.what;
    for (const auto& pass : passes) {
      EXPECT_NE(pass.total, 0u) << c.what;
      EXPECT_EQ(pass.bytes(), pass.total) << c.what;
    }
    EXPECT_EQ(passes.back().total, c.lastTotal) << c.what;
  }
}

}  // namespace
}  // namespace zorv
