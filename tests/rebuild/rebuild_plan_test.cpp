// The rebuild plan: the steps for chains of every length, with and without
// padding, the script they become, and names that keep clear of the
// rebuilt file.
#include "rebuild/rebuild_plan.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/image_rules.hpp"
#include "inputs.hpp"
#include "makeimage/makeimage.hpp"
#include "rebuild/rebuild_script.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::headerBytes;
using test::imageOf;

// A chain as combine mode makes it: every header but the last linked, the
// padding after it counted in the links when `counted`.
std::string chainOf(const std::vector<std::string>& images,
                    const std::string& padding, bool counted) {
  std::string chain;
  for (const std::string& image : images) chain += image;
  std::uint64_t remaining = chain.size() + (counted ? padding.size() : 0);
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < images.size(); ++i) {
    ImageHeader header;
    std::memcpy(header.data(), chain.data() + at, 256);
    linkImageHeader(header, static_cast<std::uint32_t>(remaining));
    chain.replace(at, 256, headerBytes(header));
    remaining -= images[i].size();
    at += images[i].size();
  }
  return chain + padding;
}

ChainLayout layoutOf(const std::string& bytes) {
  ChainLayout layout;
  EXPECT_FALSE(readChainLayout(test::fileHolding(bytes).get(), layout));
  return layout;
}

// The steps in short: "make image1.bin>image1.rom", "combine a,b>c", ...
std::string stepsOf(const RebuildPlan& plan) {
  std::string text;
  for (const RebuildStep& step : plan.steps) {
    const char* kinds[] = {"make", "combine", "append", "rename"};
    text += kinds[static_cast<int>(step.kind)];
    std::string separator = " ";
    for (const std::string& input : step.inputs) {
      text += separator + input;
      separator = ",";
    }
    text += ">" + step.output + "; ";
  }
  return text;
}

TEST(RebuildPlan,
     TheScriptMakesEachImageThenAppendsCountedPaddingBeforeTheChain) {
  ImageHeader first;
  const std::string a = imageOf("boot", 2);
  std::copy(a.begin(), a.begin() + 256, first.data());
  // Version 1.0.0.0R1, product "'x", load address, partition sizes.
  first.setContentsVersion({1, 0, 0, 0, 'R', 1, '\'', 'x'});
  first.set(U32Field::ContentsDestinationAddress, 0x23F00000);
  first.set(U32Field::ImagePartitionSizeKBytes, 64);
  first.set(U32Field::TotalPartitionSizeKBytes, 4096);
  first.updateHeaderChecksum();
  const std::string chain =
      chainOf({headerBytes(first) + "boot", imageOf("kernel", 4),
               imageOf("rootfs", 10)},
              std::string(100, '\xFF'), true);
  const RebuildPlan plan = planRebuild(layoutOf(chain), "it's.rom");
  ASSERT_TRUE(plan.problems.empty());
  // Every image made with its settings, names quoted for the shell, the
  // counted padding appended to the last image before the chain is made.
  test::expectGolden("chain-of-three.rebuild.sh.txt", rebuildScript(plan));
}

TEST(RebuildPlan,
     LongChainsAreCombinedFromTheirEndWithPaddingWhereItIsCounted) {
  struct Case {
    unsigned images;
    std::size_t padding;
    bool counted;
    std::string steps;  // after the "make" steps
  };
  const std::vector<Case> cases = {
      {1, 0, false, "rename image1.rom>out; "},
      {1, 7, false, "append padding.bin>image1.rom; rename image1.rom>out; "},
      {2, 0, false,
       "combine image1.rom,image2.rom>chain.rom; rename chain.rom>out; "},
      {2, 7, true,
       "append padding.bin>image2.rom; combine image1.rom,image2.rom>chain.rom;"
       " rename chain.rom>out; "},
      {3, 7, false,
       "combine image1.rom,image2.rom,image3.rom>chain.rom; append "
       "padding.bin>chain.rom; rename chain.rom>out; "},
      // Combine mode links the headers of all but its last input, which may
      // be a chain made before.
      {4, 0, false,
       "combine image2.rom,image3.rom,image4.rom>tail2.rom; combine "
       "image1.rom,tail2.rom>chain.rom; rename chain.rom>out; "},
      {5, 7, true,
       "append padding.bin>image5.rom; combine "
       "image3.rom,image4.rom,image5.rom>tail3.rom; combine "
       "image1.rom,image2.rom,tail3.rom>chain.rom; rename chain.rom>out; "},
      {6, 7, false,
       "combine image4.rom,image5.rom,image6.rom>tail4.rom; combine "
       "image2.rom,image3.rom,tail4.rom>tail2.rom; combine "
       "image1.rom,tail2.rom>chain.rom; append padding.bin>chain.rom; rename "
       "chain.rom>out; "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> images;
    std::string makes;
    for (unsigned n = 1; n <= c.images; ++n) {
      images.push_back(imageOf(std::string(n, 'x'), n));
      makes += "make image" + std::to_string(n) + ".bin>image" +
               std::to_string(n) + ".rom; ";
    }
    const RebuildPlan plan = planRebuild(
        layoutOf(chainOf(images, std::string(c.padding, '\0'), c.counted)),
        "out");
    EXPECT_TRUE(plan.problems.empty()) << c.images;
    EXPECT_EQ(plan.paddingCounted, c.counted) << c.images;
    EXPECT_EQ(stepsOf(plan), makes + c.steps) << c.images;
  }
}

// Combine mode makes chains of up to 4 GiB - 1 bytes: the plan of a larger
// one is refused. The layout is made up, so that no such file is needed.
TEST(RebuildPlan, AChainOf4GiBIsRefusedAndOneByteLessIsNot) {
  const ChainLayout small = layoutOf(
      chainOf({imageOf("a", 1), imageOf("b", 1)}, std::string(), false));
  ASSERT_EQ(small.images.size(), 2u);
  for (const std::uint64_t size : {0xFFFFFFFFull, 0x100000000ull}) {
    ChainLayout layout = small;
    const std::uint64_t contents = size - 2 * IMAGE_HEADER_SIZE - 1;
    layout.images[1].contentsFound = contents;
    layout.images[1].header.set(U32Field::ContentsLength,
                                static_cast<std::uint32_t>(contents));
    layout.images[1].header.set(U32Field::ContentsFinalLength,
                                static_cast<std::uint32_t>(contents));
    const RebuildPlan plan = planRebuild(layout, "out");
    std::vector<std::string> chainProblems;
    for (const Finding& f : plan.problems) {
      if (f.check == "chain") chainProblems.push_back(f.detail);
    }
    const std::vector<std::string> expected =
        size > MAX_IMAGE_BYTES
            ? std::vector<std::string>{"4294967296 bytes: zorv-makeimage -c "
                                       "makes no chain of 4 GiB or more"}
            : std::vector<std::string>{};
    EXPECT_EQ(chainProblems, expected) << size;
  }
}

// A file that starts with no image header at all is corrupt, and there is
// no plan for it: nothing asks for a script of no images.
TEST(RebuildPlan, AFileWithNoImageHeaderIsCorruptAndHasNoPlan) {
  const ChainLayout layout = layoutOf(std::string(4096, '\xFF'));
  EXPECT_TRUE(layout.images.empty());
  ASSERT_EQ(layout.corrupt.size(), 1u);
  EXPECT_EQ(layout.corrupt[0].check, "HeaderID");
  const RebuildPlan plan = planRebuild(layout, "out");
  ASSERT_EQ(plan.problems.size(), 1u);
  EXPECT_EQ(plan.problems[0].detail,
            "no image header: there is no image to make");
  EXPECT_TRUE(plan.steps.empty());
}

// The padding that the remaining lengths count comes from the check: all
// of it is counted when the first header reaches the end of the file.
// Padding past that end goes into a file of its own, appended to the chain
// once it is made.
TEST(RebuildPlan, PaddingIsCountedAsTheFirstHeaderCountsIt) {
  const std::string two =
      chainOf({imageOf("a", 1), imageOf("b", 1)}, std::string(7, '\xFF'), true);
  const ChainLayout layout = layoutOf(two);
  EXPECT_EQ(layout.paddingCounted, 7u);
  EXPECT_TRUE(planRebuild(layout, "out").paddingCounted);
  const ChainLayout more = layoutOf(two + std::string(5, '\xFF'));
  EXPECT_EQ(more.paddingCounted, 7u);
  EXPECT_EQ(more.trailing, 12u);
  const RebuildPlan plan = planRebuild(more, "out");
  EXPECT_TRUE(plan.problems.empty());
  EXPECT_TRUE(plan.paddingCounted);
  EXPECT_EQ(stepsOf(plan),
            "make image1.bin>image1.rom; make image2.bin>image2.rom; append "
            "padding-in-chain.bin>image2.rom; combine "
            "image1.rom,image2.rom>chain.rom; append "
            "padding-after-chain.bin>chain.rom; rename chain.rom>out; ");
  const std::uint64_t end = more.chainEnd;
  ASSERT_EQ(plan.paddingFiles.size(), 2u);
  const PaddingFile& in = plan.paddingFiles[0];
  const PaddingFile& after = plan.paddingFiles[1];
  EXPECT_EQ(in.name, "padding-in-chain.bin");
  EXPECT_EQ(in.offset, end);
  EXPECT_EQ(in.bytes, 7u);
  EXPECT_TRUE(in.counted);
  EXPECT_EQ(after.name, "padding-after-chain.bin");
  EXPECT_EQ(after.offset, end + 7);
  EXPECT_EQ(after.bytes, 5u);
  EXPECT_FALSE(after.counted);
}

TEST(RebuildPlan, NamesKeepClearOfTheRebuiltFile) {
  const std::string chain = chainOf({imageOf("a", 1), imageOf("b", 1)},
                                    std::string(3, '\xFF'), false);
  const ChainLayout layout = layoutOf(chain);
  for (const std::string output :
       {"image1.bin", "image2.rom", "chain.rom", "padding.bin",
        "padding-in-chain.bin", "padding-after-chain.bin", "rebuild.sh",
        "tail2.rom"}) {
    const RebuildPlan plan = planRebuild(layout, output);
    EXPECT_EQ(plan.script, "_rebuild.sh") << output;
    EXPECT_EQ(plan.contentsFiles,
              (std::vector<std::string>{"_image1.bin", "_image2.bin"}))
        << output;
    ASSERT_EQ(plan.paddingFiles.size(), 1u) << output;
    EXPECT_EQ(plan.paddingFiles[0].name, "_padding.bin") << output;
    EXPECT_EQ(plan.steps.back().inputs[0], "_chain.rom") << output;
  }
  EXPECT_EQ(planRebuild(layout, "_rebuild.sh").script, "rebuild.sh");
  EXPECT_EQ(planRebuild(layout, "image3.rom").script, "rebuild.sh");
  EXPECT_EQ(planRebuild(layout, "tail1.rom").script, "rebuild.sh");
}

}  // namespace
}  // namespace zorv
