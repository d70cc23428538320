#include "report/dump_map.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "image/header_text.hpp"

namespace zorv {

void TickBuckets::add(std::uint64_t offset) {
  while (offset / bucketSize_ >= kBuckets) {
    // Twice as wide: each new bucket holds two old ones.
    for (std::size_t i = 0; i < kBuckets / 2; ++i) {
      marked_[i] = marked_[2 * i] || marked_[2 * i + 1];
    }
    std::fill(marked_.begin() + kBuckets / 2, marked_.end(), false);
    bucketSize_ *= 2;
  }
  marked_[offset / bucketSize_] = true;
}

std::vector<std::uint64_t> TickBuckets::offsets() const {
  std::vector<std::uint64_t> found;
  for (std::size_t i = 0; i < kBuckets; ++i) {
    if (marked_[i]) found.push_back(i * bucketSize_);
  }
  return found;
}

namespace {

constexpr double kWidth = 1200;
constexpr double kLeft = 110;  // room for each row's offset
constexpr double kBarWidth = 1060;
constexpr double kTop = 56;  // the title and the axis
constexpr double kBarHeight = 20;
constexpr double kRowHeight = 30;
constexpr double kMinimumWidth = 3;  // a region of a few bytes still shows
constexpr double kCharWidth = 6.7;   // of the 11-pixel monospace font
constexpr std::uint64_t kRows = 16;

struct Style {
  const char* name;  // the class, and the legend's word
  const char* fill;
  const char* label;  // the legend's text
};

constexpr Style kChainOk{"chain ok", "#2e8b57", "chain, ok"};
constexpr Style kChainWarnings{"chain warnings", "#d4a017",
                               "chain, ok with warnings"};
constexpr Style kChainCorrupt{"chain corrupt", "#c0392b", "chain, corrupt"};
constexpr Style kErased{"erased", "#e8e8e8", "erased flash (0xFF)"};
constexpr Style kZeros{"zeros", "#c9d3d8", "zeros (0x00)"};
constexpr Style kData{"data", "#b8ad9c", "other data"};

const Style& styleOf(const Region& region, const DumpMap& map) {
  switch (region.kind) {
    case RegionKind::Chain:
      switch (map.chains.at(region.find).verdict) {
        case ChainVerdict::Ok:
          return kChainOk;
        case ChainVerdict::Warnings:
          return kChainWarnings;
        case ChainVerdict::Corrupt:
          return kChainCorrupt;
      }
      break;
    case RegionKind::Erased:
      return kErased;
    case RegionKind::Zeros:
      return kZeros;
    case RegionKind::Data:
      break;
  }
  return kData;
}

class Writer {
 public:
  explicit Writer(const std::function<void(std::string_view)>& put)
      : put_(put) {}
  void text(std::string_view text) { put_(text); }
  void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) {
      put_({line, std::min(static_cast<std::size_t>(n), sizeof line - 1)});
    }
  }

 private:
  const std::function<void(std::string_view)>& put_;
};

std::string chainLabel(const MapChain& chain) {
  std::string label =
      std::to_string(chain.images) + (chain.images == 1 ? " image" : " images");
  for (std::size_t i = 0; i < chain.types.size(); ++i) {
    label += (i == 0 ? ": " : ", ") + std::to_string(chain.types[i]);
  }
  return label;
}

std::string regionTitle(const Region& region, const DumpMap& map) {
  const std::string where = " at " + hexOffset(region.offset) + ", " +
                            hexOffset(region.length) + " bytes";
  switch (region.kind) {
    case RegionKind::Chain: {
      const MapChain& chain = map.chains.at(region.find);
      const char* verdict = chain.verdict == ChainVerdict::Corrupt ? "corrupt"
                            : chain.verdict == ChainVerdict::Warnings
                                ? "ok with warnings"
                                : "ok";
      std::string types;
      for (const std::uint32_t type : chain.types) {
        types += (types.empty() ? ", of type " : ", ") + std::to_string(type);
      }
      return "chain" + where + ", " + std::to_string(chain.images) +
             (chain.images == 1 ? " image" : " images") + types + ": " +
             verdict;
    }
    case RegionKind::Erased:
      return "erased flash (0xFF)" + where;
    case RegionKind::Zeros:
      return "zeros (0x00)" + where;
    case RegionKind::Data:
      break;
  }
  return "other data" + where;
}

}  // namespace

void drawDumpMap(const DumpMap& map,
                 const std::function<void(std::string_view)>& put) {
  Writer out(put);
  const std::uint64_t rows = std::clamp<std::uint64_t>(map.size, 1, kRows);
  // A row holds a whole number of 16-byte lines, as a hex dump's do.
  const std::uint64_t rowBytes =
      std::max<std::uint64_t>(1, (map.size / rows + 15) / 16 * 16);
  const double legendTop = kTop + static_cast<double>(rows) * kRowHeight + 10;
  const double height = legendTop + 40;
  const auto rowTop = [&](std::uint64_t row) {
    return kTop + static_cast<double>(row) * kRowHeight;
  };
  const auto xOf = [&](std::uint64_t inRow) {
    return kLeft + kBarWidth * static_cast<double>(inRow) /
                       static_cast<double>(rowBytes);
  };

  out.print(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
      "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" font-family=\"monospace\" "
      "font-size=\"11\">\n",
      kWidth, height, kWidth, height);
  std::size_t chains = 0;
  for (const Region& region : map.regions) {
    if (region.kind == RegionKind::Chain) ++chains;
  }
  out.print("<title>flash dump of %s bytes, %zu chain%s found</title>\n",
            hexOffset(map.size).c_str(), chains, chains == 1 ? "" : "s");
  out.print("<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", kWidth,
            height);
  out.print(
      "<text x=\"%.0f\" y=\"18\" font-size=\"13\">flash dump: %s bytes, %zu "
      "chain%s, %s bytes a row</text>\n",
      kLeft, hexOffset(map.size).c_str(), chains, chains == 1 ? "" : "s",
      hexOffset(rowBytes).c_str());

  // The axis: offsets within a row, at each quarter.
  out.text("<g class=\"axis\" fill=\"#444444\" stroke=\"#444444\">\n");
  for (std::uint64_t quarter = 0; quarter <= 4; ++quarter) {
    const std::uint64_t inRow = rowBytes * quarter / 4;
    const double x = xOf(inRow);
    out.print(
        "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\"/>"
        "<text x=\"%.2f\" y=\"%.0f\" stroke=\"none\" text-anchor=\"%s\">"
        "+%s</text>\n",
        x, kTop - 12, x, kTop - 6, x, kTop - 16,
        quarter == 0   ? "start"
        : quarter == 4 ? "end"
                       : "middle",
        hexOffset(inRow).c_str());
  }
  for (std::uint64_t row = 0; row < rows; ++row) {
    out.print(
        "<text x=\"%.0f\" y=\"%.2f\" stroke=\"none\" "
        "text-anchor=\"end\">%s</text>\n",
        kLeft - 8, rowTop(row) + kBarHeight - 6,
        hexOffset(row * rowBytes).c_str());
  }
  out.text("</g>\n");

  // Padding and data first, then the chains over them, so that a chain of
  // a few bytes drawn at the minimum width is not hidden by its neighbour.
  std::vector<const Region*> order;
  order.reserve(map.regions.size());
  for (const bool chainsNow : {false, true}) {
    for (const Region& region : map.regions) {
      if ((region.kind == RegionKind::Chain) == chainsNow) {
        order.push_back(&region);
      }
    }
  }
  for (const Region* drawnRegion : order) {
    const Region& region = *drawnRegion;
    const Style& style = styleOf(region, map);
    out.print("<g class=\"region %s\" fill=\"%s\"%s>", style.name, style.fill,
              region.kind == RegionKind::Chain
                  ? " stroke=\"#ffffff\" stroke-width=\"0.5\""
                  : "");
    out.print("<title>%s</title>", regionTitle(region, map).c_str());
    const std::uint64_t end = region.offset + region.length;
    double labelRoom = 0;
    double labelX = 0;
    double labelY = 0;
    for (std::uint64_t at = region.offset; at < end;) {
      const std::uint64_t row = at / rowBytes;
      const std::uint64_t rowEnd = std::min(end, (row + 1) * rowBytes);
      const double x = xOf(at - row * rowBytes);
      const double width =
          std::max(xOf(rowEnd - row * rowBytes) - x, kMinimumWidth);
      out.print("<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" height=\"%.0f\"/>",
                x, rowTop(row), width, kBarHeight);
      if (width > labelRoom) {
        labelRoom = width;
        labelX = x + 3;
        labelY = rowTop(row) + kBarHeight - 6;
      }
      at = rowEnd;
    }
    if (region.kind == RegionKind::Chain) {
      const std::string label = chainLabel(map.chains.at(region.find));
      if (static_cast<double>(label.size()) * kCharWidth + 6 <= labelRoom) {
        out.print(
            "<text x=\"%.2f\" y=\"%.2f\" fill=\"#ffffff\" "
            "stroke=\"none\">%s</text>",
            labelX, labelY, label.c_str());
      }
    }
    out.text("</g>\n");
  }

  if (!map.rejected.empty()) {
    out.text(
        "<g class=\"rejected\" stroke=\"#6a1b9a\" stroke-width=\"1.5\">"
        "<title>rejected candidates: a HeaderID whose header checksum "
        "fails</title>");
    for (const std::uint64_t offset : map.rejected) {
      if (offset >= map.size) continue;
      const std::uint64_t row = offset / rowBytes;
      const double x = xOf(offset - row * rowBytes);
      out.print("<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\"/>", x,
                rowTop(row) - 7, x, rowTop(row) + 4);
    }
    out.text("</g>\n");
  }

  // The legend.
  out.text("<g class=\"legend\">\n");
  double x = kLeft;
  for (const Style* style : {&kChainOk, &kChainWarnings, &kChainCorrupt,
                             &kErased, &kZeros, &kData}) {
    out.print(
        "<rect x=\"%.2f\" y=\"%.0f\" width=\"12\" height=\"12\" "
        "fill=\"%s\" stroke=\"#666666\"/><text x=\"%.2f\" y=\"%.0f\">%s"
        "</text>\n",
        x, legendTop, style->fill, x + 16, legendTop + 10, style->label);
    x += 16 +
         static_cast<double>(std::string_view(style->label).size()) *
             kCharWidth +
         18;
  }
  out.print(
      "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" "
      "stroke=\"#6a1b9a\" stroke-width=\"1.5\"/><text x=\"%.2f\" "
      "y=\"%.0f\">rejected "
      "candidate</text>\n",
      x + 6, legendTop, x + 6, legendTop + 12, x + 12, legendTop + 10);
  out.text("</g>\n</svg>\n");
}

}  // namespace zorv
