#pragma once

// The streaming pass, the effect's memory limit: it reads the background and the bump in order
// and the light at (x + offX, y + offY), and writes the frame, combining the words with no
// arithmetic of the effect's. The columns whose light lies outside the image take no light. Each
// instruction set's file gives the two loops over a stretch of a row, compiled for its
// instructions; lambdas, so that each file's copy of this template is its own.

#include <algorithm>
#include <cstdint>

#include "effect/Lighting.h"
#include "effect/LightingKernels.h"

// out[x] = a[x] ^ b[x] for x in [from, to): XorTwo(out, a, b, from, to); XorThree the same with c.
template <typename XorTwo, typename XorThree>
void Stream(const LightingFrame& f, XorTwo xorTwo, XorThree xorThree) {
  const int W = kEffectWidth;
  for (int y = 0; y < kEffectHeight; ++y) {
    int ly = y + f.offY;
    const uint32_t* background = reinterpret_cast<const uint32_t*>(f.background + y * W);
    const uint32_t* bump = reinterpret_cast<const uint32_t*>(f.bump + y * W);
    uint32_t* out = reinterpret_cast<uint32_t*>(f.frame + y * f.pitch);
    int x0 = std::max(0, -f.offX), x1 = std::min(W, W - f.offX);
    if (ly < 0 || ly >= kEffectHeight) {
      x0 = x1 = 0;
    }
    // Offset by offX, so that light[x] is the light under column x.
    const uint32_t* light = reinterpret_cast<const uint32_t*>(f.light) + ly * W + f.offX;
    xorTwo(out, background, bump, 0, x0);
    xorThree(out, background, bump, light, x0, x1);
    xorTwo(out, background, bump, x1, W);
  }
}

#if defined(__x86_64__) || defined(_M_X64)
// The pass eight words a step with AVX2; call it only where the processor has AVX2.
void StreamingAvx2(const LightingFrame& f);
#endif
