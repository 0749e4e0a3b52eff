// The kernels of the effect, one per instruction set, as the table of kernels sees them.
#pragma once

// The kernels behind RenderLightingInto, each bit-exact with the plain loop, so that the choice
// among them, made once per process by the processor's features and, where those leave more than
// one, by timing them on the first frame, never changes a picture. Only Lighting.cpp and the
// benchmarks and tests that compare the kernels use this header.

#include "../tesk/common/CColor.h"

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
// Eight pixels a step with SSE2, which every x86-64 processor has.
void RenderLightingSse2(const LightingFrame& f);
// Eight pixels a step with SSE4.1; call it only where the processor has SSE4.1.
void RenderLightingSse41(const LightingFrame& f);
// Sixteen pixels a step with AVX2; call it only where the processor has AVX2.
void RenderLightingAvx2(const LightingFrame& f);
// Sixteen pixels a step with AVX-512; call it only where the processor has AVX-512 F, BW, DQ and
// VL.
void RenderLightingAvx512(const LightingFrame& f);
#elif defined(__aarch64__) || defined(_M_ARM64)
// Sixteen pixels a step with NEON, which every 64-bit ARM processor has.
void RenderLightingNeon(const LightingFrame& f);
#elif defined(__EMSCRIPTEN__)
// Eight pixels a step with WebAssembly's 128-bit SIMD, which every current browser has.
void RenderLightingWasmSimd(const LightingFrame& f);
#endif

// A kernel that RenderLightingInto can choose.
struct LightingKernel {
  const char* name;
  void (*render)(const LightingFrame& f);
  bool (*runsHere)();  // whether this processor has the kernel's instructions
  // Whether it is timed against the other competitors that run here; a kernel that does not
  // compete serves only where none does.
  bool competes;
  // Where given and true, a kernel earlier in the table that runs here is known to be faster,
  // which leaves this one out of the timing (and of the choice).
  bool (*outclassed)();
};

// Every kernel of this build, those this processor lacks the instructions for included, widest
// first and the plain loop last; `count` receives their number.
const LightingKernel* LightingKernels(int& count);

// The name of the kernel that RenderLightingInto uses, chosen at its first call; null before it.
const char* ChosenLightingKernel();

// Renders frame `f` with `kernel` and returns the seconds that took: how the choice times the
// competitors.
using LightingKernelTimer = double (*)(const LightingKernel& kernel, const LightingFrame& f);
// The steady clock's timing, which the choice uses unless given another.
double TimeLightingKernel(const LightingKernel& kernel, const LightingFrame& f);
// Makes the choice at RenderLightingInto's first call time the kernels with `timer`: a test can
// count the renders or script the times. Called after the choice, it changes nothing.
void SetLightingKernelTimer(LightingKernelTimer timer);

// The kernel among the `count` rows of `table` for frame `f`: the one competitor that runs here
// and is not outclassed, if one; the first row that runs here and does not compete, if none; else
// the fastest of those competitors by `timer`, judged by each one's best time, a later row needing
// a margin of more than 5 % over an earlier one. They are timed on `f` in rounds in the order
// A B B A A B ... (forward, backward, forward), at least 5 rounds and then until as many rounds
// of their best times add up to 6 ms, at most 40 rounds. `rendered` is set when the timing has
// rendered `f`.
const LightingKernel* ChooseLightingKernel(const LightingKernel* table, int count,
                                           const LightingFrame& f, LightingKernelTimer timer,
                                           bool& rendered);
