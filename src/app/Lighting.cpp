#include "Lighting.h"

#include <cmath>
#include <cstdio>

#include "../display/CScreen.h"
#include "../io/CTGA.h"
#include "LightingKernels.h"

namespace {

const float kAngleStep = 0.02f;
const double kSlideX = 160.0;
const double kSlideY = 120.0;
const int kGain = 2;

using Kernel = void (*)(const LightingFrame&);

// The widest kernel that this processor runs, chosen once.
Kernel FastestKernel() {
#if defined(__x86_64__) || defined(_M_X64)
  static const Kernel kernel =
      __builtin_cpu_supports("avx2") ? RenderLightingAvx2 : RenderLightingSse2;
  return kernel;
#else
  return RenderLightingPlain;
#endif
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
  return angle + kAngleStep;
}

float AngleOfFrame(long frame) {
  float angle = 0.0f;
  for (long i = 0; i < frame; ++i) {
    angle = NextAngle(angle);
  }
  return angle;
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

void RenderLightingInto(CColor* frame, int pitch, float angle, const CColor* background,
                        const CColor* light, const CColor* bump) {
  LightOffset offset = LightOffsetAt(angle);
  FastestKernel()({frame, pitch, offset.x, offset.y, background, light, bump});
}

void RenderLighting(float angle, const CColor* background, const CColor* light,
                    const CColor* bump) {
  RenderLightingInto(CScreen.pixels, CScreen.width, angle, background, light, bump);
}
