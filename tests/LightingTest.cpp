// The bump-lighting effect on small, telling fixtures: the light's slide, the displacement by the
// bump image's slope, the bounds of the light image and the colour scaling.
#include "effect/Lighting.h"
#include "effect/LightingKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/Child.h"
#include "support/Files.h"
#include "tesk/common/Platform.h"
#include "tesk/io/CTGA.h"

namespace {

const double kPi = 3.14159265358979323846;  // M_PI is POSIX's, not C++'s
const int W = kEffectWidth;
const int H = kEffectHeight;
using Image = std::vector<CColor>;

Image Uniform(CColor color) {
  return Image(W * H, color);
}

Image Random(uint32_t seed) {
  std::mt19937 random(seed);
  Image image(W * H);
  for (CColor& pixel : image) {
    pixel = CColor(static_cast<uint32_t>(random()));
  }
  return image;
}

Image Render(float angle, const Image& background, const Image& light, const Image& bump) {
  Image frame(W * H, CColor(0x12345678u));
  RenderLightingInto(frame.data(), W, angle, background.data(), light.data(), bump.data());
  return frame;
}

// The float angle at which 160 sin(angle), or 120 sin(2 angle), is about `product`.
float AngleForX(double product) {
  return static_cast<float>(std::asin(product / 160));
}
float AngleForY(double product) {
  return static_cast<float>(std::asin(product / 120) / 2);
}

// The background pixel scaled by brightness L, as the effect defines it.
CColor Scaled(CColor color, int brightness) {
  return CColor(color.r * brightness / 255, color.g * brightness / 255, color.b * brightness / 255,
                color.a);
}

TEST(Lighting, OffsetsTruncateTowardZero) {
  struct Case {
    float angle;
    int x, y;
  };
  const Case cases[] = {
      {0.0f, 0, 0},
      {AngleForX(-0.7), 0, -1},  // 120 sin(2a) is about -1.05 here
      {AngleForX(-1.3), -1, -1},
      {AngleForX(159.9), 159, 8},
      {AngleForY(-0.7), 0, 0},
      {AngleForY(0.9), 0, 0},
      {AngleForY(1.3), 0, 1},
      {static_cast<float>(kPi / 2), 159, 0},  // the sine of the float nearest pi / 2 is below 1
      {static_cast<float>(-kPi / 4), -113, -119},
  };
  for (const Case& c : cases) {
    LightOffset offset = LightOffsetAt(c.angle);
    EXPECT_EQ(offset.x, c.x) << c.angle;
    EXPECT_EQ(offset.y, c.y) << c.angle;
  }
}

TEST(Lighting, ANonFiniteAngleSlidesNothing) {
  Image background = Random(3);
  Image light = Random(4);
  Image bump = Random(5);
  Image still = Render(0.0f, background, light, bump);
  for (float angle : {INFINITY, -INFINITY, NAN}) {
    SCOPED_TRACE(angle);
    LightOffset offset = LightOffsetAt(angle);
    EXPECT_EQ(offset.x, 0);
    EXPECT_EQ(offset.y, 0);
    EXPECT_EQ(Render(angle, background, light, bump), still);
  }
}

TEST(Lighting, AnEffectImageOfAnyOtherSizeIsRefused) {
  ScratchDir scratch;
  std::string path = scratch.File("light.tga");
#if !defined(__EMSCRIPTEN__)  // node, which runs the browser build's tests, has no fork
  for (auto size : {std::pair<int, int>{640, 240}, {320, 480}, {641, 480}, {640, 479}, {0, 0}}) {
    Image pixels(size.first * size.second, CColor(255, 255, 255));
    CTGA.Save(path.c_str(), size.first, size.second, pixels.data(), false);
    ChildResult result = RunInChild([&] { LoadEffectImage(path.c_str()); });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "TGA " + path + " : Image is " + std::to_string(size.first) + " x " +
                                 std::to_string(size.second) + ", the demo needs 640 x 480\n");
  }
#endif
  Image pixels(W * H, CColor(1, 2, 3));
  CTGA.Save(path.c_str(), W, H, pixels.data(), false);
  CColor* loaded = LoadEffectImage(path.c_str());
  EXPECT_EQ(Image(loaded, loaded + W * H), pixels);
  delete[] loaded;
}

// The angle's bits, so that equal means the same float, not merely one that compares equal.
uint32_t Bits(float angle) {
  uint32_t bits;
  std::memcpy(&bits, &angle, sizeof bits);
  return bits;
}

const double kTurn = 2 * kPi;

TEST(Lighting, TheAngleOfTheFirstFramesGrowsByPlainFloatSteps) {
  EXPECT_EQ(Bits(AngleOfFrame(0)), Bits(0.0f));
  EXPECT_EQ(Bits(AngleOfFrame(1)), Bits(0.02f));
  EXPECT_EQ(Bits(AngleOfFrame(3)), Bits((0.02f + 0.02f) + 0.02f));
  // Each step is rounded to a float, so 1000 steps drift from 20 in double precision.
  EXPECT_NE(static_cast<double>(AngleOfFrame(1000)), 1000 * static_cast<double>(0.02f));
  const int frames = 400000;  // about two hours at 55 frames a second
  float angle = 0.0f;
  for (int n = 0; n < frames; ++n) {
    float plain = angle + 0.02f;
    angle = NextAngle(angle);
    ASSERT_EQ(Bits(angle), Bits(plain)) << "frame " << n + 1;
  }
  EXPECT_EQ(Bits(AngleOfFrame(frames)), Bits(angle));
  EXPECT_EQ(Bits(AngleOfFrame(-5)), Bits(0.0f));
}

TEST(Lighting, TheLightStillMovesAfterDays) {
  // Frame 30,000,000 comes after six days at 55 frames a second.
  for (int64_t frame : {int64_t{30000000}, int64_t{100000000}, int64_t{1} << 40}) {
    SCOPED_TRACE(frame);
    LightOffset now = LightOffsetAt(AngleOfFrame(frame));
    LightOffset next = LightOffsetAt(AngleOfFrame(frame + 1));
    ASSERT_TRUE(now.x != next.x || now.y != next.y);
  }
}

// Once the angle has passed the bound, every step adds the designed 0.02 within 0.125 %; where
// the angle is taken back, it goes back a whole turn, and the light jumps by less than 0.001 rad.
TEST(Lighting, EveryStepIsTheDesignedOneAndAWrapTakesBackAWholeTurn) {
  float angle = 0.0f;
  int wraps = 0;
  double worstStep = 0, worstJump = 0;
  for (int n = 0; n < 2000000; ++n) {
    float next = NextAngle(angle);
    double step = static_cast<double>(next) - angle;
    if (step < 0) {
      ++wraps;
      worstJump = std::max(worstJump, std::abs(step + kTurn - 0.02));
    } else if (wraps > 0) {
      worstStep = std::max(worstStep, std::abs(step - 0.02));
    }
    ASSERT_LT(next, 8192.0f) << "frame " << n + 1;
    angle = next;
  }
  EXPECT_GT(wraps, 100);
  EXPECT_LT(worstStep, 2.5e-5);
  EXPECT_LT(worstJump, 0.001);

  // An angle far past the bound comes back below it, by whole turns.
  for (float far : {8191.99f, 8192.0f, 10000.0f, 524288.0f, 1e7f}) {
    SCOPED_TRACE(far);
    float next = NextAngle(far);
    EXPECT_GE(next, 8192.0 - kTurn);
    EXPECT_LT(next, 8192.0f);
    double turns = (static_cast<double>(far) + 0.02 - next) / kTurn;
    EXPECT_NEAR(turns, std::round(turns), 0.001 / kTurn);
  }
  EXPECT_EQ(NextAngle(INFINITY), INFINITY);
  EXPECT_TRUE(std::isnan(NextAngle(NAN)));
}

// AngleOfFrame is NextAngle iterated, before the first wrap, across it and, by the angles'
// period, at any frame up to the largest.
TEST(Lighting, TheAngleOfAFrameIsTheAngleStepped) {
  std::vector<float> angles = {0.0f};
  int64_t wrapped = 0;  // the first frame whose angle was taken back
  while (wrapped == 0 && angles.size() < 1000000) {
    angles.push_back(NextAngle(angles.back()));
    if (angles.back() < angles[angles.size() - 2]) {
      wrapped = static_cast<int64_t>(angles.size()) - 1;
    }
  }
  ASSERT_GT(wrapped, 0) << "no wrap in a million frames";
  // The angles from the first wrap on repeat exactly.
  int64_t period = 0;
  float angle = angles[wrapped];
  do {
    angle = NextAngle(angle);
    ++period;
  } while (Bits(angle) != Bits(angles[wrapped]) && period < 1000000);
  ASSERT_LT(period, 1000000) << "the angles after the wrap do not repeat";
  while (static_cast<int64_t>(angles.size()) < wrapped + 2 * period + 4) {
    angles.push_back(NextAngle(angles.back()));
  }
  std::vector<int64_t> frames;
  for (int64_t n = 0; n < static_cast<int64_t>(angles.size()); n += 7919) {
    frames.push_back(n);
  }
  for (int64_t around : {wrapped, wrapped + period, wrapped + 2 * period}) {
    for (int64_t n = around - 3; n <= around + 3; ++n) {
      frames.push_back(n);
    }
  }
  for (int64_t n : frames) {
    ASSERT_EQ(Bits(AngleOfFrame(n)), Bits(angles[n])) << "frame " << n;
  }
  const int64_t largest = INT64_MAX;
  for (int64_t n : {int64_t{30000001}, int64_t{1} << 50, largest - 1, largest}) {
    int64_t same = wrapped + (n - wrapped) % period;
    EXPECT_EQ(Bits(AngleOfFrame(n)), Bits(angles[same])) << "frame " << n;
  }
}

TEST(Lighting, AUniformBumpGivesTheBackgroundScaledByTheShiftedLight) {
  Image background = Random(1);
  Image light = Random(2);
  Image bump = Uniform(CColor(77, 5, 200));
  for (float angle : {0.0f, AngleForX(100.5), static_cast<float>(-kPi / 4), 2.5f}) {
    LightOffset offset = LightOffsetAt(angle);
    Image frame = Render(angle, background, light, bump);
    int differing = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        int lx = x + offset.x, ly = y + offset.y;
        int brightness = lx >= 0 && lx < W && ly >= 0 && ly < H ? light[ly * W + lx].r : 0;
        if (frame[y * W + x] != Scaled(background[y * W + x], brightness) && differing++ == 0) {
          ADD_FAILURE() << "angle " << angle << ": first difference at (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(Lighting, ALightPastAnyEdgeGivesBlackWithTheBackgroundsAlpha) {
  Image background = Uniform(CColor(200, 150, 100, 0x5A));
  Image light = Uniform(CColor(255, 0, 0));
  Image bump = Uniform(CColor(9, 9, 9));
  struct Case {
    const char* what;
    float angle;
    int x0, x1, y0, y1;  // the dark region, inclusive
  };
  // offX = 100, offY = 117 at the first angle; offX = -113, offY = -119 at the second.
  float right = AngleForX(100.5);
  ASSERT_EQ(LightOffsetAt(right).x, 100);
  ASSERT_EQ(LightOffsetAt(right).y, 117);
  float left = static_cast<float>(-kPi / 4);
  const Case cases[] = {
      {"past the right edge", right, 540, 639, 0, 479},
      {"past the bottom edge", right, 0, 639, 363, 479},
      {"past the left edge", left, 0, 112, 0, 479},
      {"past the top edge", left, 0, 639, 0, 118},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image frame = Render(c.angle, background, light, bump);
    for (int y = c.y0; y <= c.y1; ++y) {
      for (int x = c.x0; x <= c.x1; ++x) {
        ASSERT_EQ(frame[y * W + x].Value(), 0x5A000000u) << x << ", " << y;
      }
    }
  }
  // Just inside the light image it is lit.
  EXPECT_EQ(Render(right, background, light, bump)[362 * W + 539].Value(), 0x5AC89664u);
  EXPECT_EQ(Render(left, background, light, bump)[119 * W + 113].Value(), 0x5AC89664u);
}

TEST(Lighting, BrightnessScalesEachComponentRoundingDown) {
  Image background(W * H);
  for (int i = 0; i < W * H; ++i) {
    background[i] = CColor(255, 254, i % 256, (i * 7) % 256);
  }
  Image bump = Uniform(CColor(0, 0, 0));
  for (int brightness : {255, 0, 128, 1, 77}) {
    SCOPED_TRACE(brightness);
    Image frame = Render(0.0f, background, Uniform(CColor(brightness, 3, 4)), bump);
    for (int i = 0; i < W * H; ++i) {
      ASSERT_EQ(frame[i], Scaled(background[i], brightness)) << i;
    }
    if (brightness == 255) {
      EXPECT_EQ(frame, background);
    }
    if (brightness == 128) {
      EXPECT_EQ(frame[0].r, 128);  // 255 x 128 / 255
    }
    if (brightness == 1) {
      EXPECT_EQ(frame[0].g, 0);  // 254 x 1 / 255
    }
  }
}

TEST(Lighting, TheSlopeOfTheRedChannelMovesTheLookup) {
  Image background = Uniform(CColor(255, 255, 255, 0x80));
  Image light(W * H);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      light[y * W + x] = CColor((x * 3 + y * 7) & 0xFF, 0, 0);  // tells where it was read
    }
  }
  auto readAt = [&](int x, int y) { return light[y * W + x].r; };
  Image bump = Uniform(CColor(100, 0, 0));
  bump[200 * W + 200] = CColor(110, 0, 0);
  Image frame = Render(0.0f, background, light, bump);
  EXPECT_EQ(frame[200 * W + 200].r, readAt(220, 220));  // dx = dy = 2 x (110 - 100)
  EXPECT_EQ(frame[200 * W + 199].r, readAt(179, 200));  // dx = 2 x (100 - 110)
  EXPECT_EQ(frame[199 * W + 200].r, readAt(200, 179));  // dy = 2 x (100 - 110)
  EXPECT_EQ(frame[201 * W + 201].r, readAt(201, 201));
  EXPECT_EQ(frame[200 * W + 200].a, 0x80);
}

TEST(Lighting, TheLastColumnAndRowAreNeverDisplaced) {
  Image background = Random(3);
  Image light = Random(4);
  Image bump = Random(5);
  float angle = AngleForX(-50.5);
  LightOffset offset = LightOffsetAt(angle);
  Image frame = Render(angle, background, light, bump);
  auto expected = [&](int x, int y) {
    int lx = x + offset.x, ly = y + offset.y;
    int brightness = lx >= 0 && lx < W && ly >= 0 && ly < H ? light[ly * W + lx].r : 0;
    return Scaled(background[y * W + x], brightness);
  };
  for (int y = 0; y < H; ++y) {
    ASSERT_EQ(frame[y * W + W - 1], expected(W - 1, y)) << "row " << y;
  }
  for (int x = 0; x < W; ++x) {
    ASSERT_EQ(frame[(H - 1) * W + x], expected(x, H - 1)) << "column " << x;
  }
}

TEST(Lighting, HeightInGreenOrBlueAloneGivesNoDisplacement) {
  Image background = Random(6);
  Image light = Random(7);
  Image bump = Random(8);
  for (CColor& pixel : bump) {
    pixel.r = 90;
  }
  float angle = 1.1f;
  EXPECT_EQ(Render(angle, background, light, bump),
            Render(angle, background, light, Uniform(CColor(90, 0, 0))));
}

TEST(Lighting, EveryPixelOfTheFrameIsWritten) {
  Image frame =
      Render(0.3f, Uniform(CColor(1, 2, 3, 4)), Uniform(CColor(0, 0, 0)), Uniform(CColor(0, 0, 0)));
  EXPECT_EQ(frame, Uniform(CColor(0, 0, 0, 4)));
}

}  // namespace

namespace {

// Every kernel this processor runs besides the plain loop.
std::vector<LightingKernel> FastKernels() {
  int count = 0;
  const LightingKernel* kernels = LightingKernels(count);
  std::vector<LightingKernel> here;
  for (int i = 0; i < count; ++i) {
    if (kernels[i].runsHere() && kernels[i].render != RenderLightingPlain) {
      here.push_back(kernels[i]);
    }
  }
  return here;
}

#if defined(__EMSCRIPTEN__)
// The comparisons below cover only the kernels in the table: the browser's must be there.
TEST(LightingKernels, TheBrowserBuildHasTheWebAssemblySimdKernel) {
  std::vector<LightingKernel> kernels = FastKernels();
  ASSERT_EQ(kernels.size(), 1u);
  EXPECT_STREQ(kernels[0].name, "WebAssembly SIMD");
}
#endif

const int kPitch = W + 3;  // wider than the frame: the kernels must address rows by it

// Reports the first pixel in which `got` differs from `expected`, frames of kPitch.
void ExpectSameFrame(const char* what, const Image& got, const Image& expected) {
  int differing = 0;
  for (int i = 0; i < kPitch * H; ++i) {
    if (got[i] != expected[i] && differing++ == 0) {
      ADD_FAILURE() << what << ": first difference at (" << i % kPitch << ", " << i / kPitch
                    << "): got " << std::hex << got[i].Value() << ", expected "
                    << expected[i].Value();
    }
  }
  EXPECT_EQ(differing, 0) << what;
}

Image RenderPlain(LightOffset offset, const Image& background, const Image& light,
                  const Image& bump) {
  Image frame(kPitch * H, CColor(0xDEADBEEFu));
  RenderLightingPlain(
      {frame.data(), kPitch, offset.x, offset.y, background.data(), light.data(), bump.data()});
  return frame;
}

// Renders one frame with the kernel and with the plain loop and compares them.
void ExpectSameAsPlain(const LightingKernel& kernel, LightOffset offset, const Image& background,
                       const Image& light, const Image& bump) {
  Image got(kPitch * H, CColor(0xDEADBEEFu));
  kernel.render(
      {got.data(), kPitch, offset.x, offset.y, background.data(), light.data(), bump.data()});
  ExpectSameFrame(kernel.name, got, RenderPlain(offset, background, light, bump));
}

// The names of the kernels that compete and run here, not outclassed, in the table's order.
std::vector<std::string> CompetitorsHere() {
  int count = 0;
  const LightingKernel* kernels = LightingKernels(count);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const bool outclassed = kernels[i].outclassed && kernels[i].outclassed();
    if (kernels[i].runsHere() && kernels[i].competes && !outclassed) {
      names.push_back(kernels[i].name);
    }
  }
  return names;
}

// Through the timing seam: counts the timed renders and makes the last competitor look fastest,
// so that what is kept is seen to be what the timing chose.
int timedRenders = 0;
double RenderCountedLastFastest(const LightingKernel& kernel, const LightingFrame& f) {
  ++timedRenders;
  kernel.render(f);
  return kernel.name == CompetitorsHere().back() ? 0.5 : 1.0;
}

// The first frame, on which the kernels may be timed against each other, comes out as every
// later one does; the choice is made once, at the first frame: later ones are not timed again.
TEST(LightingKernels, TheFirstFrameChoosesAKernelOnceAndComesOutRight) {
  // Every test runs in a process of its own, so this call is the first.
  ASSERT_EQ(ChosenLightingKernel(), nullptr) << "a frame was rendered before in this process";
  SetLightingKernelTimer(RenderCountedLastFastest);
  std::vector<std::string> competitors = CompetitorsHere();
  // Each timing takes a second or more by this timer: the fewest rounds, five, fill the window.
  const int timings = competitors.size() > 1 ? 5 * static_cast<int>(competitors.size()) : 0;
  Image background = Random(21), light = Random(22), bump = Random(23);
  for (int call = 0; call < 4; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    const float angle = 2.0f + call;
    Image got(kPitch * H, CColor(0xDEADBEEFu));
    RenderLightingInto(got.data(), kPitch, angle, background.data(), light.data(), bump.data());
    ExpectSameFrame("RenderLightingInto", got,
                    RenderPlain(LightOffsetAt(angle), background, light, bump));
    EXPECT_EQ(timedRenders, timings);
  }
  const char* chosen = ChosenLightingKernel();
  ASSERT_NE(chosen, nullptr);
  if (competitors.size() > 1) {
    EXPECT_EQ(chosen, competitors.back());
  }
  SetLightingKernelTimer(TimeLightingKernel);
  Render(0.5f, background, light, bump);
  EXPECT_STREQ(ChosenLightingKernel(), chosen);
  EXPECT_EQ(timedRenders, timings);
}

// The kernel that the processor's features, as the platform layer reports them, call for. The
// x86-64 suite also runs under emulated processors without AVX2 and without SSE4.1, where the
// lone competitor and the kernel that serves when none runs are chosen.
TEST(LightingKernels, TheProcessorsFeaturesChooseTheKernel) {
  Image background = Random(24), light = Random(25), bump = Random(26);
  Render(1.0f, background, light, bump);
  const std::string chosen = ChosenLightingKernel() ? ChosenLightingKernel() : "none";
#if defined(__x86_64__) || defined(_M_X64)
  const bool sse41 = CpuHasSse41(), avx2 = CpuHasAvx2(), avx512 = CpuHasAvx512();
  std::printf("The kernel chosen here: %s (SSE4.1 %s, AVX2 %s, AVX-512 %s)\n", chosen.c_str(),
              sse41 ? "yes" : "no", avx2 ? "yes" : "no", avx512 ? "yes" : "no");
  // The competitors that run here, AVX-512 alone where it runs; the timing chooses among more.
  std::vector<std::string> competitors;
  if (avx512) {
    competitors.push_back("AVX-512");
  } else {
    if (avx2) {
      competitors.push_back("AVX2");
    }
    if (sse41) {
      competitors.push_back("SSE4.1");
    }
  }
  if (competitors.empty()) {
    EXPECT_EQ(chosen, "SSE2");
  } else {
    EXPECT_NE(std::find(competitors.begin(), competitors.end(), chosen), competitors.end())
        << chosen;
  }
  if (competitors.size() == 1) {
    EXPECT_EQ(chosen, competitors[0]);
  }
#else
  std::printf("The kernel chosen here: %s\n", chosen.c_str());
#if defined(__aarch64__) || defined(_M_ARM64)
  EXPECT_EQ(chosen, "NEON");
#elif defined(__EMSCRIPTEN__)
  EXPECT_EQ(chosen, "WebAssembly SIMD");
#else
  EXPECT_EQ(chosen, "plain");
#endif
#endif
}

// Each row of the table is its own kernel, with the instructions its name says (the test below
// holds every one that runs here to the plain loop), the plain loop last.
TEST(LightingKernels, EveryRowHasItsOwnKernel) {
  int count = 0;
  const LightingKernel* kernels = LightingKernels(count);
  struct Row {
    std::string name;
    void (*render)(const LightingFrame& f);
    bool competes;
    bool outclassedHere;
  };
  const std::vector<Row> expected = {
#if defined(__x86_64__) || defined(_M_X64)
    {"AVX-512", RenderLightingAvx512, true, false},
    // Where AVX-512 runs, its kernel is known to be the fastest.
    {"AVX2", RenderLightingAvx2, true, CpuHasAvx512()},
    {"SSE4.1", RenderLightingSse41, true, CpuHasAvx512()},
    {"SSE2", RenderLightingSse2, false, false},
#elif defined(__aarch64__) || defined(_M_ARM64)
    {"NEON", RenderLightingNeon, false, false},
#elif defined(__EMSCRIPTEN__)
    {"WebAssembly SIMD", RenderLightingWasmSimd, false, false},
#endif
    {"plain", RenderLightingPlain, false, false},
  };
  ASSERT_EQ(count, static_cast<int>(expected.size()));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(kernels[i].name, expected[i].name);
    EXPECT_EQ(kernels[i].render, expected[i].render);
    EXPECT_EQ(kernels[i].competes, expected[i].competes);
    EXPECT_EQ(kernels[i].outclassed && kernels[i].outclassed(), expected[i].outclassedHere);
    for (int j = 0; j < i; ++j) {
      EXPECT_NE(kernels[i].render, kernels[j].render) << kernels[j].name;
    }
  }
  EXPECT_TRUE(kernels[count - 1].runsHere());
}

// The choice among a made-up table, timed by script: each kernel's times are handed out in turn,
// the last one again and again, and the order of the timings is written down, one letter a kernel.
struct TimingScript {
  std::vector<std::vector<double>> times;  // of A, B and C
  std::string order;
};
TimingScript script;
bool runs[4];    // whether A, B, C and the first fallback run here
bool outclassC;  // whether C is outclassed here

double ScriptedSeconds(const LightingKernel& kernel, const LightingFrame&) {
  script.order += kernel.name;
  std::vector<double>& times = script.times.at(kernel.name[0] - 'A');
  if (times.empty()) {
    ADD_FAILURE() << kernel.name << " timed but not scripted";
    return 1.0;
  }
  double seconds = times.front();
  if (times.size() > 1) {
    times.erase(times.begin());
  }
  return seconds;
}

void NoRender(const LightingFrame&) {}
void AlsoNoRender(const LightingFrame&) {}
bool RunsA() {
  return runs[0];
}
bool RunsB() {
  return runs[1];
}
bool RunsC() {
  return runs[2];
}
bool RunsFallback() {
  return runs[3];
}
bool RunsAnywhere() {
  return true;
}
bool OutclassesC() {
  return outclassC;
}

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) {
    repeated += text;
  }
  return repeated;
}

TEST(LightingKernels, TheChoiceKeepsEachCompetitorsBestTimeWithAMargin) {
  const LightingKernel table[] = {
      {"A", NoRender, RunsA, true, nullptr},
      {"B", NoRender, RunsB, true, nullptr},
      {"C", NoRender, RunsC, true, OutclassesC},
      {"fallback", NoRender, RunsFallback, false, nullptr},
      {"last", AlsoNoRender, RunsAnywhere, false, nullptr},
  };
  struct Case {
    const char* what;
    std::vector<bool> runs;  // A, B, C, fallback
    bool outclassC;
    std::vector<std::vector<double>> times;
    const char* chosen;
    std::string order;
  };
  // Five rounds, each kernel's time a second or more, far past the window of 6 ms.
  const std::string fiveRounds = "ABBAABBAAB";
  const std::vector<Case> cases = {
      {"A fast once, slow after, against B steady",
       {1, 1, 0, 1},
       false,
       {{1, 9}, {5}, {}},
       "A",
       fiveRounds},
      {"B fast in the last round only, against A steady",
       {1, 1, 0, 1},
       false,
       {{5}, {9, 9, 9, 9, 1}, {}},
       "B",
       fiveRounds},
      {"B faster by 4 %, within the margin",
       {1, 1, 0, 1},
       false,
       {{1}, {0.96}, {}},
       "A",
       fiveRounds},
      {"B faster by 6 %, past the margin", {1, 1, 0, 1}, false, {{1}, {0.94}, {}}, "B", fiveRounds},
      {"three competitors, C fastest",
       {1, 1, 1, 1},
       false,
       {{3}, {2}, {1, 9}},
       "C",
       "ABCCBAABCCBAABC"},
      {"A and C, B lacking here", {1, 0, 1, 1}, false, {{3}, {}, {9, 9, 9, 2}}, "C", "ACCAACCAAC"},
      {"short times: rounds until their best times add up to 6 ms, 0.55 ms a round",
       {1, 1, 0, 1},
       false,
       {{0.0003}, {0.00025}, {}},  // B faster by 17 %
       "B",
       Repeated("ABBA", 5) + "AB"},
      {"a long time, as a neighbour's turn gives one, does not end the rounds sooner",
       {1, 1, 0, 1},
       false,
       {{0.0003, 0.0003, 0.5, 0.0003}, {0.00025}, {}},
       "B",
       Repeated("ABBA", 5) + "AB"},
      {"very short times: at most 40 rounds",
       {1, 1, 0, 1},
       false,
       {{1e-6}, {1e-6}, {}},
       "A",
       Repeated("ABBA", 20)},
      {"C outclassed here, though fastest: A and B timed",
       {1, 1, 1, 1},
       true,
       {{2}, {1}, {0.1}},
       "B",
       fiveRounds},
      {"B and an outclassed C: B, not timed", {0, 1, 1, 1}, true, {{}, {}, {}}, "B", ""},
      {"B alone, not timed", {0, 1, 0, 1}, false, {{}, {}, {}}, "B", ""},
      {"no competitor", {0, 0, 0, 1}, false, {{}, {}, {}}, "fallback", ""},
      {"no competitor, the first fallback lacking here",
       {0, 0, 0, 0},
       false,
       {{}, {}, {}},
       "last",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::copy(c.runs.begin(), c.runs.end(), runs);
    outclassC = c.outclassC;
    script = {c.times, ""};
    bool rendered = false;
    LightingFrame f = {};
    const LightingKernel* chosen = ChooseLightingKernel(table, 5, f, ScriptedSeconds, rendered);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->name, c.chosen);
    EXPECT_EQ(script.order, c.order);
    EXPECT_EQ(rendered, script.order.size() > 0);
  }
}

// Every kernel against the plain loop, on random images at angles that reach the offsets'
// extremes; random bumps push the lookups past every edge, and a light with black patches makes
// whole blocks dark inside the image as well as outside it.
TEST(LightingKernels, EveryKernelEqualsThePlainLoop) {
  Image background = Random(11);
  Image patchy = Random(12);
  for (int i = 0; i < W * H; ++i) {
    if ((i % W / 40 + i / W / 30) % 3 == 0) {
      patchy[i].r = 0;
    }
  }
  const std::vector<std::pair<const char*, Image>> lights = {{"random", Random(12)},
                                                             {"patchy", patchy}};
  Image smooth(W * H);
  for (int i = 0; i < W * H; ++i) {
    smooth[i] = CColor(
        static_cast<int>(128 + 100 * std::sin(i % W / 17.0) * std::cos(i / W / 23.0)), i, i >> 8);
  }
  // Smooth rows above and random ones below: reads of the light close together and scattered
  // far apart in one frame.
  Image smoothAboveRandom = Random(14);
  std::copy(smooth.begin(), smooth.begin() + W * H / 2, smoothAboveRandom.begin());
  const std::vector<std::pair<const char*, Image>> bumps = {
      {"random", Random(13)},
      {"smooth", smooth},
      {"flat", Uniform(CColor(50, 1, 2))},
      {"smooth above random", smoothAboveRandom}};
  const float angles[] = {0.0f,     0.001f,   0.5f, 1.5707964f, -1.5707964f, 0.7853982f,
                          2.35619f, 3.14159f, 4.0f, 100.0f,     131072.0f,   524288.0f};
  for (const LightingKernel& kernel : FastKernels()) {
    for (const auto& light : lights) {
      for (const auto& bump : bumps) {
        for (float angle : angles) {
          SCOPED_TRACE(std::string(light.first) + " light, " + bump.first + " bump, angle " +
                       std::to_string(angle));
          ExpectSameAsPlain(kernel, LightOffsetAt(angle), background, light.second, bump.second);
        }
      }
    }
    // The extremes of the slide itself, which no float angle reaches exactly.
    for (LightOffset offset : {LightOffset{160, 120}, LightOffset{-160, -120},
                               LightOffset{160, -120}, LightOffset{-160, 120}}) {
      SCOPED_TRACE("offset (" + std::to_string(offset.x) + ", " + std::to_string(offset.y) + ")");
      ExpectSameAsPlain(kernel, offset, background, lights[0].second, bumps[0].second);
    }
  }
}

// A processor is taken for one with AVX-512 only with F, BW, DQ and VL all there, and a system that
// saves their registers: Knights Landing has F without BW, and an older system saves no 512-bit
// state. No emulator here has AVX-512, so the decision is held on the registers' values.
TEST(LightingKernels, AvxFiveTwelveNeedsFBwDqVlAndTheirSavedRegisters) {
  const unsigned f = 1u << 16, dq = 1u << 17, bw = 1u << 30, vl = 1u << 31;
  const unsigned all = f | dq | bw | vl;
  const unsigned long long saved = 0xE7;  // x87, SSE, AVX, the masks and both 512-bit halves
  struct Case {
    const char* what;
    unsigned leaf7Ebx;
    unsigned long long xcr0;
    bool usable;
  };
  const Case cases[] = {
      {"all four, their registers saved", all, saved, true},
      {"every feature and state", 0xFFFFFFFFu, ~0ull, true},
      {"without BW, as Knights Landing", f | dq | vl | 1u << 26 | 1u << 27, saved, false},
      {"without DQ", f | bw | vl, saved, false},
      {"without VL", f | dq | bw, saved, false},
      {"without F", dq | bw | vl, saved, false},
      {"no 512-bit halves saved", all, 0x27, false},
      {"no mask registers saved", all, 0xC7, false},
      {"no AVX registers saved", all, 0xE3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Avx512Usable(c.leaf7Ebx, c.xcr0), c.usable) << c.what;
  }
}

#if defined(__x86_64__) || defined(_M_X64)
// The tests above hold every kernel that runs here to the plain loop; this one says whether the
// AVX-512 kernel was among them, and why not where it was not.
TEST(LightingKernels, TheAvx512KernelRunsWhereTheProcessorHasIt) {
  int count = 0;
  const LightingKernel* kernels = LightingKernels(count);
  const LightingKernel* avx512 = nullptr;
  for (int i = 0; i < count; ++i) {
    if (kernels[i].render == RenderLightingAvx512) {
      avx512 = &kernels[i];
    }
  }
  ASSERT_NE(avx512, nullptr);
  EXPECT_EQ(avx512->runsHere(), CpuHasAvx512());
  if (!avx512->runsHere()) {
    GTEST_SKIP() << "this processor, or its system's saving of the registers, lacks AVX-512 F, "
                    "BW, DQ or VL (qemu-user emulates none of them): the AVX-512 kernel is not "
                    "tested here";
  }
  Image background = Random(31), light = Random(32), bump = Random(33);
  for (LightOffset offset :
       {LightOffset{0, 0}, LightOffset{160, 120}, LightOffset{-160, -120}, LightOffset{-97, 55}}) {
    SCOPED_TRACE("offset (" + std::to_string(offset.x) + ", " + std::to_string(offset.y) + ")");
    ExpectSameAsPlain(*avx512, offset, background, light, bump);
  }
}
#endif

// Every pair of colour component and brightness, 0 .. 255 each, in one frame: a flat bump and
// no slide put the light of pixel i under pixel i.
TEST(LightingKernels, EveryKernelScalesEveryComponentByEveryBrightness) {
  Image background(W * H), light(W * H);
  for (int i = 0; i < W * H; ++i) {
    int component = i % 256;
    background[i] = CColor(component, 255 - component, component, 255 - component);
    light[i] = CColor(i / 256 % 256, 0, 0);
  }
  for (const LightingKernel& kernel : FastKernels()) {
    ExpectSameAsPlain(kernel, {0, 0}, background, light, Uniform(CColor(9, 9, 9)));
  }
}

}  // namespace
