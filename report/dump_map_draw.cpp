// The drawing of the picture a DumpMapBuilder holds (report/dump_map.hpp).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "image/header_text.hpp"
#include "report/dump_map.hpp"

namespace zorv {
namespace {

constexpr double kWidth = 1200;
constexpr double kLeft = 110;  // room for each row's offset
constexpr double kBarWidth = 1060;
constexpr double kTop = 56;  // the title and the axis
constexpr double kBarHeight = 20;
constexpr double kRowHeight = 36;   // the bar, and a lane for labels under it
constexpr double kCharWidth = 7.4;  // of the 11-pixel monospace font, at most
constexpr std::uint64_t kRows = 16;

struct Style {
  const char* name;  // the class, and the legend's word
  const char* fill;
  const char* label;  // the legend's text
};

// In the order of DumpMapBuilder::Cell::counts.
constexpr Style kStyles[6] = {
    {"chain ok", "#2e8b57", "chain, ok"},
    {"chain warnings", "#d4a017", "chain, ok with warnings"},
    {"chain corrupt", "#c0392b", "chain, corrupt"},
    {"erased", "#e8e8e8", "erased flash (0xFF)"},
    {"zeros", "#c9d3d8", "zeros (0x00)"},
    {"data", "#b8ad9c", "other data"},
};
constexpr const char* kCountWords[6] = {"chain ok",      "chain with warnings",
                                        "chain corrupt", "of erased flash",
                                        "of zeros",      "of other data"};

// The colour of a cell's summary mark: its worst chain, else what most of
// its regions are.
std::size_t cellStyle(const DumpMapBuilder::Cell& cell) {
  for (std::size_t k = 3; k-- > 0;) {
    if (cell.counts[k] != 0) return k;
  }
  std::size_t best = 3;
  for (std::size_t k = 4; k < 6; ++k) {
    if (cell.counts[k] > cell.counts[best]) best = k;
  }
  return best;
}

class Writer {
 public:
  explicit Writer(const std::function<void(std::string_view)>& put)
      : put_(put) {}
  void text(std::string_view text) { put_(text); }
  void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[1024];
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

// Where offsets lie in the picture.
struct Geometry {
  std::uint64_t rows = 0;
  std::uint64_t rowBytes = 1;
  double rowTop(std::uint64_t row) const {
    return kTop + static_cast<double>(row) * kRowHeight;
  }
  double x(std::uint64_t inRow) const {
    return kLeft + kBarWidth * static_cast<double>(inRow) /
                       static_cast<double>(rowBytes);
  }
  // Calls `piece(row, x, width)` for each row's part of `span`.
  template <typename Piece>
  void pieces(const MapChain::Span& span, Piece&& piece) const {
    const std::uint64_t to = span.end;
    for (std::uint64_t at = span.offset; at < to;) {
      const std::uint64_t row = at / rowBytes;
      const std::uint64_t rowEnd = std::min(to, (row + 1) * rowBytes);
      const double left = x(at - row * rowBytes);
      piece(row, left, x(rowEnd - row * rowBytes) - left);
      at = rowEnd;
    }
  }
};

// A label waiting for its place: inside its chain's bar when there is
// room, else in the lane under the row where it starts.
struct Label {
  std::uint64_t offset;
  std::string text;
  double room;  // of the chain's bar in its first row
};

}  // namespace

void DumpMapBuilder::draw(
    const std::function<void(std::string_view)>& put) const {
  Writer out(put);
  Geometry at;
  if (size_ != 0) {
    // Rows of whole 16-byte lines, as a hex dump's, and no more rows than
    // the dump has lines.
    const std::uint64_t lines = (size_ + 15) / 16;
    at.rows = std::min(lines, kRows);
    at.rowBytes = (lines + at.rows - 1) / at.rows * 16;
  }
  const double legendTop =
      kTop +
      static_cast<double>(std::max<std::uint64_t>(at.rows, 1)) * kRowHeight + 6;
  const double height = legendTop + 50;
  out.print(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
      "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" font-family=\"monospace\" "
      "font-size=\"11\">\n",
      kWidth, height, kWidth, height);
  const char* plural = chains_ == 1 ? "" : "s";
  out.print("<title>flash dump of %s bytes, %zu chain%s found</title>\n",
            hexOffset(size_).c_str(), chains_, plural);
  out.print("<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", kWidth,
            height);
  if (size_ == 0) {
    out.print(
        "<text x=\"%.0f\" y=\"18\" font-size=\"13\">flash dump: empty"
        "</text>\n",
        kLeft);
  } else {
    out.print(
        "<text x=\"%.0f\" y=\"18\" font-size=\"13\">flash dump: %s bytes, %zu "
        "chain%s, %s bytes a row</text>\n",
        kLeft, hexOffset(size_).c_str(), chains_, plural,
        hexOffset(at.rowBytes).c_str());
    // The axis: offsets within a row, at each quarter.
    out.text("<g class=\"axis\" fill=\"#444444\" stroke=\"#444444\">\n");
    for (std::uint64_t quarter = 0; quarter <= 4; ++quarter) {
      const std::uint64_t inRow = at.rowBytes * quarter / 4;
      const double x = at.x(inRow);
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
    for (std::uint64_t row = 0; row < at.rows; ++row) {
      out.print(
          "<text x=\"%.0f\" y=\"%.2f\" stroke=\"none\" "
          "text-anchor=\"end\">%s</text>\n",
          kLeft - 8, at.rowTop(row) + kBarHeight - 6,
          hexOffset(row * at.rowBytes).c_str());
    }
    out.text("</g>\n");
  }

  // The regions drawn on their own, each a cell long at least.
  std::vector<Label> labels;
  for (const Drawn& drawn : drawn_) {
    const Region& region = drawn.region;
    const Style& style = kStyles[mapKindIndex(region.kind, drawn.verdict)];
    const bool chain = region.kind == RegionKind::Chain;
    out.print("<g class=\"region %s\" fill=\"%s\"%s><title>%s</title>",
              style.name, style.fill,
              chain ? " stroke=\"#ffffff\" stroke-width=\"0.5\"" : "",
              regionTitle(region, drawn.verdict, drawn.chain).c_str());
    double room = -1;
    at.pieces({region.offset, region.offset + region.length},
              [&](std::uint64_t row, double x, double width) {
                out.print(
                    "<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" "
                    "height=\"%.0f\"/>",
                    x, at.rowTop(row), std::max(width, 1.0), kBarHeight);
                if (room < 0) room = width;
              });
    out.text("</g>\n");
    if (chain) labels.push_back({region.offset, chainLabel(drawn.chain), room});
  }

  // Runs of cells, within a row, for which `same(cell)` holds: each handed
  // to `run(first, last)` (cell numbers, `last` included).
  const auto runsOf = [&](auto&& same, auto&& run) {
    std::size_t first = 0;
    bool open = false;
    for (std::size_t c = 0; c <= cells_.size(); ++c) {
      const bool here = c < cells_.size() && c * cellBytes_ < size_ &&
                        same(cells_[c], first, open);
      const bool newRow =
          open && c < cells_.size() &&
          c * cellBytes_ / at.rowBytes != first * cellBytes_ / at.rowBytes;
      if (open && (!here || newRow)) {
        run(first, c - 1);
        open = false;
      }
      if (here && !open) {
        first = c;
        open = true;
      }
    }
  };
  const auto cellEnd = [&](std::size_t c) {
    return std::min(size_, (c + 1) * cellBytes_);
  };
  const auto span = [&](std::size_t first, std::size_t last, auto&& piece) {
    at.pieces({first * cellBytes_, cellEnd(last)}, piece);
  };

  // The boundaries between a chain's images: a line each, a light band
  // where they lie closer than a cell apart.
  out.text(
      "<g class=\"boundaries\" fill=\"#ffffff\" fill-opacity=\"0.8\">"
      "<title>where an image of the chain starts</title>\n");
  runsOf([](const Cell& cell, std::size_t, bool) { return cell.boundary; },
         [&](std::size_t first, std::size_t last) {
           span(first, last, [&](std::uint64_t row, double x, double width) {
             out.print(
                 "<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" "
                 "height=\"%.0f\"/>",
                 x - 0.75, at.rowTop(row), first == last ? 1.5 : width,
                 kBarHeight);
           });
         });
  out.text("</g>\n");

  // The regions smaller than a cell: a mark a run of cells of one colour,
  // over the rest, that counts them.
  runsOf(
      [&](const Cell& cell, std::size_t first, bool open) {
        return cell.total() != 0 &&
               (!open || cellStyle(cell) == cellStyle(cells_[first]));
      },
      [&](std::size_t first, std::size_t last) {
        std::uint64_t counts[6] = {};
        std::uint64_t total = 0;
        for (std::size_t c = first; c <= last; ++c) {
          for (std::size_t k = 0; k < 6; ++k) counts[k] += cells_[c].counts[k];
          total += cells_[c].total();
        }
        const std::size_t style = cellStyle(cells_[first]);
        const std::string count =
            std::to_string(total) + (total == 1 ? " region" : " regions");
        std::string title = count + " smaller than a pixel, in " +
                            hexOffset(first * cellBytes_) + " to " +
                            hexOffset(cellEnd(last)) + ":";
        for (std::size_t k = 0; k < 6; ++k) {
          if (counts[k] == 0) continue;
          title += " " + std::to_string(counts[k]) + " " + kCountWords[k] + ",";
        }
        title.pop_back();
        out.print(
            "<g class=\"summary %s\" fill=\"%s\" stroke=\"#202020\" "
            "stroke-width=\"0.6\"><title>%s</title>",
            kStyles[style].name, kStyles[style].fill, title.c_str());
        span(first, last, [&](std::uint64_t row, double x, double width) {
          out.print(
              "<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" "
              "height=\"%.0f\"/>",
              x, at.rowTop(row) + 2, std::max(width, 2.0), kBarHeight - 4);
          // The count, where the mark has room for it.
          if (total > 1 &&
              width >= static_cast<double>(count.size()) * kCharWidth + 6) {
            out.print(
                "<text x=\"%.2f\" y=\"%.2f\" stroke=\"none\" "
                "fill=\"%s\">%s</text>",
                x + 3, at.rowTop(row) + kBarHeight - 6,
                style < 3 ? "#ffffff" : "#202020", count.c_str());
          }
        });
        out.text("</g>\n");
        if (total == 1 && cells_[first].labelled) {
          labels.push_back(
              {cells_[first].chain.offset, chainLabel(cells_[first].chain), 0});
        }
      });

  // The corrupt images of the chains: a dark band along the bar's foot.
  out.text(
      "<g class=\"corrupt-images\" fill=\"#4a0000\"><title>a corrupt "
      "image</title>\n");
  runsOf([](const Cell& cell, std::size_t, bool) { return cell.corruptImage; },
         [&](std::size_t first, std::size_t last) {
           span(first, last, [&](std::uint64_t row, double x, double width) {
             out.print(
                 "<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" "
                 "height=\"5\"/>",
                 x, at.rowTop(row) + kBarHeight - 5, std::max(width, 2.0));
           });
         });
  out.text("</g>\n");

  // The rejected candidates: a tick each, a bar where they lie closer.
  out.text(
      "<g class=\"rejected\" fill=\"#6a1b9a\"><title>rejected "
      "candidates: a HeaderID whose header checksum fails</title>\n");
  runsOf([](const Cell& cell, std::size_t, bool) { return cell.rejected; },
         [&](std::size_t first, std::size_t last) {
           span(first, last, [&](std::uint64_t row, double x, double width) {
             out.print(
                 "<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" "
                 "height=\"10\"/>",
                 x - 0.75, at.rowTop(row) - 7, std::max(width, 1.5));
           });
         });
  out.text("</g>\n");

  // The chains' labels, where each starts: inside its bar, else in the
  // lane under its row when that is free there.
  std::sort(labels.begin(), labels.end(),
            [](const Label& a, const Label& b) { return a.offset < b.offset; });
  std::vector<double> laneFree(at.rows, 0);
  out.text("<g class=\"labels\" stroke=\"none\">\n");
  for (const Label& label : labels) {
    const std::uint64_t row = label.offset / at.rowBytes;
    const double x = at.x(label.offset - row * at.rowBytes);
    const double width = static_cast<double>(label.text.size()) * kCharWidth;
    if (width + 6 <= label.room) {
      out.print("<text x=\"%.2f\" y=\"%.2f\" fill=\"#ffffff\">%s</text>\n",
                x + 3, at.rowTop(row) + kBarHeight - 6, label.text.c_str());
      continue;
    }
    // In the lane, from where the chain starts; near the right edge, up to
    // it.
    const double left = std::min(x, kWidth - 4 - width);
    if (left >= laneFree[row] && left >= 0) {
      out.print(
          "<path d=\"M%.2f %.0fv4\" stroke=\"#202020\"/>"
          "<text x=\"%.2f\" y=\"%.2f\" fill=\"#202020\">%s</text>\n",
          x + 0.5, at.rowTop(row) + kBarHeight, left,
          at.rowTop(row) + kBarHeight + 13, label.text.c_str());
      laneFree[row] = left + width + 8;
    }
  }
  out.text("</g>\n");

  // The legend, in two lines.
  out.text("<g class=\"legend\">\n");
  double x = kLeft;
  double y = legendTop;
  const auto item = [&](const char* label, double width) {
    const double w =
        16 + static_cast<double>(std::string_view(label).size()) * kCharWidth +
        18 + width;
    if (x + w > kWidth - 10) {
      x = kLeft;
      y += 20;
    }
    out.print("<text x=\"%.2f\" y=\"%.0f\">%s</text>\n", x + 16, y + 10, label);
    x += w;
    return x - w;
  };
  for (const Style& style : kStyles) {
    const double left = item(style.label, 0);
    out.print(
        "<rect x=\"%.2f\" y=\"%.0f\" width=\"12\" height=\"12\" "
        "fill=\"%s\" stroke=\"#666666\"/>\n",
        left, y, style.fill);
  }
  double left = item("regions smaller than a pixel", 0);
  out.print(
      "<rect x=\"%.2f\" y=\"%.0f\" width=\"12\" height=\"8\" "
      "fill=\"#2e8b57\" stroke=\"#202020\" stroke-width=\"0.6\"/>\n",
      left, y + 2);
  left = item("corrupt image", 0);
  out.print(
      "<rect x=\"%.2f\" y=\"%.0f\" width=\"12\" height=\"12\" "
      "fill=\"#c0392b\"/><rect x=\"%.2f\" y=\"%.0f\" width=\"12\" "
      "height=\"5\" fill=\"#4a0000\"/>\n",
      left, y, left, y + 7);
  left = item("image boundary", 0);
  out.print(
      "<rect x=\"%.2f\" y=\"%.0f\" width=\"12\" height=\"12\" "
      "fill=\"#2e8b57\"/><rect x=\"%.2f\" y=\"%.0f\" width=\"1\" "
      "height=\"12\" fill=\"#ffffff\"/>\n",
      left, y, left + 6, y);
  left = item("rejected candidate", 0);
  out.print(
      "<rect x=\"%.2f\" y=\"%.0f\" width=\"1.5\" height=\"12\" "
      "fill=\"#6a1b9a\"/>\n",
      left + 5, y);
  out.text("</g>\n</svg>\n");
}

}  // namespace zorv
