// Fuzzing of unpacking's rebuild plan. Chains are made by the library's
// create and combine mode from fuzzed options, contents and padding, and
// some get a few bytes changed afterwards (their header checksum taken
// again or not). Each is walked and planned as --unpack plans it. A plan
// that calls the file rebuildable must make it again byte for byte when its
// steps run through the same library, each zorv-makeimage argument read
// back the way the front end reads it; a chain made from options that a
// command line can give must be rebuildable; a corrupt one never is.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/makeimage_args.hpp"
#include "fuzz/fuzz_support.hpp"
#include "makeimage/makeimage.hpp"
#include "rebuild/rebuild_plan.hpp"
#include "rebuild/rebuild_script.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::FILE* fileOf(const std::string& bytes, const char* mode) {
  return zorv::fuzz::memoryFile(bytes.data(), bytes.size(), mode);
}

// Create mode on memory, as the program runs it.
std::string makeImage(const std::string& contents,
                      const zorv::CreateSettings& settings) {
  std::FILE* source = fileOf(contents, "rb");
  std::FILE* output = fileOf("", "w+b");
  zorv::TextStream report(stdout);
  check(zorv::makeImage(source, output, settings, report) == zorv::Verdict::Ok);
  std::string image = zorv::fuzz::contentsOf(output);
  (void)std::fclose(source);
  (void)std::fclose(output);
  return image;
}

// Combine mode on memory.
std::string combine(const std::vector<std::string>& inputs) {
  std::vector<std::FILE*> files;
  files.reserve(inputs.size());
  for (const std::string& input : inputs) files.push_back(fileOf(input, "rb"));
  std::FILE* output = fileOf("", "w+b");
  std::vector<std::uint8_t> buffer(zorv::COPY_BUFFER_SIZE);
  zorv::TextStream report(stdout);
  check(zorv::combineImageStreams(files, output, buffer, report) ==
        zorv::Verdict::Ok);
  std::string chain = zorv::fuzz::contentsOf(output);
  for (std::FILE* file : files) (void)std::fclose(file);
  (void)std::fclose(output);
  return chain;
}

// One Make step: its arguments read back by zorv-makeimage's own parser,
// then create mode.
std::string runMake(const zorv::RebuildStep& step,
                    const std::map<std::string, std::string>& files) {
  const std::vector<std::string> args =
      zorv::makeImageArguments(step.options, step.inputs.at(0));
  const zorv::MakeImageRequest request = zorv::parseMakeImageArguments(args);
  check(request.mode == zorv::MakeImageRequest::Mode::Create &&
        request.files == std::vector<std::string>{step.inputs[0]} &&
        request.settings == step.options);
  check(zorv::imageOutputName(args[1]) == step.output);
  return makeImage(files.at(step.inputs[0]), request.settings);
}

// Runs the plan's steps on files held in memory; the file it makes.
std::string runPlan(const zorv::RebuildPlan& plan, const std::string& bytes,
                    const zorv::ChainLayout& layout) {
  std::map<std::string, std::string> files;
  for (std::size_t i = 0; i < layout.images.size(); ++i) {
    const zorv::ImageSummary& image = layout.images[i];
    files[plan.contentsFiles.at(i)] = bytes.substr(
        image.offset + zorv::IMAGE_HEADER_SIZE, image.contentsFound);
  }
  for (const zorv::PaddingFile& padding : plan.paddingFiles) {
    files[padding.name] = bytes.substr(padding.offset, padding.bytes);
  }
  using Kind = zorv::RebuildStep::Kind;
  for (const zorv::RebuildStep& step : plan.steps) {
    switch (step.kind) {
      case Kind::Make:
        files[step.output] = runMake(step, files);
        break;
      case Kind::Combine: {
        check(step.inputs.size() == 2 || step.inputs.size() == 3);
        std::vector<std::string> inputs;
        for (const std::string& name : step.inputs) {
          inputs.push_back(files.at(name));
        }
        files[step.output] = combine(inputs);
        break;
      }
      case Kind::Append:
        files.at(step.output) += files.at(step.inputs.at(0));
        break;
      case Kind::Rename:
        files[step.output] = files.at(step.inputs.at(0));
        files.erase(step.inputs[0]);
        break;
    }
  }
  return files.at(plan.output);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The shape first: the image count, the padding, whether the chain's
  // lengths count it, whether options may be any the library takes,
  // whether bytes are changed afterwards, and whether the same padding
  // follows the chain once more (past what its lengths count).
  const auto shape = in.ConsumeIntegral<std::uint8_t>();
  const unsigned count = 1 + (shape & 3u);
  const std::string padding(
      (shape & 4u) != 0 ? in.ConsumeIntegralInRange<std::size_t>(1, 3000) : 0,
      (shape & 8u) != 0 ? '\xFF' : '\0');
  const bool counted = (shape & 16u) != 0;
  const bool anyOptions = (shape & 32u) != 0;
  const bool change = (shape & 64u) != 0;
  const bool paddedTwice = (shape & 128u) != 0;
  bool givable = !change;

  std::vector<std::string> images;
  std::vector<std::size_t> offsets;
  std::size_t at = 0;
  for (unsigned n = 0; n < count; ++n) {
    const bool wild = anyOptions && in.ConsumeBool();
    givable = givable && !wild;
    std::uint32_t type = in.ConsumeIntegral<std::uint32_t>();
    zorv::ContentsVersion version{};
    for (std::uint8_t& byte : version)
      byte = in.ConsumeIntegral<std::uint8_t>();
    if (!wild) {
      type = 1 + type % 15;
      if (in.ConsumeBool()) {
        version[4] = static_cast<std::uint8_t>("RBTA"[version[4] % 4]);
      } else {
        std::fill(version.begin(), version.begin() + 6, 0);
      }
      if (version[6] == 0 || version[7] == 0) version[6] = version[7] = 0;
    }
    const std::uint32_t address =
        in.ConsumeBool() ? in.ConsumeIntegral<std::uint32_t>() : 0;
    const std::uint32_t pimg =
        in.ConsumeBool() ? in.ConsumeIntegral<std::uint32_t>() : 0;
    const std::uint32_t ptot =
        in.ConsumeBool() ? in.ConsumeIntegral<std::uint32_t>() : 0;
    // Contents of any short length, or around the copy chunk.
    const std::size_t length =
        in.ConsumeBool()
            ? zorv::COPY_BUFFER_SIZE - 3 + in.ConsumeIntegralInRange(0, 6)
            : in.ConsumeIntegralInRange<std::size_t>(1, 600);
    std::string contents = in.ConsumeBytesAsString(length);
    for (std::size_t i = contents.size(); i < length; ++i) {
      contents += static_cast<char>(i * 31 + n);
    }
    images.push_back(makeImage(contents, {.imageType = type,
                                          .contentsVersion = version,
                                          .loadAddress = address,
                                          .imagePartitionKBytes = pimg,
                                          .totalPartitionKBytes = ptot}));
    offsets.push_back(at);
    at += images.back().size();
  }

  // Combine mode links all but its last input, which may be a chain.
  std::string chain;
  if (count == 1) {
    chain = images[0];
  } else {
    if (counted) images.back() += padding;
    std::vector<std::string> tail(images.end() - std::min(3u, count),
                                  images.end());
    chain = combine(tail);
    if (count == 4) chain = combine({images[0], chain});
  }
  if (count == 1 || !counted || paddedTwice) chain += padding;

  // A few bytes changed; in a header, its checksum taken again or not.
  const unsigned changes = change ? in.ConsumeIntegralInRange(1, 3) : 0;
  for (unsigned i = 0; i < changes; ++i) {
    const std::size_t image =
        in.ConsumeIntegralInRange<std::size_t>(0, count - 1);
    const std::size_t where =
        offsets[image] + in.ConsumeIntegralInRange<std::size_t>(0, 300);
    if (where >= chain.size()) continue;
    chain[where] =
        static_cast<char>(chain[where] ^ in.ConsumeIntegralInRange(1, 255));
    if (in.ConsumeBool()) {
      zorv::ImageHeader header;
      std::memcpy(header.data(), chain.data() + offsets[image], 256);
      header.updateHeaderChecksum();
      chain.replace(offsets[image], 256,
                    reinterpret_cast<const char*>(header.data()), 256);
    }
  }

  const int file = zorv::fuzz::memoryDescriptor(chain.data(), chain.size());
  zorv::ChainLayout layout;
  check(!zorv::readChainLayout(file, layout));
  close(file);
  const zorv::RebuildPlan plan = zorv::planRebuild(layout, "out.rom");
  if (!layout.corrupt.empty()) check(!plan.problems.empty());
  if (givable) check(plan.problems.empty());
  if (!plan.problems.empty()) return 0;
  const std::string script = zorv::rebuildScript(plan);
  check(script.find('\0') == std::string::npos);
  check(runPlan(plan, chain, layout) == chain);
  return 0;
}
