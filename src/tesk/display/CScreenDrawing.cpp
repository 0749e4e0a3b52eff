// The drawing primitives of CScreen. A shape that lies wholly inside the screen, decided once per
// call from its bounds, is drawn with no test per pixel. One that crosses an edge visits only what
// can reach the screen: a line starts at its first step on the screen, with the error term it has
// there, and stops after its last; a circle much larger than the screen is drawn row by row from
// closed forms of its stepping. Coordinates are carried in 64 bits so that no sum or difference of
// two ints can overflow; products that can pass 64 bits are formed with care.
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

// a * b = quotient * c + remainder exactly, also where a * b passes 64 bits; c lies in
// (0, 2^62] and the quotient fits in 64 bits.
struct Division {
  uint64_t quotient;
  uint64_t remainder;
};

Division MulDiv(uint64_t a, uint64_t b, uint64_t c) {
  if ((a >> 32) == 0 && (b >> 32) == 0) {
    return {a * b / c, a * b % c};
  }
  Division result{a / c * b, 0};
  a %= c;
  // (a mod c) times b, bit by bit from the top, with the remainder kept below c so nothing wraps.
  uint64_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    quotient *= 2;
    result.remainder *= 2;
    if (result.remainder >= c) {
      ++quotient;
      result.remainder -= c;
    }
    if ((b >> bit) & 1) {
      result.remainder += a;
      if (result.remainder >= c) {
        ++quotient;
        result.remainder -= c;
      }
    }
  }
  result.quotient += quotient;
  return result;
}

// One axis of a line: where it starts, its direction (-1, 0 or +1), how many pixels it advances
// and the screen's extent along it.
struct Axis {
  int64_t start;
  int64_t sign;
  int64_t length;
  int64_t size;

  // The offsets j, from `FirstOnScreen` to `LastOnScreen`, for which start + sign * j lies on the
  // screen.
  int64_t FirstOnScreen() const { return sign < 0 ? start - (size - 1) : -start; }
  int64_t LastOnScreen() const { return sign < 0 ? start : size - 1 - start; }
};

// Step k of a line (0 <= k <= major length) lies at offset
// floor((2 * minor * k + major) / (2 * major)) along the minor axis: the quotient of this, and the
// remainder, which is the error term of that step plus 2 * major.
Division MinorOffset(const Axis& major, const Axis& minor, int64_t k) {
  uint64_t divisor = 2 * static_cast<uint64_t>(major.length);
  Division at = MulDiv(2 * static_cast<uint64_t>(minor.length), static_cast<uint64_t>(k), divisor);
  at.remainder += static_cast<uint64_t>(major.length);
  if (at.remainder >= divisor) {
    ++at.quotient;
    at.remainder -= divisor;
  }
  return at;
}

// The first step whose minor offset is at least m, for 1 <= m <= minor length:
// ceil(major * (2m - 1) / (2 * minor)).
int64_t FirstStepReaching(const Axis& major, const Axis& minor, int64_t m) {
  Division at = MulDiv(static_cast<uint64_t>(major.length), static_cast<uint64_t>(2 * m - 1),
                       2 * static_cast<uint64_t>(minor.length));
  return static_cast<int64_t>(at.quotient) + (at.remainder != 0);
}

// Bresenham's line along its major axis: the minor axis follows the error term, which sends exact
// halves towards the end point. With kClip only the steps from the first to the last on the screen
// are taken; both offsets grow with the step, so those on the screen are one unbroken run.
template <bool kClip, typename Plot>
void Steps(const Axis& major, const Axis& minor, Plot plot) {
  int64_t first = 0, last = major.length;
  if (kClip) {
    int64_t lowest = std::max<int64_t>(minor.FirstOnScreen(), 0);
    int64_t highest = std::min(minor.LastOnScreen(), minor.length);
    if (lowest > highest) {
      return;
    }
    first = std::max(major.FirstOnScreen(), first);
    last = std::min(major.LastOnScreen(), last);
    if (lowest > 0) {
      first = std::max(first, FirstStepReaching(major, minor, lowest));
    }
    if (highest < minor.length) {
      last = std::min(last, FirstStepReaching(major, minor, highest + 1) - 1);
    }
  }
  int64_t p = major.start + major.sign * first, q = minor.start, e = -major.length;
  if (first > 0) {
    Division at = MinorOffset(major, minor, first);
    q += minor.sign * static_cast<int64_t>(at.quotient);
    e = static_cast<int64_t>(at.remainder) - 2 * major.length;
  }
  for (int64_t k = first; k <= last; ++k, p += major.sign) {
    plot(p, q);
    e += 2 * minor.length;
    if (e >= 0) {
      q += minor.sign;
      e -= 2 * major.length;
    }
  }
}

template <bool kClip>
void Line(const Canvas<kClip>& canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
          CColor color) {
  int64_t dx = x1 - x0, dy = y1 - y0;
  int64_t sx = Sign(dx), sy = Sign(dy);
  if (dy == 0) {
    if (dx != 0) {
      canvas.Span(y0, std::min(x0, x1), std::max(x0, x1), color);
    }
    return;
  }
  Axis x{x0, sx, dx * sx, canvas.width}, y{y0, sy, dy * sy, canvas.height};
  // Every pixel that the steps reach is on the screen.
  Canvas<false> screen{canvas.pixels, canvas.width, canvas.height};
  if (x.length >= y.length) {
    Steps<kClip>(x, y, [&](int64_t px, int64_t py) { screen.Put(px, py, color); });
  } else {
    Steps<kClip>(y, x, [&](int64_t py, int64_t px) { screen.Put(px, py, color); });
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

// The largest integer whose square is at most n.
uint64_t SquareRoot(uint64_t n) {
  uint64_t root = 0, bit = uint64_t{1} << 62;
  while (bit > n) {
    bit >>= 2;
  }
  for (; bit != 0; bit >>= 2) {
    if (n >= root + bit) {
      n -= root + bit;
      root = root / 2 + bit;
    } else {
      root /= 2;
    }
  }
  return root;
}

// Closed forms of the circle's stepping. Its decision value is 4 (x + 1)^2 + (2y - 1)^2 - 4 r^2,
// so at column x of the octant (0 <= x <= r) it stands at the y with
// (2y - 1)^2 <= 4 (r^2 - x^2) < (2y + 1)^2. The products below stay under 4 r^2 < 2^64.
int64_t OctantY(int64_t r, int64_t x) {
  uint64_t room = 4 * static_cast<uint64_t>(r - x) * static_cast<uint64_t>(r + x);
  return static_cast<int64_t>((SquareRoot(room) + 1) / 2);
}

// The last column of the octant whose y is at least t (1 <= t), or -1 when there is none.
int64_t LastColumnReaching(int64_t r, int64_t t) {
  if (t > r) {
    return -1;
  }
  uint64_t room = static_cast<uint64_t>(2 * (r - t) + 1) * static_cast<uint64_t>(2 * (r + t) - 1);
  return static_cast<int64_t>(SquareRoot(room) / 2);
}

// Stepping the octant costs about 0.7 r steps; drawing by rows costs at most the screen's height,
// a few square roots each, so it pays for circles much larger than the screen, which can never
// lie wholly inside it.
bool DrawByRows(const class CScreen& screen, int64_t radius) {
  return radius > 8 * (int64_t{screen.width} + screen.height);
}

// The outline, or with `fill` the disc, row by row over the screen's rows within the circle; t is
// a row's distance from the centre row. A row that the octant passes at column t, its y there being
// greater, holds that point mirrored, and its span in the disc reaches out to it; any other row
// holds the steps of the octant whose y is t, mirrored, and its span reaches out to the last.
void CircleByRows(const Canvas<true>& canvas, int64_t cx, int64_t cy, int64_t radius, bool fill,
                  CColor color) {
  int64_t last = std::min(cy + radius, canvas.height - 1);
  for (int64_t y = std::max<int64_t>(cy - radius, 0); y <= last; ++y) {
    int64_t t = y < cy ? cy - y : y - cy;
    int64_t side = OctantY(radius, t);
    if (side > t) {
      if (fill) {
        canvas.Span(y, cx - side, cx + side, color);
      } else {
        canvas.Put(cx - side, y, color);
        canvas.Put(cx + side, y, color);
      }
      continue;
    }
    int64_t inner = LastColumnReaching(radius, t + 1) + 1, outer = LastColumnReaching(radius, t);
    if (fill) {
      canvas.Span(y, cx - outer, cx + outer, color);
    } else {
      canvas.Span(y, cx - outer, cx - inner, color);
      canvas.Span(y, cx + inner, cx + outer, color);
    }
  }
}

// Whether a shape with these bounds can write anything: the screen has a framebuffer and the
// bounds meet it.
bool MeetsScreen(const class CScreen& screen, int64_t left, int64_t top, int64_t right,
                 int64_t bottom) {
  return screen.pixels != nullptr && right >= 0 && bottom >= 0 && left < screen.width &&
         top < screen.height;
}

// Draws with the canvas that a shape with these bounds needs: none when it lies wholly outside
// the screen, one without tests when it lies wholly inside, a clipping one otherwise.
template <typename Draw>
void DrawWithin(const class CScreen& screen, int64_t left, int64_t top, int64_t right,
                int64_t bottom, Draw draw) {
  if (!MeetsScreen(screen, left, top, right, bottom)) {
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
  if (DrawByRows(*this, r)) {
    if (MeetsScreen(*this, cx - r, cy - r, cx + r, cy + r)) {
      CircleByRows(Canvas<true>{pixels, width, height}, cx, cy, r, false, color);
    }
    return;
  }
  auto draw = [&](const auto& canvas) { CircleOutline(canvas, cx, cy, r, color); };
  DrawWithin(*this, cx - r, cy - r, cx + r, cy + r, draw);
}

void CScreen::FillCircle(int cx, int cy, int radius, CColor color) {
  if (radius < 0) {
    return;
  }
  int64_t r = radius;
  if (DrawByRows(*this, r)) {
    if (MeetsScreen(*this, cx - r, cy - r, cx + r, cy + r)) {
      CircleByRows(Canvas<true>{pixels, width, height}, cx, cy, r, true, color);
    }
    return;
  }
  auto draw = [&](const auto& canvas) { Disc(canvas, cx, cy, r, color); };
  DrawWithin(*this, cx - r, cy - r, cx + r, cy + r, draw);
}
