// The drawing primitives on a pixel buffer: the listed pixel sets, the filled circle against its
// outline, clipping at every edge and corner against the same shape drawn unclipped into a larger
// buffer, and shapes far larger than any buffer against the algorithms stepped on plain points or
// against their closed forms.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tesk/display/CScreen.h"

namespace {

using Point = std::pair<int, int>;
using Points = std::set<Point>;
using Draw = std::function<void()>;

const CColor kInk(0x11, 0x22, 0x33, 0x44);
const CColor kPaper(0x00000000u);
const int kGuard = 4096;  // pixels on each side of the buffer that nothing may touch

// A pixel buffer of its own, given to CScreen for the length of a test, with guard zones.
class Buffer {
 public:
  Buffer(int width, int height)
      : width_(width), height_(height), memory_(width * height + 2 * kGuard, kPaper) {
    CScreen.width = width;
    CScreen.height = height;
    CScreen.pixels = memory_.data() + kGuard;
  }
  ~Buffer() { CScreen.pixels = nullptr; }

  CColor At(int x, int y) const { return memory_[kGuard + x + y * width_]; }
  // The pixels that hold anything but paper.
  Points Written() const {
    Points points;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        if (At(x, y) != kPaper) {
          EXPECT_EQ(At(x, y), kInk);
          points.insert({x, y});
        }
      }
    }
    return points;
  }
  bool GuardsUntouched() const {
    for (int i = 0; i < kGuard; ++i) {
      if (memory_[i] != kPaper || memory_[memory_.size() - 1 - i] != kPaper) {
        return false;
      }
    }
    return true;
  }

 private:
  int width_, height_;
  std::vector<CColor> memory_;
};

Points Shifted(const Points& points, int dx, int dy) {
  Points shifted;
  for (const Point& p : points) {
    shifted.insert({p.first + dx, p.second + dy});
  }
  return shifted;
}

// The pixels that `draw` writes on a 32 x 32 screen.
Points Drawn(const Draw& draw) {
  Buffer buffer(32, 32);
  draw();
  EXPECT_TRUE(buffer.GuardsUntouched());
  return buffer.Written();
}

TEST(Drawing, TheListedPixelSets) {
  // The negative examples are drawn 8 pixels further right and down, and shifted back.
  struct Case {
    const char* what;
    Draw draw;
    Points expected;
  };
  const Case cases[] = {
      {"DrawRect (2, 1, 5, 3)",
       [] { CScreen.DrawRect(2, 1, 5, 3, kInk); },
       {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {2, 2}, {5, 2}}},
      {"DrawRect of one pixel", [] { CScreen.DrawRect(4, 6, 4, 6, kInk); }, {{4, 6}}},
      {"DrawRect (5, 1, 2, 4): left > right",
       [] { CScreen.DrawRect(5, 1, 2, 4, kInk); },
       {{5, 2}, {2, 2}, {5, 3}, {2, 3}}},
      {"DrawRect (2, 3, 5, 1): top > bottom",
       [] { CScreen.DrawRect(2, 3, 5, 1, kInk); },
       {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
      {"DrawRect (0, 0, 4, 3)",
       [] { CScreen.DrawRect(0, 0, 4, 3, kInk); },
       {{0, 0},
        {1, 0},
        {2, 0},
        {3, 0},
        {4, 0},
        {0, 3},
        {1, 3},
        {2, 3},
        {3, 3},
        {4, 3},
        {0, 1},
        {4, 1},
        {0, 2},
        {4, 2}}},
      {"FillRect (0, 0, 4, 3)",
       [] { CScreen.FillRect(0, 0, 4, 3, kInk); },
       {{0, 0},
        {1, 0},
        {2, 0},
        {3, 0},
        {0, 1},
        {1, 1},
        {2, 1},
        {3, 1},
        {0, 2},
        {1, 2},
        {2, 2},
        {3, 2}}},
      {"FillRect with right = left", [] { CScreen.FillRect(3, 0, 3, 5, kInk); }, {}},
      {"FillRect with bottom = top", [] { CScreen.FillRect(0, 3, 5, 3, kInk); }, {}},
      {"FillRect with right < left", [] { CScreen.FillRect(5, 0, 3, 5, kInk); }, {}},
      {"DrawLine (0, 0) to (5, 2)",
       [] { CScreen.DrawLine(0, 0, 5, 2, kInk); },
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {"DrawLine (0, 0) to (-5, 2)", [] { CScreen.DrawLine(8, 8, 3, 10, kInk); },
       Shifted({{0, 0}, {-1, 0}, {-2, 1}, {-3, 1}, {-4, 2}, {-5, 2}}, 8, 8)},
      {"DrawLine (0, 0) to (2, 1)",
       [] { CScreen.DrawLine(0, 0, 2, 1, kInk); },
       {{0, 0}, {1, 1}, {2, 1}}},
      {"DrawLine (2, 1) to (0, 0): ties go towards the end",
       [] { CScreen.DrawLine(2, 1, 0, 0, kInk); },
       {{2, 1}, {1, 0}, {0, 0}}},
      {"DrawLine (0, 0) to (3, 3)",
       [] { CScreen.DrawLine(0, 0, 3, 3, kInk); },
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"DrawLine (0, 0) to (1, 2)",
       [] { CScreen.DrawLine(0, 0, 1, 2, kInk); },
       {{0, 0}, {1, 1}, {1, 2}}},
      {"DrawLine (1, 2) to (0, 0)",
       [] { CScreen.DrawLine(1, 2, 0, 0, kInk); },
       {{1, 2}, {0, 1}, {0, 0}}},
      {"DrawLine (3, 4) to (0, 4)",
       [] { CScreen.DrawLine(3, 4, 0, 4, kInk); },
       {{3, 4}, {2, 4}, {1, 4}, {0, 4}}},
      {"DrawLine (4, 1) to (4, 4)",
       [] { CScreen.DrawLine(4, 4, 4, 1, kInk); },
       {{4, 1}, {4, 2}, {4, 3}, {4, 4}}},
      {"DrawLine (4, 4) to (4, 4) writes nothing", [] { CScreen.DrawLine(4, 4, 4, 4, kInk); }, {}},
      {"DrawCircle radius 3", [] { CScreen.DrawCircle(8, 8, 3, kInk); },
       Shifted({{0, 3},
                {0, -3},
                {3, 0},
                {-3, 0},
                {1, 3},
                {-1, 3},
                {1, -3},
                {-1, -3},
                {3, 1},
                {3, -1},
                {-3, 1},
                {-3, -1},
                {2, 2},
                {2, -2},
                {-2, 2},
                {-2, -2}},
               8, 8)},
      {"DrawCircle radius 0", [] { CScreen.DrawCircle(8, 8, 0, kInk); }, {{8, 8}}},
      {"DrawCircle radius -1", [] { CScreen.DrawCircle(8, 8, -1, kInk); }, {}},
      {"FillCircle radius 1",
       [] { CScreen.FillCircle(8, 8, 1, kInk); },
       {{8, 8}, {7, 8}, {9, 8}, {8, 7}, {8, 9}}},
      {"FillCircle radius -3", [] { CScreen.FillCircle(8, 8, -3, kInk); }, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Drawn(c.draw), c.expected) << c.what;
  }
  // The filled circle of radius 2: 21 pixels in rows of 3, 5, 5, 5 and 3.
  Points disc = Drawn([] { CScreen.FillCircle(8, 8, 2, kInk); });
  EXPECT_EQ(disc.size(), 21u);
  std::vector<int> rows(5, 0);
  for (const Point& p : disc) {
    ++rows[p.second - 6];
  }
  EXPECT_EQ(rows, (std::vector<int>{3, 5, 5, 5, 3}));
  EXPECT_EQ(Drawn([] { CScreen.DrawCircle(8, 8, 3, kInk); }).size(), 16u);
}

TEST(Drawing, TheFilledCircleCoversTheOutlinesRowsAndExtremes) {
  for (int radius = 0; radius <= 60; ++radius) {
    SCOPED_TRACE(radius);
    Buffer outlineBuffer(128, 128);
    CScreen.DrawCircle(64, 64, radius, kInk);
    Points outline = outlineBuffer.Written();
    Buffer discBuffer(128, 128);
    CScreen.FillCircle(64, 64, radius, kInk);
    Points disc = discBuffer.Written();
    for (int y = 0; y < 128; ++y) {
      int outlineMin = 999, outlineMax = -1, discMin = 999, discMax = -1, discCount = 0;
      for (int x = 0; x < 128; ++x) {
        if (outline.count({x, y})) {
          outlineMin = std::min(outlineMin, x);
          outlineMax = std::max(outlineMax, x);
        }
        if (disc.count({x, y})) {
          discMin = std::min(discMin, x);
          discMax = std::max(discMax, x);
          ++discCount;
        }
      }
      ASSERT_EQ(discMin, outlineMin) << "row " << y;
      ASSERT_EQ(discMax, outlineMax) << "row " << y;
      ASSERT_EQ(discCount, discMax < 0 ? 0 : discMax - discMin + 1) << "row " << y << " has gaps";
    }
  }
}

// Each shape drawn on a 40 x 30 screen must write exactly the part that falls inside it of what
// the same shape writes, wholly inside, on a screen larger by kMargin on every side.
TEST(Drawing, ClippingKeepsExactlyThePixelsInsideTheScreen) {
  const int W = 40, H = 30, kMargin = 200;
  std::vector<std::pair<const char*, std::function<void(int dx, int dy)>>> shapes;
  // Positions on and along every edge, at every corner, just outside and far outside.
  const std::vector<Point> places = {
      {-4, 12}, {20, -4}, {44, 12},  {20, 34},  {-3, -3}, {42, -2},  {-2, 31},
      {41, 32}, {0, 0},   {39, 29},  {39, 12},  {0, 12},  {20, 0},   {20, 29},
      {40, 12}, {-1, 12}, {-60, 10}, {10, -80}, {150, 5}, {20, 150}, {-100, -100}};
  for (const Point& p : places) {
    for (int size : {0, 1, 5, 17, 45}) {
      int x = p.first, y = p.second;
      shapes.push_back({"DrawRect", [=](int dx, int dy) {
                          CScreen.DrawRect(x + dx, y + dy, x + dx + size, y + dy + size / 2, kInk);
                        }});
      shapes.push_back({"DrawRect reversed", [=](int dx, int dy) {
                          CScreen.DrawRect(x + dx + size, y + dy + size, x + dx, y + dy, kInk);
                        }});
      shapes.push_back({"FillRect", [=](int dx, int dy) {
                          CScreen.FillRect(x + dx - size, y + dy, x + dx + size, y + dy + size,
                                           kInk);
                        }});
      shapes.push_back(
          {"DrawCircle", [=](int dx, int dy) { CScreen.DrawCircle(x + dx, y + dy, size, kInk); }});
      shapes.push_back(
          {"FillCircle", [=](int dx, int dy) { CScreen.FillCircle(x + dx, y + dy, size, kInk); }});
    }
    for (const Point& q : places) {
      shapes.push_back({"DrawLine", [=](int dx, int dy) {
                          CScreen.DrawLine(p.first + dx, p.second + dy, q.first + dx, q.second + dy,
                                           kInk);
                        }});
      shapes.push_back({"DrawLine to the middle", [=](int dx, int dy) {
                          CScreen.DrawLine(p.first + dx, p.second + dy, 17 + dx, 13 + dy, kInk);
                        }});
    }
  }
  for (size_t i = 0; i < shapes.size(); ++i) {
    Points expected;
    {
      Buffer large(W + 2 * kMargin, H + 2 * kMargin);
      shapes[i].second(kMargin, kMargin);
      ASSERT_TRUE(large.GuardsUntouched());
      for (const Point& p : large.Written()) {
        if (p.first >= kMargin && p.first < kMargin + W && p.second >= kMargin &&
            p.second < kMargin + H) {
          expected.insert({p.first - kMargin, p.second - kMargin});
        }
      }
    }
    Buffer small(W, H);
    shapes[i].second(0, 0);
    ASSERT_TRUE(small.GuardsUntouched()) << shapes[i].first << " " << i;
    ASSERT_EQ(small.Written(), expected) << shapes[i].first << " " << i;
  }
}

TEST(Drawing, FarCoordinatesNeitherOverflowNorWrite) {
  Buffer buffer(40, 30);
  CScreen.DrawRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, kInk);
  CScreen.FillRect(INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, kInk);
  CScreen.DrawCircle(INT_MAX, INT_MIN, 5, kInk);
  CScreen.FillCircle(INT_MIN, 0, INT_MAX, kInk);
  CScreen.DrawLine(INT_MAX, INT_MAX, INT_MAX - 3, INT_MAX, kInk);
  CScreen.DrawLine(-1000000, 10, 20, 10, kInk);  // horizontal: clipped as one span
  EXPECT_TRUE(buffer.GuardsUntouched());
  Points written = buffer.Written();
  EXPECT_EQ(written.size(), 21u + 0u) << "only the row from the long line";
  EXPECT_TRUE(written.count({0, 10}) && written.count({20, 10}));
  CScreen.FillRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, kInk);
  EXPECT_EQ(buffer.Written().size(), 40u * 30u);
}

// The pixels on a width x height screen of a shape given on 64-bit points, kept without a buffer.
class OnScreen {
 public:
  OnScreen(int64_t width, int64_t height) : width_(width), height_(height) {}

  void Put(int64_t x, int64_t y) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_) {
      points_.insert({static_cast<int>(x), static_cast<int>(y)});
    }
  }
  void Span(int64_t y, int64_t x0, int64_t x1) {
    if (y < 0 || y >= height_) {
      return;
    }
    for (int64_t x = std::max<int64_t>(x0, 0); x <= std::min(x1, width_ - 1); ++x) {
      Put(x, y);
    }
  }
  const Points& points() const { return points_; }

 private:
  int64_t width_, height_;
  Points points_;
};

// The line algorithm stepped exactly as it is described, pixel by pixel from the start, with
// nothing clipped: the reference for lines that cross the screen from afar.
Points SteppedLine(int64_t width, int64_t height, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  OnScreen screen(width, height);
  int64_t dx = x1 - x0, dy = y1 - y0;
  int64_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  int64_t adx = dx * sx, ady = dy * sy;
  if (dy == 0) {
    for (int64_t x = x0; dx != 0; x += sx) {
      screen.Put(x, y0);
      if (x == x1) {
        break;
      }
    }
  } else if (dx == 0) {
    for (int64_t y = y0;; y += sy) {
      screen.Put(x0, y);
      if (y == y1) {
        break;
      }
    }
  } else if (adx >= ady) {
    for (int64_t x = x0, y = y0, e = -adx;; x += sx) {
      screen.Put(x, y);
      if (x == x1) {
        break;
      }
      e += 2 * ady;
      if (e >= 0) {
        y += sy;
        e -= 2 * adx;
      }
    }
  } else {
    for (int64_t x = x0, y = y0, e = -ady;; y += sy) {
      screen.Put(x, y);
      if (y == y1) {
        break;
      }
      e += 2 * adx;
      if (e >= 0) {
        x += sx;
        e -= 2 * ady;
      }
    }
  }
  return screen.points();
}

// The outline and the disc of one circle, stepped as described from one walk of its decision
// values, with nothing clipped.
std::pair<Points, Points> SteppedCircle(int64_t width, int64_t height, int64_t cx, int64_t cy,
                                        int64_t r) {
  OnScreen outline(width, height), disc(width, height);
  int64_t x = 0, y = r, d = 5 - 4 * r;
  do {
    disc.Span(cy - x, cx - y, cx + y);
    disc.Span(cy + x, cx - y, cx + y);
    for (int64_t sx : {-1, 1}) {
      for (int64_t sy : {-1, 1}) {
        outline.Put(cx + sx * x, cy + sy * y);
        outline.Put(cx + sx * y, cy + sy * x);
      }
    }
    if (d > 0) {
      disc.Span(cy - y, cx - x, cx + x);
      disc.Span(cy + y, cx - x, cx + x);
      --y;
      d -= 8 * y;
    }
    ++x;
    d += 8 * x + 4;
  } while (y >= x);
  return {outline.points(), disc.points()};
}

// What a call writes on a width x height screen.
Points DrawnOn(int width, int height, const Draw& draw) {
  Buffer buffer(width, height);
  draw();
  EXPECT_TRUE(buffer.GuardsUntouched());
  return buffer.Written();
}

// The point at `distance` from (x, y) in direction `angle`, rounded.
std::pair<int64_t, int64_t> Away(int x, int y, double angle, double distance) {
  return {x + std::llround(distance * std::cos(angle)),
          y + std::llround(distance * std::sin(angle))};
}

Point Towards(int x, int y, double angle, double distance) {
  auto p = Away(x, y, angle, distance);
  return {static_cast<int>(p.first), static_cast<int>(p.second)};
}

const double kTurn = 6.283185307179586;

// Lines through the corners, edges and middle of a 40 x 30 screen at 72 angles, with end points
// from a few to hundreds of thousands of pixels away, and random lines past a random pixel, equal
// the reference pixel for pixel.
TEST(Drawing, FarLinesWriteWhatTheSteppingWrites) {
  const int W = 40, H = 30;
  const std::vector<Point> pivots = {{20, 15}, {0, 0},   {39, 29}, {39, 0},
                                     {0, 29},  {-1, 10}, {40, 17}};
  const std::vector<std::pair<double, double>> reaches = {
      {30, 30}, {1000, 45}, {100000, 100000}, {250000, 7}, {3, 180000}};
  std::vector<std::tuple<int, int, int, int>> lines;
  for (int i = 0; i < 72; ++i) {
    for (const Point& pivot : pivots) {
      for (const auto& reach : reaches) {
        Point from = Towards(pivot.first, pivot.second, kTurn * i / 72, reach.first);
        Point to = Towards(pivot.first, pivot.second, kTurn * i / 72 + kTurn / 2, reach.second);
        lines.emplace_back(from.first, from.second, to.first, to.second);
      }
    }
  }
  // Slopes of small ratios, where the error term has exact halves, far longer than the screen.
  for (int run : {1, 2, 3, 5}) {
    for (int rise : {1, 2, 3, 7}) {
      lines.emplace_back(20 - 60001 * run, 15 - 60001 * rise, 20 + 60000 * run, 15 + 60000 * rise);
      lines.emplace_back(20 + 60000 * rise, 15 - 60000 * run, 20 - 60001 * rise, 15 + 60001 * run);
    }
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> far(-300000, 300000), nearX(-2, W + 1), nearY(-2, H + 1);
  for (int i = 0; i < 400; ++i) {
    int x0 = far(random), y0 = far(random), sx = nearX(random), sy = nearY(random);
    int64_t stretch = std::uniform_int_distribution<int>(0, 8)(random);
    lines.emplace_back(x0, y0, sx + (sx - x0) * stretch / 4, sy + (sy - y0) * stretch / 4);
  }
  int crossing = 0;
  for (const auto& line : lines) {
    int x0, y0, x1, y1;  // plain names: a lambda may not capture structured bindings in C++17
    std::tie(x0, y0, x1, y1) = line;
    Points expected = SteppedLine(W, H, x0, y0, x1, y1);
    crossing += !expected.empty();
    ASSERT_EQ(DrawnOn(W, H, [&] { CScreen.DrawLine(x0, y0, x1, y1, kInk); }), expected)
        << "DrawLine(" << x0 << ", " << y0 << ", " << x1 << ", " << y1 << ")";
  }
  EXPECT_GT(crossing, static_cast<int>(lines.size()) * 3 / 4) << "most lines must cross the screen";
}

// Compares outline and disc with the reference for each centre.
void ExpectSteppedCircles(int width, int height, const std::vector<Point>& centres, int radius) {
  for (const Point& c : centres) {
    auto [outline, disc] = SteppedCircle(width, height, c.first, c.second, radius);
    ASSERT_EQ(DrawnOn(width, height, [&] { CScreen.DrawCircle(c.first, c.second, radius, kInk); }),
              outline)
        << "DrawCircle(" << c.first << ", " << c.second << ", " << radius << ")";
    ASSERT_EQ(DrawnOn(width, height, [&] { CScreen.FillCircle(c.first, c.second, radius, kInk); }),
              disc)
        << "FillCircle(" << c.first << ", " << c.second << ", " << radius << ")";
  }
}

// Circles and discs whose edge passes through the corners, edges and middle of a 40 x 30 screen at
// every angle, with radii from 0 to hundreds of thousands, equal the reference pixel for pixel.
TEST(Drawing, FarCirclesWriteWhatTheSteppingWrites) {
  const int W = 40, H = 30;
  const std::vector<Point> pivots = {{20, 15}, {0, 0}, {39, 29}, {39, 14}, {-1, 29}};
  for (int radius : {0, 1, 2, 3, 7, 30, 100, 559, 560, 561, 562, 700, 1001, 4321, 100000, 262145}) {
    SCOPED_TRACE(radius);
    int angles = radius > 5000 ? 8 : 36;
    std::vector<Point> centres = {{20, 15}, {-radius, 15}, {20, 29 + radius}};
    for (int i = 0; i < angles; ++i) {
      for (const Point& pivot : pivots) {
        for (int off : {-1, 0, 2}) {
          centres.push_back(
              Towards(pivot.first, pivot.second, kTurn * (i + 0.25) / angles, radius + off));
        }
      }
    }
    ExpectSteppedCircles(W, H, centres, radius);
  }
  // On the diagonals, where the octants meet, the stepping's last steps decide the pixels; the
  // last few radii are among the rare ones whose octant ends with two steps on the diagonal's row.
  std::vector<int> radii = {4552, 12671, 154634};
  for (int radius = 550; radius <= 800; ++radius) {
    radii.push_back(radius);
  }
  for (int radius : radii) {
    SCOPED_TRACE(radius);
    int d = static_cast<int>(std::lround(radius / std::sqrt(2.0)));
    ExpectSteppedCircles(
        W, H, {{20 - d, 15 - d}, {20 + d, 15 - d}, {19 - d, 16 + d}, {20 + d, 14 + d}}, radius);
  }
}

// Exact unsigned values beyond 64 bits, as a high and a low word.
struct Wide {
  uint64_t high, low;
  bool operator<=(const Wide& other) const {
    return std::tie(high, low) <= std::tie(other.high, other.low);
  }
};

Wide Times(uint64_t a, uint64_t b) {
  uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  uint64_t middle = (a0 * b0 >> 32) + (a0 * b1 & 0xFFFFFFFFu) + (a1 * b0 & 0xFFFFFFFFu);
  return {a1 * b1 + (a0 * b1 >> 32) + (a1 * b0 >> 32) + (middle >> 32),
          (middle << 32) | (a0 * b0 & 0xFFFFFFFFu)};
}

Wide Plus(Wide a, Wide b) {
  uint64_t low = a.low + b.low;
  return {a.high + b.high + (low < a.low), low};
}

// The screen's pixels of a line in closed form: step k along the major axis lies at offset m along
// the minor one exactly when 2 major m <= 2 minor k + major < 2 major (m + 1).
Points ClosedFormLine(int width, int height, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  int64_t dx = x1 - x0, dy = y1 - y0;
  int64_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  int64_t adx = dx * sx, ady = dy * sy;
  bool xMajor = adx >= ady;
  int64_t major = std::max(adx, ady), minor = std::min(adx, ady);
  Points points;
  for (int y = 0; y < height && major > 0; ++y) {
    for (int x = 0; x < width; ++x) {
      int64_t k = xMajor ? (x - x0) * sx : (y - y0) * sy;
      int64_t m = xMajor ? (y - y0) * sy : (x - x0) * sx;
      bool offMinorStart = xMajor ? (sy == 0 && y != y0) : (sx == 0 && x != x0);
      if (k < 0 || k > major || m < 0 || offMinorStart) {
        continue;
      }
      Wide at = Plus(Times(2 * minor, k), {0, static_cast<uint64_t>(major)});
      if (Times(2 * major, m) <= at && !(Times(2 * major, m + 1) <= at)) {
        points.insert({x, y});
      }
    }
  }
  return points;
}

// 4 a^2 + (2 b + step)^2 <= 4 r^2, exactly.
bool Within(int64_t a, int64_t b, int step, int64_t r) {
  uint64_t odd = static_cast<uint64_t>(2 * b + step);
  return Plus(Times(2 * a, 2 * a), Times(odd, odd)) <= Times(2 * r, 2 * r);
}

// The screen's pixels of a circle in closed form. At column a of the octant the stepping stands at
// the b with 4 a^2 + (2b - 1)^2 <= 4 r^2 < 4 a^2 + (2b + 1)^2; the outline is these points with
// a <= b, mirrored. A row t of the disc reaches out to the outline's y at column t while the octant
// reaches column t, and otherwise to the last column whose y is at least t.
std::pair<Points, Points> ClosedFormCircle(int width, int height, int64_t cx, int64_t cy,
                                           int64_t r) {
  Points outline, disc;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int64_t u = x > cx ? x - cx : cx - x, t = y > cy ? y - cy : cy - y;
      int64_t a = std::min(u, t), b = std::max(u, t);
      if (b == 0 ? r == 0 : Within(a, b, -1, r) && !Within(a, b, 1, r)) {
        outline.insert({x, y});
      }
      bool octantReachesRow = t == 0 || Within(t, t, -1, r);
      if (octantReachesRow ? u == 0 || Within(t, u, -1, r) : Within(u, t, -1, r)) {
        disc.insert({x, y});
      }
    }
  }
  return {outline, disc};
}

// Shapes that reach to the ends of the int range, where the stepping takes billions of steps,
// against closed forms that are first shown to agree with the stepping where it is quick.
TEST(Drawing, ShapesAtTheEndsOfTheIntRangeFollowTheClosedForms) {
  const int W = 40, H = 30;
  for (int radius = 0; radius <= 90; ++radius) {
    for (const Point& c : {Point{20, 15}, Point{-radius / 2, 3}, Point{35, 29 + radius}}) {
      ASSERT_EQ(ClosedFormCircle(W, H, c.first, c.second, radius),
                SteppedCircle(W, H, c.first, c.second, radius))
          << radius;
    }
  }
  for (int i = 0; i < 360; ++i) {
    Point from = Towards(20, 15, kTurn * i / 360, 60 + i % 7), to = Towards(-2, 31, i, 3 + i % 50);
    ASSERT_EQ(ClosedFormLine(W, H, from.first, from.second, to.first, to.second),
              SteppedLine(W, H, from.first, from.second, to.first, to.second))
        << i;
  }

  std::vector<std::tuple<int, int, int, int>> lines = {
      {INT_MIN, 0, INT_MAX, 1},
      {10, INT_MIN, 11, 10},
      {INT_MAX, 29, INT_MIN, 0},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {INT_MAX, INT_MIN + 30, INT_MIN, INT_MAX},
      {INT_MIN, INT_MAX, INT_MAX, INT_MIN},
      {INT_MIN, 7, 20, 15},
      {20, 15, INT_MAX, INT_MIN},
      {INT_MIN, INT_MIN, 25, 17},
      {INT_MIN, 12, INT_MAX, 12},
      {5, INT_MAX, 5, INT_MIN},
      {INT_MAX, INT_MAX, INT_MIN, INT_MIN + 1},
      {INT_MIN + 1, INT_MAX, INT_MAX, INT_MIN + 1}};
  std::mt19937 random(11);
  std::uniform_int_distribution<int> any(INT_MIN, INT_MAX), nearX(-2, W + 1), nearY(-2, H + 1);
  while (lines.size() < 200) {
    int64_t x0 = any(random), y0 = any(random), sx = nearX(random), sy = nearY(random);
    int64_t x1 = sx + (sx - x0) / (1 + lines.size() % 3),
            y1 = sy + (sy - y0) / (1 + lines.size() % 3);
    if (x1 >= INT_MIN && x1 <= INT_MAX && y1 >= INT_MIN && y1 <= INT_MAX) {
      lines.emplace_back(x0, y0, x1, y1);
    }
  }
  int crossing = 0;
  for (const auto& line : lines) {
    int x0, y0, x1, y1;  // plain names: a lambda may not capture structured bindings in C++17
    std::tie(x0, y0, x1, y1) = line;
    Points expected = ClosedFormLine(W, H, x0, y0, x1, y1);
    crossing += !expected.empty();
    ASSERT_EQ(DrawnOn(W, H, [&] { CScreen.DrawLine(x0, y0, x1, y1, kInk); }), expected)
        << "DrawLine(" << x0 << ", " << y0 << ", " << x1 << ", " << y1 << ")";
  }
  EXPECT_GT(crossing, 150);

  std::vector<std::tuple<int, int, int>> circles = {
      {48, 30, INT_MAX},           {20, INT_MAX, INT_MAX - 10}, {INT_MAX, 15, INT_MAX - 5},
      {INT_MIN + 20, 15, INT_MAX}, {20, INT_MIN, INT_MAX},      {INT_MIN, INT_MIN, INT_MAX}};
  for (int radius : {INT_MAX, INT_MAX - 1, 2000000001, 1234567891}) {
    for (int i = 0; i < 64; ++i) {
      auto c = Away(i % 2 ? 0 : 39, i % 3 ? 29 : 0, kTurn * (i + 0.5) / 64, radius + (i % 3 - 1.0));
      if (c.first >= INT_MIN && c.first <= INT_MAX && c.second >= INT_MIN && c.second <= INT_MAX) {
        circles.emplace_back(c.first, c.second, radius);
      }
    }
  }
  int outlines = 0;
  for (const auto& circle : circles) {
    int cx, cy, radius;
    std::tie(cx, cy, radius) = circle;
    auto [outline, disc] = ClosedFormCircle(W, H, cx, cy, radius);
    outlines += !outline.empty();
    ASSERT_EQ(DrawnOn(W, H, [&] { CScreen.DrawCircle(cx, cy, radius, kInk); }), outline)
        << "DrawCircle(" << cx << ", " << cy << ", " << radius << ")";
    ASSERT_EQ(DrawnOn(W, H, [&] { CScreen.FillCircle(cx, cy, radius, kInk); }), disc)
        << "FillCircle(" << cx << ", " << cy << ", " << radius << ")";
  }
  EXPECT_GT(outlines, 100);
  // The largest circle about a nearby centre: none of the outline, all of the disc.
  EXPECT_EQ(DrawnOn(W, H, [] { CScreen.DrawCircle(48, 30, INT_MAX, kInk); }).size(), 0u);
  EXPECT_EQ(DrawnOn(W, H, [] { CScreen.FillCircle(48, 30, INT_MAX, kInk); }).size(), 1200u);
}

// Without a framebuffer every primitive returns untouched: a write would go through a null
// buffer and crash. Among them circles so large that they are drawn by rows, about centres far off
// the screen, whose edge crosses it or misses it.
TEST(Drawing, WithoutAFramebufferNothingIsWritten) {
  CScreen.width = 40;
  CScreen.height = 30;
  CScreen.pixels = nullptr;
  CScreen.DrawRect(0, 0, 10, 10, kInk);
  CScreen.FillRect(0, 0, 10, 10, kInk);
  CScreen.DrawLine(0, 0, 10, 10, kInk);
  CScreen.DrawLine(-100000, 15, 100000, 15, kInk);
  const std::tuple<int, int, int> circles[] = {
      {10, 10, 5},
      {20, 15 + 100000, 100000},        // its top passes through the screen
      {20 - 1000000, 15, 1000000},      // its right edge does
      {INT_MIN, INT_MIN, INT_MAX},      // its edge crosses the screen from afar
      {20, 15 + 100000, 99000},         // it misses the screen
      {INT_MAX, INT_MAX, INT_MAX / 2},  // so does this one
  };
  for (const auto& circle : circles) {
    int cx, cy, radius;
    std::tie(cx, cy, radius) = circle;
    SCOPED_TRACE("centre (" + std::to_string(cx) + ", " + std::to_string(cy) + "), radius " +
                 std::to_string(radius));
    CScreen.DrawCircle(cx, cy, radius, kInk);
    CScreen.FillCircle(cx, cy, radius, kInk);
  }
  EXPECT_EQ(CScreen.pixels, nullptr);  // and, above all, no crash
}

}  // namespace
