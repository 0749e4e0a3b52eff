// tesk-frame-time: the effect's time per frame, measured the same way natively and in a browser:
// every kernel of the build on the demo's images (read from the working directory), the best of
// several rounds of consecutive frames, printed one line per kernel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "effect/Lighting.h"
#include "effect/LightingKernels.h"

namespace {

const int kFramesPerRound = 50;
const int kRounds = 7;

// The best time of a frame, in milliseconds, over kRounds rounds.
double MillisecondsPerFrame(const LightingKernel& kernel, CColor* frame, const CColor* background,
                            const CColor* light, const CColor* bump) {
  double best = 0.0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kFramesPerRound; ++n) {
      LightOffset offset = LightOffsetAt(AngleOfFrame(n));
      kernel.render({frame, kEffectWidth, offset.x, offset.y, background, light, bump});
    }
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    double perFrame = elapsed.count() / kFramesPerRound;
    best = round == 0 ? perFrame : std::min(best, perFrame);
  }
  return best;
}

}  // namespace

int main() {
  CColor* background = LoadEffectImage("background.tga");
  CColor* light = LoadEffectImage("light.tga");
  CColor* bump = LoadEffectImage("bump.tga");
  std::vector<CColor> frame(kEffectWidth * kEffectHeight);
  int count = 0;
  const LightingKernel* kernels = LightingKernels(count);
  for (int i = 0; i < count; ++i) {
    if (kernels[i].runsHere()) {
      double ms = MillisecondsPerFrame(kernels[i], frame.data(), background, light, bump);
      std::printf("frame time %s: %.3f ms\n", kernels[i].name, ms);
    }
  }
  std::printf("frame time done\n");
  delete[] bump;
  delete[] light;
  delete[] background;
  return 0;
}
