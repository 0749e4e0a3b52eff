// The effect sixteen pixels at a time with NEON, which every 64-bit ARM processor has. Per pixel
// it does what the plain loop does, in the same integer arithmetic: the slope from the bump
// image's red, the bounds test, one read of the light image (scalar: NEON has no gather) and the
// scaling of blue, green and red by brightness / 255, rounded down, with alpha kept.
#include <arm_neon.h>

#include <cstdint>

#include "Lighting.h"
#include "LightingKernels.h"

namespace {

const int kBlock = 16;

// floor(n / 255) for n <= 65025, narrowed to bytes: m = n + 1, then (m + (m >> 8)) >> 8.
uint8x8_t DivideBy255(uint16x8_t n) {
  uint16x8_t m = vaddq_u16(n, vdupq_n_u16(1));
  return vaddhn_u16(m, vshrq_n_u16(m, 8));
}

uint8x16_t Scale(uint8x16_t channel, uint8x16_t brightness) {
  return vcombine_u8(DivideBy255(vmull_u8(vget_low_u8(channel), vget_low_u8(brightness))),
                     DivideBy255(vmull_high_u8(channel, brightness)));
}

// 2 (h - next) for eight pixels: the difference wraps in 16 bits and reads back signed.
int16x8_t Slope(uint8x8_t h, uint8x8_t next) {
  return vreinterpretq_s16_u16(vshlq_n_u16(vsubl_u8(h, next), 1));
}

const uint8_t* Bytes(const CColor* pixels) {
  return reinterpret_cast<const uint8_t*>(pixels);
}

// The light's index for eight pixels, and whether each falls inside the light image; an outside
// pixel gets index 0, read harmlessly and masked off afterwards.
uint16x8_t Lookup(int16x8_t lx, int16x8_t ly, int32_t* index) {
  // Negative coordinates read as large unsigned ones, so one compare tests both bounds.
  uint16x8_t inside = vandq_u16(vcltq_u16(vreinterpretq_u16_s16(lx), vdupq_n_u16(kEffectWidth)),
                                vcltq_u16(vreinterpretq_u16_s16(ly), vdupq_n_u16(kEffectHeight)));
  // Widened with its sign, so that a lane's mask stays all ones.
  int16x8_t mask = vreinterpretq_s16_u16(inside);
  int32x4_t low = vmlal_n_s16(vmovl_s16(vget_low_s16(lx)), vget_low_s16(ly), kEffectWidth);
  int32x4_t high = vmlal_high_n_s16(vmovl_high_s16(lx), ly, kEffectWidth);
  vst1q_s32(index, vandq_s32(low, vmovl_s16(vget_low_s16(mask))));
  vst1q_s32(index + 4, vandq_s32(high, vmovl_high_s16(mask)));
  return inside;
}

// Sixteen pixels from column x of row y; `displaced` false gives dx = dy = 0. `keepHigh` clears
// the slope of the high eight lanes where a neighbour is missing (the last column).
void Block(const LightingFrame& f, int x, int y, bool displaced, uint16x8_t keepHigh) {
  int at = y * kEffectWidth + x;
  int16x8_t dxLow = vdupq_n_s16(0), dxHigh = dxLow, dyLow = dxLow, dyHigh = dxLow;
  if (displaced) {
    uint8x16_t h = vld4q_u8(Bytes(f.bump + at)).val[2];
    uint8x16_t right = vld4q_u8(Bytes(f.bump + at + 1)).val[2];
    uint8x16_t down = vld4q_u8(Bytes(f.bump + at + kEffectWidth)).val[2];
    dxLow = Slope(vget_low_u8(h), vget_low_u8(right));
    dyLow = Slope(vget_low_u8(h), vget_low_u8(down));
    dxHigh =
        vandq_s16(Slope(vget_high_u8(h), vget_high_u8(right)), vreinterpretq_s16_u16(keepHigh));
    dyHigh = vandq_s16(Slope(vget_high_u8(h), vget_high_u8(down)), vreinterpretq_s16_u16(keepHigh));
  }
  const int16_t lanes[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  int16x8_t column = vaddq_s16(vdupq_n_s16(static_cast<int16_t>(x + f.offX)), vld1q_s16(lanes));
  int16x8_t row = vdupq_n_s16(static_cast<int16_t>(y + f.offY));
  int32_t index[kBlock];
  uint16x8_t insideLow = Lookup(vaddq_s16(column, dxLow), vaddq_s16(row, dyLow), index);
  uint16x8_t insideHigh = Lookup(vaddq_s16(vaddq_s16(column, vdupq_n_s16(8)), dxHigh),
                                 vaddq_s16(row, dyHigh), index + 8);
  uint8_t red[kBlock];
  for (int i = 0; i < kBlock; ++i) {
    red[i] = f.light[index[i]].r;
  }
  uint8x16_t brightness =
      vandq_u8(vld1q_u8(red), vcombine_u8(vmovn_u16(insideLow), vmovn_u16(insideHigh)));
  uint8x16x4_t pixels = vld4q_u8(Bytes(f.background + at));
  for (int channel = 0; channel < 3; ++channel) {
    pixels.val[channel] = Scale(pixels.val[channel], brightness);
  }
  vst4q_u8(reinterpret_cast<uint8_t*>(f.frame + y * f.pitch + x), pixels);
}

}  // namespace

static_assert(kEffectWidth % kBlock == 0, "a row is a whole number of blocks");

void RenderLightingNeon(const LightingFrame& f) {
  const uint16x8_t all = vdupq_n_u16(0xFFFF);
  // Column 639 is the high half's last lane in the last block of a row.
  const uint16x8_t allButLast = vsetq_lane_u16(0, all, 7);
  for (int y = 0; y < kEffectHeight; ++y) {
    bool displaced = y < kEffectHeight - 1;
    for (int x = 0; x < kEffectWidth; x += kBlock) {
      Block(f, x, y, displaced, x + kBlock == kEffectWidth ? allButLast : all);
    }
  }
}
