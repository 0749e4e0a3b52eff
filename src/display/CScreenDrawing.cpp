// The drawing primitives of CScreen. A shape that lies wholly inside the screen, decided once per
// call from its bounds, is drawn with no test per pixel; only one that crosses an edge pays for a
// test on each pixel. Coordinates are carried in 64 bits so that no sum or difference of two ints
// can overflow.
#include <algorithm>
#include <cstdint>

#include "CScreen.h"

namespace {

// The pixel buffer; with kClip, pixels outside the screen are dropped.
template <bool kClip>
struct Canvas {
  CColor* pixels;
  int64_t width;
  int64_t height;

  void Put(int64_t x, int64_t y, CColor color) const {
    if (kClip && (x < 0 || x >= width || y < 0 || y >= height)) {
      return;
    }
    pixels[x + y * width] = color;
  }
  // Row y from column x0 to x1, both included, left to right.
  void Span(int64_t y, int64_t x0, int64_t x1, CColor color) const {
    if (kClip) {
      if (y < 0 || y >= height) {
        return;
      }
      x0 = std::max<int64_t>(x0, 0);
      x1 = std::min(x1, width - 1);
    }
    CColor* row = pixels + y * width;
    for (int64_t x = x0; x <= x1; ++x) {
      row[x] = color;
    }
  }
};

int64_t Sign(int64_t v) {
  return (v > 0) - (v < 0);
}

// Steps along the major axis one pixel at a time; the minor axis follows the error term, which
// sends exact halves towards the end point.
template <bool kClip>
void Line(const Canvas<kClip>& canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
          CColor color) {
  int64_t dx = x1 - x0, dy = y1 - y0;
  int64_t sx = Sign(dx), sy = Sign(dy);
  int64_t adx = dx * sx, ady = dy * sy;
  if (dy == 0) {
    if (dx != 0) {
      canvas.Span(y0, std::min(x0, x1), std::max(x0, x1), color);
    }
    return;
  }
  int64_t x = x0, y = y0;
  if (adx >= ady) {
    for (int64_t e = -adx, k = 0; k <= adx; ++k, x += sx) {
      // Once past the screen in the direction of travel, the line cannot come back.
      if (kClip && (sx > 0 ? x >= canvas.width : x < 0)) {
        return;
      }
      canvas.Put(x, y, color);
      e += 2 * ady;
      if (e >= 0) {
        y += sy;
        e -= 2 * adx;
      }
    }
    return;
  }
  for (int64_t e = -ady, k = 0; k <= ady; ++k, y += sy) {
    if (kClip && (sy > 0 ? y >= canvas.height : y < 0)) {
      return;
    }
    canvas.Put(x, y, color);
    e += 2 * adx;
    if (e >= 0) {
      x += sx;
      e -= 2 * ady;
    }
  }
}

template <bool kClip>
void CircleOutline(const Canvas<kClip>& canvas, int64_t cx, int64_t cy, int64_t radius,
                   CColor color) {
  int64_t x = 0, y = radius, d = 5 - 4 * radius;
  do {
    canvas.Put(cx + x, cy + y, color);
    canvas.Put(cx + x, cy - y, color);
    canvas.Put(cx - x, cy + y, color);
    canvas.Put(cx - x, cy - y, color);
    canvas.Put(cx + y, cy + x, color);
    canvas.Put(cx + y, cy - x, color);
    canvas.Put(cx - y, cy + x, color);
    canvas.Put(cx - y, cy - x, color);
    if (d > 0) {
      --y;
      d -= 8 * y;
    }
    ++x;
    d += 8 * x + 4;
  } while (y >= x);
}

template <bool kClip>
void Disc(const Canvas<kClip>& canvas, int64_t cx, int64_t cy, int64_t radius, CColor color) {
  int64_t x = 0, y = radius, d = 5 - 4 * radius;
  do {
    canvas.Span(cy - x, cx - y, cx + y, color);
    canvas.Span(cy + x, cx - y, cx + y, color);
    if (d > 0) {
      canvas.Span(cy - y, cx - x, cx + x, color);
      canvas.Span(cy + y, cx - x, cx + x, color);
      --y;
      d -= 8 * y;
    }
    ++x;
    d += 8 * x + 4;
  } while (y >= x);
}

// Draws with the canvas that a shape with these bounds needs: none when it lies wholly outside
// the screen, one without tests when it lies wholly inside, a clipping one otherwise.
template <typename Draw>
void DrawWithin(const class CScreen& screen, int64_t left, int64_t top, int64_t right,
                int64_t bottom, Draw draw) {
  if (screen.pixels == nullptr || right < 0 || bottom < 0 || left >= screen.width ||
      top >= screen.height) {
    return;
  }
  if (left >= 0 && top >= 0 && right < screen.width && bottom < screen.height) {
    draw(Canvas<false>{screen.pixels, screen.width, screen.height});
  } else {
    draw(Canvas<true>{screen.pixels, screen.width, screen.height});
  }
}

}  // namespace

void CScreen::DrawRect(int left, int top, int right, int bottom, CColor color) {
  if (pixels == nullptr) {
    return;
  }
  // Clamping the ranges to the screen clips exactly; no pixel needs a test of its own.
  Canvas<true> canvas{pixels, width, height};
  if (left <= right) {
    canvas.Span(top, left, right, color);
    canvas.Span(bottom, left, right, color);
  }
  int64_t first = std::max<int64_t>(int64_t{top} + 1, 0);
  int64_t last = std::min<int64_t>(int64_t{bottom} - 1, height - 1);
  bool leftInside = left >= 0 && left < width, rightInside = right >= 0 && right < width;
  for (int64_t y = first; y <= last; ++y) {
    if (leftInside) {
      pixels[left + y * width] = color;
    }
    if (rightInside) {
      pixels[right + y * width] = color;
    }
  }
}

void CScreen::FillRect(int left, int top, int right, int bottom, CColor color) {
  if (pixels == nullptr) {
    return;
  }
  Canvas<false> canvas{pixels, width, height};
  int64_t x0 = std::max(left, 0), x1 = std::min(right, width) - int64_t{1};
  for (int64_t y = std::max(top, 0); y < std::min(bottom, height); ++y) {
    canvas.Span(y, x0, x1, color);
  }
}

void CScreen::DrawLine(int x0, int y0, int x1, int y1, CColor color) {
  auto draw = [&](const auto& canvas) { Line(canvas, x0, y0, x1, y1, color); };
  DrawWithin(*this, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), draw);
}

void CScreen::DrawCircle(int cx, int cy, int radius, CColor color) {
  if (radius < 0) {
    return;
  }
  int64_t r = radius;
  auto draw = [&](const auto& canvas) { CircleOutline(canvas, cx, cy, r, color); };
  DrawWithin(*this, cx - r, cy - r, cx + r, cy + r, draw);
}

void CScreen::FillCircle(int cx, int cy, int radius, CColor color) {
  if (radius < 0) {
    return;
  }
  int64_t r = radius;
  auto draw = [&](const auto& canvas) { Disc(canvas, cx, cy, r, color); };
  DrawWithin(*this, cx - r, cy - r, cx + r, cy + r, draw);
}
