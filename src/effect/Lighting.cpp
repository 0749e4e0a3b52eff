// The bump-lighting effect: the plain loop, the choice of a kernel for this processor, and the
// angle of each frame.
#include "Lighting.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "../tesk/common/Platform.h"
#include "../tesk/io/CTGA.h"
#include "LightingKernels.h"

namespace {

const float kAngleStep = 0.02f;
// A step that reaches this bound takes the angle back by whole turns. Floats from 4096 to 8192
// are 2^-11 apart and the step rounds to 41 of them, 0.02002; above 8192 it would round to 0.0195,
// and it shrinks from there. Frame 300,000 is at 6005: every frame before the first wrap, at
// 409,232, has the angle of plain float steps.
const float kWrapBound = 8192.0f;
const double kTurn = 6.283185307179586476925286766559;
const double kSlideX = 160.0;
const double kSlideY = 120.0;
const int kGain = 2;

// Where the processor's features leave more than one competing kernel, they are timed on the
// first frame in rounds, in the order A B B A A B ... so that warming caches favour none, and each
// one's best time counts: the first runs are slowed by cold caches, any run by a busy machine, and
// a neighbour on the same processor both takes turns with the timing and leaves the caches cold
// for several frames after each turn. The rounds go on until the competitors' best times, once a
// round, add up to this window, so that the neighbour's turns, which only lengthen the times, do
// not shorten the timing; no fewer and no more rounds than these, which keeps a slow processor's
// first frame short.
const int kFewestRounds = 5;
const int kMostRounds = 40;
const double kTimingWindow = 0.006;
// A kernel later in the table must beat an earlier one by more than this to be chosen, so that
// kernels that are about as fast keep the table's order rather than flap from run to run: the
// wider kernel, and whatever the margin keeps costs less than it.
const double kMargin = 0.05;
// The most competitors timed: more than any table holds; any beyond them are left out.
const int kMostCompetitors = 8;

bool Always() {
  return true;
}

// Every kernel of this build, widest first. Those that compete are timed against each other where
// more than one runs: the widest is not always the fastest, since a processor that splits each
// 256-bit operation in two may run the 128-bit kernel as fast. The others serve, in this order,
// only where no competitor runs: SSE2 on x86-64 processors without SSE4.1, NEON on 64-bit ARM,
// WebAssembly's SIMD in a browser or node, the plain loop on the rest. Where AVX-512 runs, its
// kernel is taken without timing: every processor with AVX-512 runs 256-bit operations at full
// width, where AVX2 beats SSE4.1 by half as much again, and on the one measured (Zen 5) the
// AVX-512 kernel took a third less time than AVX2 over the animation and a quarter less on the
// first frame: timing it beside a busy neighbour could only risk choosing the slower.
const LightingKernel kKernels[] = {
#if defined(__x86_64__) || defined(_M_X64)
    {"AVX-512", RenderLightingAvx512, CpuHasAvx512, true, nullptr},
    {"AVX2", RenderLightingAvx2, CpuHasAvx2, true, CpuHasAvx512},
    {"SSE4.1", RenderLightingSse41, CpuHasSse41, true, CpuHasAvx512},
    {"SSE2", RenderLightingSse2, Always, false, nullptr},
#elif defined(__aarch64__) || defined(_M_ARM64)
    {"NEON", RenderLightingNeon, Always, false, nullptr},
#elif defined(__EMSCRIPTEN__)
    {"WebAssembly SIMD", RenderLightingWasmSimd, Always, false, nullptr},
#endif
    {"plain", RenderLightingPlain, Always, false, nullptr},
};
const int kKernelCount = sizeof kKernels / sizeof kKernels[0];

const LightingKernel* chosenKernel = nullptr;
LightingKernelTimer kernelTimer = TimeLightingKernel;

// The fastest of `count` kernels by `timer`, timed on frame `f`, which they render on the way.
// Every kernel gives the same frame, so the timing cannot change it.
const LightingKernel* Fastest(const LightingKernel* const* kernels, int count,
                              const LightingFrame& f, LightingKernelTimer timer) {
  double best[kMostCompetitors];
  for (int round = 0; round < kMostRounds; ++round) {
    for (int step = 0; step < count; ++step) {
      int i = round % 2 == 0 ? step : count - 1 - step;
      double seconds = timer(*kernels[i], f);
      best[i] = round == 0 ? seconds : std::min(best[i], seconds);
    }
    double bestRound = 0.0;
    for (int i = 0; i < count; ++i) {
      bestRound += best[i];
    }
    if (round + 1 >= kFewestRounds && (round + 1) * bestRound >= kTimingWindow) {
      break;
    }
  }
  int fastest = 0;
  for (int i = 1; i < count; ++i) {
    if (best[i] < best[fastest] * (1.0 - kMargin)) {
      fastest = i;
    }
  }
  return kernels[fastest];
}

// The kernel for this processor, chosen once, at the first call, with the timer set then.
const LightingKernel& KernelForThisProcessor(const LightingFrame& f, bool& rendered) {
  static const LightingKernel* const kernel = chosenKernel =
      ChooseLightingKernel(kKernels, kKernelCount, f, kernelTimer, rendered);
  return *kernel;
}

}  // namespace

LightOffset LightOffsetAt(float angle) {
  // The sine of an infinite or NaN angle is NaN, which has no int: such an angle slides nothing.
  if (!std::isfinite(angle)) {
    return {0, 0};
  }
  double wide = angle;
  return {static_cast<int>(std::sin(wide) * kSlideX),
          static_cast<int>(std::sin(2.0 * wide) * kSlideY)};
}

float NextAngle(float angle) {
  float next = angle + kAngleStep;
  if (!(next >= kWrapBound) || std::isinf(next)) {
    return next;
  }
  // In double precision the sum is exact and a turn is taken back within 2^-40 rad; the one
  // rounding left is that to a float near 8186, within 2^-12. A sum just below the bound may
  // have rounded up to it as a float: it goes back one turn too.
  double sum = static_cast<double>(angle) + static_cast<double>(kAngleStep);
  double turns = std::max(1.0, std::floor((sum - kWrapBound) / kTurn) + 1.0);
  return static_cast<float>(sum - turns * kTurn);
}

namespace {

float Advance(float angle, int64_t frames) {
  for (int64_t i = 0; i < frames; ++i) {
    angle = NextAngle(angle);
  }
  return angle;
}

// Where the angles begin to repeat: the first frame whose angle was wrapped, that angle, and the
// number of frames after which it comes back. In the last turn below 8192 the angles are whole
// multiples of 2^-11, a step adds 41 of them and a wrap takes 12,868 away as well, so the angle
// goes round 12,868 values, each once a period: the search below ends.
struct AngleCycle {
  int64_t start;
  float angle;
  int64_t period;
};

AngleCycle FindAngleCycle() {
  AngleCycle cycle = {0, 0.0f, 0};
  float angle = 0.0f;
  float next = NextAngle(angle);
  while (next >= angle) {
    angle = next;
    next = NextAngle(angle);
    ++cycle.start;
  }
  ++cycle.start;
  cycle.angle = next;
  do {
    next = NextAngle(next);
    ++cycle.period;
  } while (next != cycle.angle);
  return cycle;
}

}  // namespace

float AngleOfFrame(int64_t frame) {
  static const AngleCycle cycle = FindAngleCycle();
  if (frame < cycle.start) {
    return Advance(0.0f, frame);
  }
  return Advance(cycle.angle, (frame - cycle.start) % cycle.period);
}

CColor* LoadEffectImage(const char* path) {
  int width = 0;
  int height = 0;
  CColor* image = CTGA.Load(path, width, height);
  // The effect reads every image as 640 x 480: a smaller one would be read past its end.
  if (width != kEffectWidth || height != kEffectHeight) {
    char message[96];
    std::snprintf(message, sizeof message, "Image is %d x %d, the demo needs %d x %d", width,
                  height, kEffectWidth, kEffectHeight);
    CTGA.Fatal(message, path);
  }
  return image;
}

void RenderLightingPlain(const LightingFrame& f) {
  for (int y = 0; y < kEffectHeight; ++y) {
    for (int x = 0; x < kEffectWidth; ++x) {
      int at = y * kEffectWidth + x;
      int dx = 0;
      int dy = 0;
      // No slope in the last column and row, where a neighbour is missing.
      if (x < kEffectWidth - 1 && y < kEffectHeight - 1) {
        int h = f.bump[at].r;
        dx = kGain * (h - f.bump[at + 1].r);
        dy = kGain * (h - f.bump[at + kEffectWidth].r);
      }
      int lx = x + f.offX + dx;
      int ly = y + f.offY + dy;
      int brightness = 0;
      if (lx >= 0 && lx < kEffectWidth && ly >= 0 && ly < kEffectHeight) {
        brightness = f.light[ly * kEffectWidth + lx].r;
      }
      CColor color = f.background[at];
      f.frame[y * f.pitch + x] = CColor(color.r * brightness / 255, color.g * brightness / 255,
                                        color.b * brightness / 255, color.a);
    }
  }
}

const LightingKernel* LightingKernels(int& count) {
  count = kKernelCount;
  return kKernels;
}

double TimeLightingKernel(const LightingKernel& kernel, const LightingFrame& f) {
  auto start = std::chrono::steady_clock::now();
  kernel.render(f);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SetLightingKernelTimer(LightingKernelTimer timer) {
  kernelTimer = timer;
}

const LightingKernel* ChooseLightingKernel(const LightingKernel* table, int count,
                                           const LightingFrame& f, LightingKernelTimer timer,
                                           bool& rendered) {
  const LightingKernel* competitors[kMostCompetitors];
  int competing = 0;
  const LightingKernel* fallback = nullptr;
  for (int i = 0; i < count; ++i) {
    const LightingKernel& kernel = table[i];
    if (!kernel.runsHere()) {
      continue;
    }
    const bool outclassed = kernel.outclassed && kernel.outclassed();
    if (kernel.competes && !outclassed && competing < kMostCompetitors) {
      competitors[competing++] = &kernel;
    } else if (!kernel.competes && !fallback) {
      fallback = &kernel;
    }
  }
  if (competing == 0) {
    return fallback;
  }
  if (competing == 1) {
    return competitors[0];
  }
  rendered = true;
  return Fastest(competitors, competing, f, timer);
}

const char* ChosenLightingKernel() {
  return chosenKernel ? chosenKernel->name : nullptr;
}

void RenderLightingInto(CColor* frame, int pitch, float angle, const CColor* background,
                        const CColor* light, const CColor* bump) {
  LightOffset offset = LightOffsetAt(angle);
  LightingFrame f = {frame, pitch, offset.x, offset.y, background, light, bump};
  bool rendered = false;
  const LightingKernel& kernel = KernelForThisProcessor(f, rendered);
  if (!rendered) {
    kernel.render(f);
  }
}
