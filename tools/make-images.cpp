// tesk-make-images DIR: makes the demo's three 640 x 480 images and saves them with the toolkit's
// TGA writer into the directory DIR, made when missing:
//   background.tga  riveted tiles in a field of hues, with the word TESK in gold
//   bump.tga        the height map: raised tiles with bevelled seams, domed rivets, embossed
//                   lettering, over a gentle grain (the height is in red, green and blue alike)
//   light.tga       a soft round light, brightest at its centre, black well before the corners
// tesk-make-images --icons DIR: makes the programs' icon instead (Icon.h): tesk-SIZE.tga at each
// size of the desktop's icon themes, and tesk.ico, the Windows icon file, which the build puts
// into tesk.exe.
// Everything is computed from fixed formulas, so the same program always writes the same files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Directory.h"
#include "Icon.h"
#include "tesk/common/Platform.h"
#include "tesk/io/CTGA.h"

namespace {

const Tool kTool = {"tesk-make-images",
                    "usage: tesk-make-images DIR\n"
                    "       tesk-make-images --icons DIR\n",
                    "Makes the demo's three images, background.tga, bump.tga and light.tga, and\n"
                    "saves them into the directory DIR, replacing what is there; DIR is made when\n"
                    "missing.\n"
                    "  --icons      makes the programs' icon instead: tesk-16.tga, tesk-24.tga,\n"
                    "               tesk-32.tga, tesk-48.tga, tesk-64.tga, tesk-128.tga,\n"
                    "               tesk-256.tga and tesk.ico, the Windows icon file\n"
                    "  --           ends the options: DIR may then begin with -\n"
                    "  -h, --help   prints this help\n"
                    "  --version    prints the version\n"
                    "A file that cannot be written prints one line and ends the program with\n"
                    "status 1; wrong usage ends it with status 2.\n"};

const int kWidth = 640;
const int kHeight = 480;
const int kPlate = 80;  // tile size in pixels
const int kBevel = 6;   // width of a tile's bevelled edge
const double kPi = 3.14159265358979323846;

using Field = std::vector<double>;  // one value per pixel, row-major

// The letters of the word as strokes between points, in units of kUnit pixels; each letter is
// 4 units wide and 6 high. Fixed arrays, for nothing may be allocated before main can catch it.
struct Stroke {
  double x0, y0, x1, y1;
};
struct Letter {
  int strokes;
  Stroke stroke[11];
};
const Letter kLetters[] = {
    {2, {{0, 0, 4, 0}, {2, 0, 2, 6}}},                              // T
    {4, {{0, 0, 0, 6}, {0, 0, 4, 0}, {0, 3, 3, 3}, {0, 6, 4, 6}}},  // E
    {11,
     {{4, 0.4, 3.2, 0},
      {3.2, 0, 0.9, 0},
      {0.9, 0, 0, 0.9},
      {0, 0.9, 0, 2.1},
      {0, 2.1, 0.9, 3},
      {0.9, 3, 3.1, 3},
      {3.1, 3, 4, 3.9},
      {4, 3.9, 4, 5.1},
      {4, 5.1, 3.1, 6},
      {3.1, 6, 0.8, 6},
      {0.8, 6, 0, 5.6}}},                                     // S
    {3, {{0, 0, 0, 6}, {4, 0, 0.3, 3.6}, {1.5, 2.5, 4, 6}}},  // K
};
const double kUnit = 20;
const double kStrokeHalfWidth = 14;
const double kLetterBevel = 7;

double Clamp01(double v) {
  return std::min(1.0, std::max(0.0, v));
}

// Smooth value noise on a lattice of `cell` pixels, 0 to 1.
double Noise(double x, double y, double cell, uint32_t seed) {
  auto lattice = [seed](int i, int j) {
    uint32_t h = static_cast<uint32_t>(i) * 374761393u + static_cast<uint32_t>(j) * 668265263u +
                 seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
  };
  double fx = x / cell, fy = y / cell;
  int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  double tx = fx - ix, ty = fy - iy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  double top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * tx;
  double bottom = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * tx;
  return top + (bottom - top) * ty;
}

// A box blur of the given radius, applied along rows and then along columns.
Field Blur(const Field& in, int radius) {
  Field rows(in.size()), out(in.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double sum = 0;
      for (int k = -radius; k <= radius; ++k) {
        sum += in[y * kWidth + std::clamp(x + k, 0, kWidth - 1)];
      }
      rows[y * kWidth + x] = sum / (2 * radius + 1);
    }
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double sum = 0;
      for (int k = -radius; k <= radius; ++k) {
        sum += rows[std::clamp(y + k, 0, kHeight - 1) * kWidth + x];
      }
      out[y * kWidth + x] = sum / (2 * radius + 1);
    }
  }
  return out;
}

double DistanceToStroke(double x, double y, const Stroke& s) {
  double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  double t = Clamp01(((x - s.x0) * dx + (y - s.y0) * dy) / (dx * dx + dy * dy));
  return std::hypot(x - s.x0 - t * dx, y - s.y0 - t * dy);
}

// 1 inside the letters' strokes, 0 outside, rising over a rounded bevel at their edges.
Field Lettering() {
  Field mask(kWidth * kHeight, 0.0);
  double left = (kWidth - 22 * kUnit) / 2, top = (kHeight - 6 * kUnit) / 2;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double nearest = 1e9;
      for (size_t letter = 0; letter < sizeof kLetters / sizeof kLetters[0]; ++letter) {
        double u = (x - left) / kUnit - 6.0 * letter, v = (y - top) / kUnit;
        for (int i = 0; i < kLetters[letter].strokes; ++i) {
          nearest = std::min(nearest, DistanceToStroke(u, v, kLetters[letter].stroke[i]) * kUnit);
        }
      }
      double inside = Clamp01((kStrokeHalfWidth - nearest) / kLetterBevel);
      mask[y * kWidth + x] = std::sin(inside * kPi / 2);
    }
  }
  return mask;
}

// How far (x, y) lies inside its tile, in pixels from the nearest seam.
int SeamDistance(int x, int y) {
  int u = x % kPlate, v = y % kPlate;
  return std::min({u, kPlate - 1 - u, v, kPlate - 1 - v});
}

// Distance from (x, y) to the nearest rivet, which sit 10 pixels in from each tile's corners.
double RivetDistance(int x, int y) {
  int u = x % kPlate, v = y % kPlate;
  double du = std::min(std::abs(u - 10), std::abs(u - (kPlate - 11)));
  double dv = std::min(std::abs(v - 10), std::abs(v - (kPlate - 11)));
  return std::sqrt(du * du + dv * dv);
}

CColor Grey(double value) {
  int v = static_cast<int>(std::lround(Clamp01(value) * 255));
  return CColor(v, v, v);
}

CColor FromHsv(double hue, double saturation, double value) {
  hue = std::fmod(std::fmod(hue, 1.0) + 1.0, 1.0) * 6;
  int sector = static_cast<int>(hue);
  double f = hue - sector;
  double p = value * (1 - saturation), q = value * (1 - saturation * f),
         t = value * (1 - saturation * (1 - f));
  double r[] = {value, q, p, p, t, value}, g[] = {t, value, value, q, p, p},
         b[] = {p, p, t, value, value, q};
  auto byte = [](double c) { return static_cast<int>(std::lround(Clamp01(c) * 255)); };
  return CColor(byte(r[sector]), byte(g[sector]), byte(b[sector]));
}

std::vector<CColor> Bump(const Field& letters) {
  Field height(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double grain = 0.6 * Noise(x, y, 23, 1) + 0.4 * Noise(x, y, 7, 2);
      double plate = Clamp01(SeamDistance(x, y) / static_cast<double>(kBevel));
      double rivet = std::sqrt(std::max(0.0, 1 - std::pow(RivetDistance(x, y) / 4.5, 2)));
      height[y * kWidth + x] = 0.08 + 0.10 * grain + 0.25 * plate + 0.25 * rivet;
    }
  }
  height = Blur(height, 1);
  std::vector<CColor> image;
  for (size_t i = 0; i < height.size(); ++i) {
    image.push_back(Grey(height[i] + 0.42 * letters[i]));
  }
  return image;
}

std::vector<CColor> Background(const Field& letters) {
  std::vector<CColor> image;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // A field of hues that drifts across the picture, each tile a little apart from its
      // neighbours, with darker seams.
      int tile = (x / kPlate) * 7 + (y / kPlate) * 3;
      double hue = 0.5 + 0.25 * std::sin(x * 2 * kPi / 700 + 1.3) +
                   0.2 * std::sin(y * 2 * kPi / 530 - 0.4) + 0.07 * (tile % 5);
      double ripple = std::hypot(x % kPlate - kPlate / 2 + 0.5, y % kPlate - kPlate / 2 + 0.5);
      double shade = (0.74 + 0.18 * Noise(x, y, 31, 3)) * (0.92 + 0.08 * std::cos(ripple / 2.2));
      double seam = SeamDistance(x, y) < 2 ? 0.45 : 1.0;
      double rivet = RivetDistance(x, y) < 4.5 ? 0.75 : 1.0;
      CColor tileColor = FromHsv(hue, 0.7, shade * seam * rivet);
      double letter = letters[y * kWidth + x];
      CColor gold = FromHsv(0.12 + 0.03 * std::sin(x / 40.0), 0.8, 0.95 + 0.05 * std::sin(y / 9.0));
      auto mix = [letter](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * letter));
      };
      image.push_back(
          CColor(mix(tileColor.r, gold.r), mix(tileColor.g, gold.g), mix(tileColor.b, gold.b)));
    }
  }
  return image;
}

std::vector<CColor> Light() {
  std::vector<CColor> image;
  const double radius = 260;  // the corners are 400 pixels from the centre
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double r = std::hypot(x - kWidth / 2 + 0.5, y - kHeight / 2 + 0.5) / radius;
      double falloff = r < 1 ? std::pow(1 - r, 1.3) : 0.0;
      image.push_back(Grey(falloff));
    }
  }
  return image;
}

// The icon at every size, as TGA files, and the Windows icon file of the sizes that it holds; the
// TGA files all together, then the icon file.
void MakeIcons(const std::string& dir) {
  const int count = sizeof kIconSizes / sizeof kIconSizes[0];
  std::vector<CColor> drawn[count];
  std::string paths[count];
  TGAImage images[count];
  for (int i = 0; i < count; ++i) {
    drawn[i] = DrawIcon(kIconSizes[i]);
    paths[i] = JoinPath(dir, "tesk-" + std::to_string(kIconSizes[i]) + ".tga");
    images[i] = {paths[i].c_str(), kIconSizes[i], kIconSizes[i], drawn[i].data(), true};
  }
  CTGA.SaveAll(images, count);
  std::vector<IconImage> icon;
  for (int size : kWindowsIconSizes) {
    int i = static_cast<int>(std::find(kIconSizes, kIconSizes + count, size) - kIconSizes);
    icon.push_back({size, drawn[i].data()});
  }
  SaveIcon(JoinPath(dir, "tesk.ico").c_str(), icon.data(), static_cast<int>(icon.size()));
}

int Run(const Arguments& arguments) {
  std::vector<std::string> operands;
  bool icons = false;
  for (size_t i = 0; i < arguments.Count(); ++i) {
    if (arguments.IsOption(i) && arguments[i] == "--icons" && !icons) {
      icons = true;
    } else if (arguments.IsOption(i)) {
      return UsageError(kTool,
                        (arguments[i] == "--icons" ? "repeated option " : "unknown option ") +
                            Quoted(arguments[i]));
    } else {
      operands.push_back(arguments[i]);
    }
  }
  if (operands.empty()) {
    return UsageError(kTool, "missing DIR");
  }
  if (operands.size() > 1) {
    return UsageError(kTool, "unexpected argument " + Quoted(operands[1]));
  }
  // An empty DIR would put the images into the filesystem's root.
  if (operands[0].empty()) {
    return UsageError(kTool, "DIR cannot be empty");
  }
  const std::string& dir = operands[0];
  MakeDirectory(dir);
  if (icons) {
    MakeIcons(dir);
    return 0;
  }
  Field letters = Lettering();
  std::vector<CColor> background = Background(letters);
  std::vector<CColor> bump = Bump(letters);
  std::vector<CColor> light = Light();
  std::string paths[] = {JoinPath(dir, "background.tga"), JoinPath(dir, "bump.tga"),
                         JoinPath(dir, "light.tga")};
  // All three or none: a set of old and new images would not fit together.
  const TGAImage images[] = {{paths[0].c_str(), kWidth, kHeight, background.data(), false},
                             {paths[1].c_str(), kWidth, kHeight, bump.data(), true},
                             {paths[2].c_str(), kWidth, kHeight, light.data(), true}};
  CTGA.SaveAll(images, 3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return RunTool(kTool, argc, argv, Run);
}
