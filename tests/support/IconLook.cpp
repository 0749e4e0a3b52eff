/*
 * Blends an icon over a ground colour, then judges the blended pixels by comparing them with that
 * ground, so both steps need the same size and ground.
 */
#include "support/IconLook.h"

#include <cmath>

namespace {

// Luminance as Rec. 709 weighs the channels, 0 to 255.
double Luminance(CColor c) {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

}  // namespace

std::vector<CColor> OverGround(const std::vector<CColor>& icon, int size, CColor ground) {
  std::vector<CColor> shown;
  for (int i = 0; i < size * size; ++i) {
    CColor c = icon[i];
    auto over = [&c](int value, int under) {
      // Alpha 0 gives the ground and 255 the icon's own value; 255 over 48 at alpha 128 gives
      // 151.9, rounded to 152.
      return static_cast<int>(std::lround(under + (value - under) * c.a / 255.0));
    };
    shown.push_back(CColor(over(c.r, ground.r), over(c.g, ground.g), over(c.b, ground.b)));
  }
  return shown;
}

std::string WhyIconDoesNotRead(const std::vector<CColor>& shown, int size, CColor ground) {
  if (shown.size() != static_cast<size_t>(size) * size) {
    return "it is not " + std::to_string(size) + " x " + std::to_string(size) + " pixels";
  }
  std::string why;
  const int corners[] = {0, size - 1, size * (size - 1), size * size - 1};
  for (int corner : corners) {
    if ((shown[corner].Value() & 0xFFFFFF) != (ground.Value() & 0xFFFFFF)) {
      why = "its corners are not transparent; ";
      break;
    }
  }
  int own = 0, bright = 0, dark = 0;
  for (CColor c : shown) {
    if ((c.Value() & 0xFFFFFF) == (ground.Value() & 0xFFFFFF)) {
      continue;
    }
    ++own;
    double luminance = Luminance(c);
    bright += luminance >= 160;
    dark += luminance <= 90;
  }
  // In whole numbers, 100 own pixels need 20 bright and 25 dark. With none, both comparisons are 0
  // < 0, hence the separate test.
  if (own == 0 || bright * 5 < own || dark * 4 < own) {
    why += std::to_string(bright) + " of its " + std::to_string(own) + " pixels are bright and " +
           std::to_string(dark) + " dark; ";
  }
  // Each reason ends in "; ", cut here from the last.
  return why.empty() ? why : why.substr(0, why.size() - 2);
}
