// The drawing primitives on a pixel buffer: the listed pixel sets, the filled circle against its
// outline, and clipping at every edge and corner against the same shape drawn unclipped into a
// larger buffer.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "display/CScreen.h"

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

TEST(Drawing, WithoutAFramebufferNothingIsWritten) {
  CScreen.width = 40;
  CScreen.height = 30;
  CScreen.pixels = nullptr;
  CScreen.DrawRect(0, 0, 10, 10, kInk);
  CScreen.FillRect(0, 0, 10, 10, kInk);
  CScreen.DrawLine(0, 0, 10, 10, kInk);
  CScreen.DrawCircle(10, 10, 5, kInk);
  CScreen.FillCircle(10, 10, 5, kInk);
  EXPECT_EQ(CScreen.pixels, nullptr);  // and, above all, no crash
}

}  // namespace
