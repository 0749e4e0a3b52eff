// tesk-frame-time: the effect's time per frame, measured the same way natively and in a browser:
// every kernel of the build on the demo's images (read from the working directory), in rounds of
// consecutive frames that the kernels take in turns, each kernel's best round, printed one line
// per kernel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "effect/Lighting.h"
#include "effect/LightingKernels.h"

namespace {

const int kFramesPerRound = 50;
// The rounds go on for at least this many of them and at least this long. Headless Chromium
// pinned to one processor shares it, for a second or two after the page has loaded, with the
// browser's own work, which slows the frames of that time by up to four times; the rounds go on
// well past it, and the kernels take turns in the order A B B A A B ... (forward, then backward),
// so that neither that work nor warming caches favour one of them.
const int kFewestRounds = 7;
const double kFewestSeconds = 6.0;

using Clock = std::chrono::steady_clock;

// The time of one frame, in milliseconds, over one round of `kernel`.
double MillisecondsPerFrame(const LightingKernel& kernel, CColor* frame, const CColor* background,
                            const CColor* light, const CColor* bump) {
  auto start = Clock::now();
  for (int n = 0; n < kFramesPerRound; ++n) {
    LightOffset offset = LightOffsetAt(AngleOfFrame(n));
    kernel.render({frame, kEffectWidth, offset.x, offset.y, background, light, bump});
  }
  std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
  return elapsed.count() / kFramesPerRound;
}

// The seconds since `start`.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  CColor* background = LoadEffectImage("background.tga");
  CColor* light = LoadEffectImage("light.tga");
  CColor* bump = LoadEffectImage("bump.tga");
  std::vector<CColor> frame(kEffectWidth * kEffectHeight);
  int count = 0;
  const LightingKernel* table = LightingKernels(count);
  std::vector<const LightingKernel*> kernels;
  for (int i = 0; i < count; ++i) {
    if (table[i].runsHere()) {
      kernels.push_back(&table[i]);
    }
  }
  std::vector<double> best(kernels.size());
  const int here = static_cast<int>(kernels.size());
  auto start = Clock::now();
  for (int round = 0; round < kFewestRounds || SecondsSince(start) < kFewestSeconds; ++round) {
    for (int step = 0; step < here; ++step) {
      int i = round % 2 == 0 ? step : here - 1 - step;
      double ms = MillisecondsPerFrame(*kernels[i], frame.data(), background, light, bump);
      best[i] = round == 0 ? ms : std::min(best[i], ms);
    }
  }
  for (int i = 0; i < here; ++i) {
    std::printf("frame time %s: %.3f ms\n", kernels[i]->name, best[i]);
  }
  std::printf("frame time done\n");
  delete[] bump;
  delete[] light;
  delete[] background;
  return 0;
}
