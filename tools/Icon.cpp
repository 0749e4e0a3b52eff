// The programs' icon, drawn from formulas: the same program always draws the same pixels.
#include "Icon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tesk/io/CFile.h"
#include "tesk/io/SaveTarget.h"

namespace {

const int kSamples = 8;  // per pixel along each axis, for the edges' coverage

struct Box {
  double left, top, right, bottom;
};

// Where the parts of the mark lie, in pixels from the icon's top left corner.
struct Layout {
  Box tile;
  double tileRadius;  // of the tile's corners
  double tileBevel;   // width of the tile's lit rim
  Box bar, stem;      // the T
  double bevel;       // width of the letter's bevelled edge; 0 where it would blur a stroke
  double shadow;      // how far the letter's shadow falls, down and to the right
};

Layout LayoutFor(int size) {
  double s = size;
  // Below 64 pixels a stroke is a few pixels wide: edges on whole pixels keep it sharp, and the
  // bevel and shadow, less than a pixel wide there, would only grey its edges.
  bool small = size < 64;
  auto fit = [small](double v) { return small ? std::round(v) : v; };
  double margin = s / 16;
  double centre = s / 2;
  double barHalf = fit(s * 0.3125), stemHalf = fit(s * 0.125);
  double top = fit(s * 0.1875), thickness = fit(s * 0.1875);
  Layout layout;
  layout.tile = {margin, margin, s - margin, s - margin};
  layout.tileRadius = s * 0.19;
  layout.tileBevel = std::max(1.0, s * 0.04);
  layout.bar = {centre - barHalf, top, centre + barHalf, top + thickness};
  layout.stem = {centre - stemHalf, top, centre + stemHalf, s - top};
  layout.bevel = small ? 0 : s * 0.035;
  layout.shadow = small ? 0 : s * 0.03;
  return layout;
}

// Signed distance from (x, y) to the box: negative inside.
double BoxDistance(double x, double y, const Box& box) {
  double dx = std::max(box.left - x, x - box.right), dy = std::max(box.top - y, y - box.bottom);
  return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(std::max(dx, dy), 0.0);
}

double TileDistance(double x, double y, const Layout& layout) {
  double r = layout.tileRadius;
  Box inner = {layout.tile.left + r, layout.tile.top + r, layout.tile.right - r,
               layout.tile.bottom - r};
  return BoxDistance(x, y, inner) - r;
}

double LetterDistance(double x, double y, const Layout& layout) {
  return std::min(BoxDistance(x, y, layout.bar), BoxDistance(x, y, layout.stem));
}

double Clamp01(double v) {
  return std::min(1.0, std::max(0.0, v));
}

// How a shape lit from the upper left shines at (x, y), relative to a flat surface, when its
// height rises smoothly over `width` from its edge, which `distance` gives (the signed distance to
// it, negative inside): above 1 on the slopes that face the light, below 1 on those that face away.
template <typename Distance>
double BevelShade(double x, double y, double width, Distance distance) {
  auto height = [&](double u, double v) {
    double t = Clamp01(-distance(u, v) / width);
    return t * t * (3 - 2 * t) * width;
  };
  const double e = 0.25;
  double gx = (height(x + e, y) - height(x - e, y)) / (2 * e);
  double gy = (height(x, y + e) - height(x, y - e)) / (2 * e);
  // The normal (-gx, -gy, 1) against a light from the upper left, up and towards the viewer.
  const double lx = -0.5, ly = -0.5, lz = 0.707;
  double dot = (-gx * lx - gy * ly + lz) / std::sqrt(gx * gx + gy * gy + 1);
  return dot / lz;
}

struct Rgb {
  double r, g, b;
};

// The colour of the mark at a point inside the tile.
Rgb Shade(double x, double y, const Layout& layout, int size) {
  // The demo's round light, over the upper left of the tile.
  double light = Clamp01(1 - std::hypot(x - size * 0.36, y - size * 0.3) / (size * 0.95));
  double letter = LetterDistance(x, y, layout);
  if (letter < 0) {
    double shade =
        layout.bevel > 0
            ? BevelShade(x, y, layout.bevel,
                         [&](double u, double v) { return LetterDistance(u, v, layout); })
            : 1.0;
    double value = (0.78 + 0.22 * light) * shade;
    // Gold, as the demo's lettering; the light beyond full, on the slopes that face it, lifts the
    // gold towards white.
    double white = Clamp01(value - 1);
    return {Clamp01(0.98 * value) + white * 0.02, Clamp01(0.76 * value) + white * 0.24,
            Clamp01(0.22 * value) + white * 0.78};
  }
  double shade = BevelShade(x, y, layout.tileBevel,
                            [&](double u, double v) { return TileDistance(u, v, layout); });
  double value = (0.26 + 0.34 * light) * shade;
  if (layout.shadow > 0 && LetterDistance(x - layout.shadow, y - layout.shadow, layout) < 0) {
    value *= 0.55;
  }
  // A deep blue, as the demo's tiles under little light.
  return {0.16 * value, 0.42 * value, 0.95 * value};
}

uint8_t Byte(double v) {
  return static_cast<uint8_t>(std::lround(Clamp01(v) * 255));
}

void AppendUInt16(std::vector<uint8_t>& bytes, uint32_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendUInt32(std::vector<uint8_t>& bytes, uint32_t value) {
  AppendUInt16(bytes, value & 0xFFFF);
  AppendUInt16(bytes, value >> 16);
}

// One image of the icon file: a BITMAPINFOHEADER, the colours with their alpha and the mask,
// each bottom row first; the header's height counts both, as the format has it.
std::vector<uint8_t> IconBitmap(const IconImage& image) {
  int size = image.size;
  uint32_t maskRow = static_cast<uint32_t>((size + 31) / 32 * 4);  // rows end on 32 bits
  uint32_t colours = static_cast<uint32_t>(size * size * 4);
  std::vector<uint8_t> bytes;
  AppendUInt32(bytes, 40);  // header size
  AppendUInt32(bytes, static_cast<uint32_t>(size));
  AppendUInt32(bytes, static_cast<uint32_t>(size * 2));
  AppendUInt16(bytes, 1);   // planes
  AppendUInt16(bytes, 32);  // bits per pixel
  AppendUInt32(bytes, 0);   // no compression
  AppendUInt32(bytes, colours + maskRow * size);
  AppendUInt32(bytes, 0);  // horizontal resolution
  AppendUInt32(bytes, 0);  // vertical resolution
  AppendUInt32(bytes, 0);  // colours used
  AppendUInt32(bytes, 0);  // colours important
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      CColor c = image.pixels[y * size + x];
      bytes.insert(bytes.end(), {c.b, c.g, c.r, c.a});
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskRow, 0);
    for (int x = 0; x < size; ++x) {
      if (image.pixels[y * size + x].a == 0) {
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));  // set: transparent
      }
    }
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  return bytes;
}

}  // namespace

std::vector<CColor> DrawIcon(int size) {
  Layout layout = LayoutFor(size);
  std::vector<CColor> pixels;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double coverage = 0;
      Rgb sum = {0, 0, 0};
      for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i) {
          double u = x + (i + 0.5) / kSamples, v = y + (j + 0.5) / kSamples;
          if (TileDistance(u, v, layout) >= 0) {
            continue;
          }
          Rgb c = Shade(u, v, layout, size);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
          coverage += 1;
        }
      }
      if (coverage == 0) {
        pixels.push_back(CColor(0, 0, 0, 0));
        continue;
      }
      pixels.push_back(CColor(Byte(sum.r / coverage), Byte(sum.g / coverage),
                              Byte(sum.b / coverage), Byte(coverage / (kSamples * kSamples))));
    }
  }
  return pixels;
}

void SaveIcon(const char* path, const IconImage* images, int count) {
  std::vector<std::vector<uint8_t>> bitmaps;
  for (int i = 0; i < count; ++i) {
    bitmaps.push_back(IconBitmap(images[i]));
  }
  std::vector<uint8_t> bytes;
  AppendUInt16(bytes, 0);  // reserved
  AppendUInt16(bytes, 1);  // an icon, not a cursor
  AppendUInt16(bytes, static_cast<uint32_t>(count));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(count);
  for (int i = 0; i < count; ++i) {
    bytes.push_back(static_cast<uint8_t>(images[i].size));  // width; 0 stands for 256
    bytes.push_back(static_cast<uint8_t>(images[i].size));  // height
    bytes.push_back(0);                                     // no palette
    bytes.push_back(0);                                     // reserved
    AppendUInt16(bytes, 1);                                 // planes
    AppendUInt16(bytes, 32);                                // bits per pixel
    AppendUInt32(bytes, static_cast<uint32_t>(bitmaps[i].size()));
    AppendUInt32(bytes, offset);
    offset += static_cast<uint32_t>(bitmaps[i].size());
  }
  for (const std::vector<uint8_t>& bitmap : bitmaps) {
    bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());
  }
  SaveTarget target;
  FileHandle* handle = target.Open(path);
  CFile.Write(handle, bytes.data(), bytes.size());
  CFile.Close(handle);
  target.Commit();
}
