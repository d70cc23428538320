#include "rebuild/rebuild_plan.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "image/header_text.hpp"

namespace zorv {
namespace {

// The names of one plan, all with the same prefix.
struct Names {
  std::string prefix;

  std::string numbered(const char* stem, unsigned n, const char* suffix) const {
    return prefix + stem + std::to_string(n) + suffix;
  }
  std::string contents(unsigned n) const {
    return numbered("image", n, ".bin");
  }
  std::string image(unsigned n) const { return numbered("image", n, ".rom"); }
  std::string tail(unsigned n) const { return numbered("tail", n, ".rom"); }
  std::string chain() const { return prefix + "chain.rom"; }
  std::string padding() const { return prefix + "padding.bin"; }
  std::string paddingInChain() const { return prefix + "padding-in-chain.bin"; }
  std::string paddingAfterChain() const {
    return prefix + "padding-after-chain.bin";
  }
  std::string script() const { return prefix + "rebuild.sh"; }

  // Whether a plan of `images` images gives a file the name `name`.
  bool gives(const std::string& name, unsigned images) const {
    if (name == chain() || name == padding() || name == paddingInChain() ||
        name == paddingAfterChain() || name == script()) {
      return true;
    }
    for (unsigned n = 1; n <= images; ++n) {
      if (name == contents(n) || name == image(n) ||
          (n >= 2 && name == tail(n))) {
        return true;
      }
    }
    return false;
  }
};

// The reserved ranges of the header, which create mode leaves zero.
struct Reserved {
  std::size_t begin, end;
  const char* name;
};
constexpr std::array<Reserved, 4> kReserved = {{
    {60, 92, "reserved[60-91]"},
    {100, 132, "reserved[100-131]"},
    {136, 200, "reserved[136-199]"},
    {216, 256, "reserved[216-255]"},
}};

// Fields whose numbers read better in decimal.
bool decimalField(U32Field field) {
  switch (field) {
    case U32Field::HeaderLength:
    case U32Field::ContentsLength:
    case U32Field::ContentsFinalLength:
    case U32Field::OffsetToNextHeader:
    case U32Field::ImagePartitionSizeKBytes:
    case U32Field::ChainedImageLengthRemaining:
    case U32Field::TotalPartitionSizeKBytes:
      return true;
    default:
      return false;
  }
}

bool linkField(U32Field field) {
  return field == U32Field::OffsetToNextHeader ||
         field == U32Field::ChainedImageLengthRemaining;
}

// The options that make one image's header, and every byte of that header
// that they do not make.
class ImagePlanner {
 public:
  ImagePlanner(const ImageSummary& image, std::vector<Finding>& problems)
      : image_(image), problems_(problems), first_(problems.size()) {}

  // `remaining` is what combine mode writes in ChainedImageLengthRemaining
  // when `linked`.
  CreateSettings plan(bool linked, std::uint32_t remaining);

 private:
  void add(std::size_t at, std::string field, std::string detail) {
    problems_.push_back({Severity::Corrupt, image_.number, image_.offset + at,
                         std::move(field), std::move(detail)});
  }
  void compare(const ImageHeader& made, bool linked);

  const ImageSummary& image_;
  std::vector<Finding>& problems_;
  std::size_t first_;  // this image's first problem
};

CreateSettings ImagePlanner::plan(bool linked, std::uint32_t remaining) {
  CreateSettings options;
  if (!image_.headerComplete) {
    add(0, "header", "incomplete: there is no header to make again");
    return options;
  }
  const ImageHeader& header = image_.header;
  options.imageType = header.get(U32Field::ContentsType);
  if (options.imageType < 1 || options.imageType > 15) {
    add(static_cast<std::size_t>(U32Field::ContentsType), "ContentsType",
        "zorv-makeimage -t takes 1 to 15, found " +
            std::to_string(options.imageType));
  }
  // Without -v the version bytes stay zero; with it byte 4 is a release
  // letter. Without -i the product code stays zero; with it both bytes are
  // those of a command-line argument, which holds no zero byte.
  options.contentsVersion = header.contentsVersion();
  const ContentsVersion& v = options.contentsVersion;
  if (givesVersion(options) && !isReleaseLetter(v[4])) {
    add(CONTENTS_VERSION_OFFSET, "ContentsVersion[0-5]",
        "no -v text gives " + hexBytes(v.data(), 6) +
            ": its byte 4 is the release letter R, B, T or A");
  }
  if (givesProduct(options) && (v[6] == 0 || v[7] == 0)) {
    add(CONTENTS_VERSION_OFFSET + 6, "ContentsVersion[6-7]",
        "no -i argument gives " + hexBytes(v.data() + 6, 2) +
            ": -i takes two bytes, neither of them zero");
  }
  options.loadAddress = header.get(U32Field::ContentsDestinationAddress);
  options.imagePartitionKBytes = header.get(U32Field::ImagePartitionSizeKBytes);
  options.totalPartitionKBytes = header.get(U32Field::TotalPartitionSizeKBytes);
  if (image_.contentsFound == 0) {
    add(static_cast<std::size_t>(U32Field::ContentsLength), "ContentsLength",
        "zorv-makeimage makes no image of empty contents");
  }

  // The header these options give the contents present, linked as combine
  // mode links it.
  ImageHeader made = createdImageHeader(
      options, static_cast<std::uint32_t>(image_.contentsFound),
      image_.contentsChecksum);
  if (linked) linkImageHeader(made, remaining);
  compare(made, linked);
  std::stable_sort(
      problems_.begin() + static_cast<std::ptrdiff_t>(first_), problems_.end(),
      [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
  return options;
}

void ImagePlanner::compare(const ImageHeader& made, bool linked) {
  const ImageHeader& found = image_.header;
  if (found.headerId() != made.headerId()) {
    const auto id = found.headerId();
    const auto madeId = made.headerId();
    add(HEADER_ID_OFFSET, "HeaderID",
        "zorv-makeimage writes " + hexBytes(madeId.data(), madeId.size()) +
            ", found " + hexBytes(id.data(), id.size()));
  }
  for (const U32FieldName& f : U32_FIELD_NAMES) {
    // The type is judged above; the header checksum follows from the rest.
    if (f.field == U32Field::ContentsType ||
        f.field == U32Field::HeaderChecksum32) {
      continue;
    }
    const std::uint32_t want = made.get(f.field);
    const std::uint32_t have = found.get(f.field);
    if (want == have) continue;
    const bool decimal = decimalField(f.field);
    add(static_cast<std::size_t>(f.field), f.name,
        std::string(linked && linkField(f.field) ? "zorv-makeimage -c writes "
                                                 : "zorv-makeimage writes ") +
            (decimal ? std::to_string(want) : hex32(want)) + ", found " +
            (decimal ? std::to_string(have) : hex32(have)));
  }
  for (const Reserved& r : kReserved) {
    for (std::size_t at = r.begin; at < r.end; ++at) {
      if (found.data()[at] != 0) {
        char detail[64];
        (void)std::snprintf(detail, sizeof detail,
                            "zorv-makeimage writes zero bytes, found 0x%02X",
                            found.data()[at]);
        add(at, r.name, detail);
        break;
      }
    }
  }
  if (problems_.size() != first_ || found == made) return;
  // Every field as made: the stored header checksum is the one difference
  // left.
  const std::uint32_t want = made.get(U32Field::HeaderChecksum32);
  const std::uint32_t have = found.get(U32Field::HeaderChecksum32);
  add(static_cast<std::size_t>(U32Field::HeaderChecksum32), "HeaderChecksum32",
      "zorv-makeimage writes " + hex32(want) + ", found " + hex32(have));
}

}  // namespace

bool givesVersion(const CreateSettings& settings) {
  const ContentsVersion& v = settings.contentsVersion;
  return std::any_of(v.begin(), v.begin() + 6,
                     [](std::uint8_t b) { return b != 0; });
}

bool givesProduct(const CreateSettings& settings) {
  return settings.contentsVersion[6] != 0 || settings.contentsVersion[7] != 0;
}

std::vector<std::string> makeImageArguments(const CreateSettings& options,
                                            const std::string& source) {
  std::vector<std::string> args = {"-t" + std::to_string(options.imageType),
                                   source};
  const ContentsVersion& v = options.contentsVersion;
  if (givesVersion(options)) {
    char text[48];
    (void)std::snprintf(text, sizeof text, "-v%u.%u.%u.%u%c%u", v[0], v[1],
                        v[2], v[3], static_cast<char>(v[4]), v[5]);
    args.push_back(text);
  }
  if (givesProduct(options)) {
    args.push_back(std::string("-i") + static_cast<char>(v[6]) +
                   static_cast<char>(v[7]));
  }
  if (options.loadAddress != 0) {
    char text[16];
    (void)std::snprintf(text, sizeof text, "-r0x%X", options.loadAddress);
    args.push_back(text);
  }
  if (options.imagePartitionKBytes != 0) {
    args.push_back("-pimg" + std::to_string(options.imagePartitionKBytes));
  }
  if (options.totalPartitionKBytes != 0) {
    args.push_back("-ptot" + std::to_string(options.totalPartitionKBytes));
  }
  return args;
}

RebuildPlan planRebuild(const ChainLayout& layout, const std::string& output) {
  RebuildPlan plan;
  plan.output = output;
  const auto count = static_cast<unsigned>(layout.images.size());
  Names names;
  while (names.gives(output, count)) names.prefix += '_';
  plan.script = names.script();
  for (unsigned n = 1; n <= count; ++n) {
    plan.contentsFiles.push_back(names.contents(n));
  }
  const bool padded = layout.trailing != 0 && layout.padding;

  // The bytes from each image to the end of the chain once its images are
  // made again: a header and the contents present each.
  std::vector<std::uint64_t> rest(count + 1, 0);
  for (unsigned i = count; i-- > 0;) {
    rest[i] = rest[i + 1] + IMAGE_HEADER_SIZE + layout.images[i].contentsFound;
  }
  // Combine mode counts padding that its last input carries; the check
  // tells how much of the padding the remaining lengths count. What they
  // do not count is appended to the chain once it is made.
  plan.paddingCounted = padded && count >= 2 && layout.paddingCounted != 0;
  const std::uint64_t counted = plan.paddingCounted ? layout.paddingCounted : 0;
  if (padded) {
    const std::uint64_t after = layout.trailing - counted;
    const bool split = counted != 0 && after != 0;
    if (counted != 0) {
      plan.paddingFiles.push_back(
          {split ? names.paddingInChain() : names.padding(), layout.chainEnd,
           counted, true});
    }
    if (after != 0) {
      plan.paddingFiles.push_back(
          {split ? names.paddingAfterChain() : names.padding(),
           layout.chainEnd + counted, after, false});
    }
  }
  if (count == 0) {
    // A file with no image header at its start: nothing to make again.
    plan.problems.push_back({Severity::Corrupt, 0, 0, "chain",
                             "no image header: there is no image to make"});
  }
  if (count >= 2 && rest[0] + counted > MAX_IMAGE_BYTES) {
    plan.problems.push_back(
        {Severity::Corrupt, 0, 0, "chain",
         std::to_string(rest[0] + counted) +
             " bytes: zorv-makeimage -c makes no chain of 4 GiB or more"});
  }

  std::vector<CreateSettings> options;
  for (unsigned i = 0; i < count; ++i) {
    const bool linked = i + 1 < count;
    options.push_back(
        ImagePlanner(layout.images[i], plan.problems)
            .plan(linked, static_cast<std::uint32_t>(rest[i] + counted)));
  }
  if (layout.trailing != 0 && !layout.padding) {
    plan.problems.push_back(
        {Severity::Corrupt, 0, layout.chainEnd, "trailing bytes",
         std::to_string(layout.trailing) +
             " bytes after the last image that are not padding"});
  }
  if (!plan.problems.empty() || count == 0) return plan;

  using Kind = RebuildStep::Kind;
  for (unsigned n = 1; n <= count; ++n) {
    plan.steps.push_back(
        {Kind::Make, {names.contents(n)}, names.image(n), options[n - 1]});
    plan.scratchFiles.push_back(names.image(n));
  }
  std::string whole = names.image(1);
  if (count >= 2) {
    if (plan.paddingCounted) {
      plan.steps.push_back({Kind::Append,
                            {plan.paddingFiles.front().name},
                            names.image(count),
                            {}});
    }
    // Combine mode takes two or three images and links every header but
    // that of its last input, which may be a chain already: the chain is
    // made from its end, two images at a time before what is made so far.
    std::string tail = names.image(count);
    for (unsigned last = count - 1; last >= 1;) {
      const unsigned first = last >= 2 ? last - 1 : 1;
      RebuildStep step{Kind::Combine, {}, {}, {}};
      for (unsigned n = first; n <= last; ++n) {
        step.inputs.push_back(names.image(n));
      }
      step.inputs.push_back(tail);
      step.output = first == 1 ? names.chain() : names.tail(first);
      plan.scratchFiles.push_back(step.output);
      tail = step.output;
      plan.steps.push_back(std::move(step));
      last = first - 1;
    }
    whole = names.chain();
  }
  if (!plan.paddingFiles.empty() && !plan.paddingFiles.back().counted) {
    plan.steps.push_back(
        {Kind::Append, {plan.paddingFiles.back().name}, whole, {}});
  }
  plan.steps.push_back({Kind::Rename, {whole}, output, {}});
  return plan;
}

}  // namespace zorv
