// The drawing primitives, on a small screen whose pixel buffer has guard zones before and after
// it. An input is a screen size and a list of shapes. After each shape the screen must hold
// exactly what the primitive's own algorithm, run step by step on an unbounded plane, puts inside
// it, and the guard zones must be untouched; a shape drawn on a screen without a buffer must do
// nothing at all.
//
// The input: bytes 0 and 1 hold the screen's width and height less one (bits 0-5), then one
// record per shape: a byte for the primitive (bits 0-2, modulo 5: DrawRect, FillRect, DrawLine,
// DrawCircle, FillCircle; bit 3: 32-bit coordinates, for the rectangles; bit 4: no buffer), then
// its numbers, 16 or 32 bits each, little-endian, signed. Lines and circles take 16-bit numbers,
// which keeps the step-by-step reference quick even far off the screen.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzTarget.h"
#include "tesk/display/CScreen.h"

namespace {

const int kGuard = 64;
const int kMaxShapes = 64;
const CColor kGuardColor(0x5A5A5A5Au);
const CColor kBackground(0u);

enum Primitive { kDrawRect, kFillRect, kDrawLine, kDrawCircle, kFillCircle };

// Reads the input from the front; bytes beyond its end count as 0.
class Reader {
 public:
  explicit Reader(const FuzzInput& input) : input_(input) {}
  bool AtEnd() const { return at_ >= input_.size; }
  uint8_t Byte() { return at_ < input_.size ? input_.data[at_++] : (at_++, 0); }
  int Number(bool wide) {
    uint32_t value = Byte();
    value |= static_cast<uint32_t>(Byte()) << 8;
    if (!wide) {
      return static_cast<int16_t>(value);
    }
    value |= static_cast<uint32_t>(Byte()) << 16;
    value |= static_cast<uint32_t>(Byte()) << 24;
    return static_cast<int32_t>(value);
  }

 private:
  const FuzzInput& input_;
  size_t at_ = 0;
};

// The screen's pixels as the primitives' algorithms give them: a point off the screen is lost.
struct Plane {
  std::vector<CColor>& pixels;
  int64_t width;
  int64_t height;
  CColor color;

  void Put(int64_t x, int64_t y) const {
    if (x >= 0 && x < width && y >= 0 && y < height) {
      pixels[x + y * width] = color;
    }
  }
  // The columns from `first` to `last` that can be on the screen: no other point of a row is seen,
  // so loops along rows and columns skip the rest (a rectangle may span the whole range of int,
  // and a disc's rows would cost the square of its radius).
  int64_t FirstColumn(int64_t first) const { return std::max<int64_t>(first, 0); }
  int64_t LastColumn(int64_t last) const { return std::min<int64_t>(last, width - 1); }
  int64_t FirstRow(int64_t first) const { return std::max<int64_t>(first, 0); }
  int64_t LastRow(int64_t last) const { return std::min<int64_t>(last, height - 1); }
};

int64_t Sign(int64_t v) {
  return (v > 0) - (v < 0);
}

void DrawRect(const Plane& plane, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  if (left <= right) {
    for (int64_t x = plane.FirstColumn(left); x <= plane.LastColumn(right); ++x) {
      plane.Put(x, top);
      plane.Put(x, bottom);
    }
  }
  for (int64_t y = plane.FirstRow(top + 1); y <= plane.LastRow(bottom - 1); ++y) {
    plane.Put(left, y);
    plane.Put(right, y);
  }
}

void FillRect(const Plane& plane, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  for (int64_t y = plane.FirstRow(top); y < std::min(bottom, plane.height); ++y) {
    for (int64_t x = plane.FirstColumn(left); x < std::min(right, plane.width); ++x) {
      plane.Put(x, y);
    }
  }
}

void DrawLine(const Plane& plane, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  int64_t dx = x1 - x0, dy = y1 - y0;
  int64_t sx = Sign(dx), sy = Sign(dy);
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (dy == 0) {
    if (dx == 0) {
      return;
    }
    for (int64_t x = x0;; x += sx) {
      plane.Put(x, y0);
      if (x == x1) {
        return;
      }
    }
  }
  if (dx == 0) {
    for (int64_t y = y0;; y += sy) {
      plane.Put(x0, y);
      if (y == y1) {
        return;
      }
    }
  }
  int64_t x = x0, y = y0;
  if (adx >= ady) {
    int64_t e = -adx;
    for (;;) {
      plane.Put(x, y);
      if (x == x1) {
        return;
      }
      e += 2 * ady;
      if (e >= 0) {
        y += sy;
        e -= 2 * adx;
      }
      x += sx;
    }
  }
  int64_t e = -ady;
  for (;;) {
    plane.Put(x, y);
    if (y == y1) {
      return;
    }
    e += 2 * adx;
    if (e >= 0) {
      x += sx;
      e -= 2 * ady;
    }
    y += sy;
  }
}

void DrawCircle(const Plane& plane, int64_t cx, int64_t cy, int64_t radius) {
  if (radius < 0) {
    return;
  }
  int64_t x = 0, y = radius, d = 5 - 4 * radius;
  do {
    plane.Put(cx + x, cy + y);
    plane.Put(cx + x, cy - y);
    plane.Put(cx - x, cy + y);
    plane.Put(cx - x, cy - y);
    plane.Put(cx + y, cy + x);
    plane.Put(cx + y, cy - x);
    plane.Put(cx - y, cy + x);
    plane.Put(cx - y, cy - x);
    if (d > 0) {
      --y;
      d -= 8 * y;
    }
    ++x;
    d += 8 * x + 4;
  } while (y >= x);
}

// Row `y` from column `x0` to `x1`, both included.
void Row(const Plane& plane, int64_t y, int64_t x0, int64_t x1) {
  for (int64_t x = plane.FirstColumn(x0); x <= plane.LastColumn(x1); ++x) {
    plane.Put(x, y);
  }
}

void FillCircle(const Plane& plane, int64_t cx, int64_t cy, int64_t radius) {
  if (radius < 0) {
    return;
  }
  int64_t x = 0, y = radius, d = 5 - 4 * radius;
  do {
    Row(plane, cy - x, cx - y, cx + y);
    Row(plane, cy + x, cx - y, cx + y);
    if (d > 0) {
      Row(plane, cy - y, cx - x, cx + x);
      Row(plane, cy + y, cx - x, cx + x);
      --y;
      d -= 8 * y;
    }
    ++x;
    d += 8 * x + 4;
  } while (y >= x);
}

struct Shape {
  int primitive;
  bool noBuffer;
  int a, b, c, d;
};

Shape ReadShape(Reader& reader) {
  uint8_t code = reader.Byte();
  Shape shape{(code & 7) % 5, (code & 16) != 0, 0, 0, 0, 0};
  bool rectangle = shape.primitive == kDrawRect || shape.primitive == kFillRect;
  bool wide = rectangle && (code & 8);
  shape.a = reader.Number(wide);
  shape.b = reader.Number(wide);
  shape.c = reader.Number(wide);
  if (shape.primitive != kDrawCircle && shape.primitive != kFillCircle) {
    shape.d = reader.Number(wide);
  }
  return shape;
}

void Draw(class CScreen& screen, const Shape& s, CColor color) {
  switch (s.primitive) {
    case kDrawRect:
      screen.DrawRect(s.a, s.b, s.c, s.d, color);
      break;
    case kFillRect:
      screen.FillRect(s.a, s.b, s.c, s.d, color);
      break;
    case kDrawLine:
      screen.DrawLine(s.a, s.b, s.c, s.d, color);
      break;
    case kDrawCircle:
      screen.DrawCircle(s.a, s.b, s.c, color);
      break;
    default:
      screen.FillCircle(s.a, s.b, s.c, color);
      break;
  }
}

void DrawReference(const Plane& plane, const Shape& s) {
  switch (s.primitive) {
    case kDrawRect:
      DrawRect(plane, s.a, s.b, s.c, s.d);
      break;
    case kFillRect:
      FillRect(plane, s.a, s.b, s.c, s.d);
      break;
    case kDrawLine:
      DrawLine(plane, s.a, s.b, s.c, s.d);
      break;
    case kDrawCircle:
      DrawCircle(plane, s.a, s.b, s.c);
      break;
    default:
      FillCircle(plane, s.a, s.b, s.c);
      break;
  }
}

}  // namespace

void FuzzOne(const FuzzInput& input) {
  Reader reader(input);
  int width = (reader.Byte() & 63) + 1;
  int height = (reader.Byte() & 63) + 1;
  size_t area = static_cast<size_t>(width) * height;
  std::vector<CColor> buffer(kGuard + area + kGuard, kGuardColor);
  std::fill(buffer.begin() + kGuard, buffer.end() - kGuard, kBackground);
  std::vector<CColor> expected(area, kBackground);

  class CScreen screen;
  screen.width = width;
  screen.height = height;
  for (int i = 0; i < kMaxShapes && !reader.AtEnd(); ++i) {
    Shape shape = ReadShape(reader);
    CColor color(static_cast<uint32_t>(i + 1) << 24 | 0x102030u);
    screen.pixels = shape.noBuffer ? nullptr : buffer.data() + kGuard;
    Draw(screen, shape, color);
    if (!shape.noBuffer) {
      DrawReference(Plane{expected, width, height, color}, shape);
    }
    FuzzCheck(std::all_of(buffer.begin(), buffer.begin() + kGuard,
                          [](CColor c) { return c == kGuardColor; }) &&
                  std::all_of(buffer.end() - kGuard, buffer.end(),
                              [](CColor c) { return c == kGuardColor; }),
              "nothing is written outside the screen's buffer");
    FuzzCheck(std::equal(expected.begin(), expected.end(), buffer.begin() + kGuard),
              "the screen holds the pixels of the shape's algorithm");
  }
}
