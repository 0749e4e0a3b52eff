#pragma once

// The kernels behind RenderLightingInto, one per instruction set, each bit-exact with the plain
// loop. Only Lighting.cpp and the benchmarks and tests that compare them use this header.

#include "../common/CColor.h"

// The arguments of one frame.
struct LightingFrame {
  CColor* frame;
  int pitch;
  int offX;
  int offY;
  const CColor* background;
  const CColor* light;
  const CColor* bump;
};

// The loop as the effect is defined, pixel by pixel: the reference for the others.
void RenderLightingPlain(const LightingFrame& f);
#if defined(__x86_64__) || defined(_M_X64)
// Four pixels a step with SSE2, which every x86-64 processor has.
void RenderLightingSse2(const LightingFrame& f);
// Sixteen pixels a step with AVX2; call it only where the processor has AVX2.
void RenderLightingAvx2(const LightingFrame& f);
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
// Sixteen pixels a step with NEON, which every 64-bit ARM processor has.
void RenderLightingNeon(const LightingFrame& f);
#endif
