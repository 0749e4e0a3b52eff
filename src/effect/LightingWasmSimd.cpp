// The effect eight pixels at a time with WebAssembly's 128-bit SIMD, written for it rather than
// mapped from SSE2's intrinsics. Each row goes in two passes:
//  1. vector: the light positions in 16-bit lanes, turned into the addresses of the light's red
//     bytes and a byte mask of the pixels whose light lies inside the image;
//  2. per block: the eight red bytes loaded straight into the lanes of a vector, masked, and the
//     background scaled by them.
// It uses what WebAssembly has and SSE2 lacks: byte swizzles, the unsigned 16-bit minimum and
// saturating difference, loads into one lane, and the rounding average for the division by 255.
// (The SSE2 kernel that the browser ran before, its intrinsics mapped by the compiler, paid for
// SSE2's high multiply, which WebAssembly lacks, with two widening multiplies and a shuffle.) What
// the browser's compiler makes of each operation on x86-64 guided the choices: see
// bench/README.md. Built with -msimd128, for the browser only.
#include <wasm_simd128.h>

#include <cstdint>

#include "Lighting.h"
#include "LightingKernels.h"

namespace {

const int kBlock = 8;
const int kBlocks = kEffectWidth / kBlock;

static_assert(sizeof(void*) == 4, "addresses of 32 bits, as WebAssembly's linear memory has");

v128_t Load(const void* at) {
  return wasm_v128_load(at);
}

// The red bytes of the eight pixels from `p`, one per 16-bit lane, in column order.
v128_t Reds(const CColor* p) {
  // A swizzle of constant indices below 16 is one byte shuffle in the browser's code; a shuffle
  // of two vectors by an arbitrary pattern is several.
  const v128_t red = wasm_i8x16_const(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const v128_t redHigh =
      wasm_i8x16_const(-1, -1, -1, -1, 2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  v128_t reds =
      wasm_v128_or(wasm_i8x16_swizzle(Load(p), red), wasm_i8x16_swizzle(Load(p + 4), redHigh));
  return wasm_u16x8_extend_low_u8x16(reds);
}

// Pass 1 for the block of eight pixels whose light positions without displacement are lx and ly,
// and whose bump pixels start at `bump` (read only if kDisplaced): address[0 .. 7] gets the
// address of the light's red byte for each pixel (where the light lies outside, one inside the
// image, read and then masked) and mask[0 .. 7] the byte mask of the eight pixels. heights[0]
// holds the heights of this block's row and heights[1] those of the next block; heights[0] gets
// those of the row below. kLast clears the displacement of column 639.
template <bool kDisplaced, bool kLast>
void Positions(const CColor* bump, v128_t lx, v128_t ly, v128_t lightRed, v128_t* heights,
               uint32_t* address, int8_t* mask) {
  if (kDisplaced) {
    v128_t h = heights[0];
    // The right neighbours: this block's heights from the second on, then the next block's first
    // (one byte shift of the two).
    v128_t right =
        wasm_i8x16_shuffle(h, heights[1], 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17);
    v128_t below = Reds(bump + kEffectWidth);
    heights[0] = below;
    v128_t dx = wasm_i16x8_sub(h, right);
    v128_t dy = wasm_i16x8_sub(h, below);
    if (kLast) {
      const v128_t allButLast = wasm_i16x8_const(-1, -1, -1, -1, -1, -1, -1, 0);
      dx = wasm_v128_and(dx, allButLast);
      dy = wasm_v128_and(dy, allButLast);
    }
    lx = wasm_i16x8_add(lx, wasm_i16x8_shl(dx, 1));
    ly = wasm_i16x8_add(ly, wasm_i16x8_shl(dy, 1));
  }
  // Unsigned: a negative position is a huge one. A position clamped to the image is one that is
  // safe to read, and it is the position itself only inside.
  const v128_t lastX = wasm_i16x8_splat(kEffectWidth - 1);
  const v128_t lastY = wasm_i16x8_splat(kEffectHeight - 1);
  v128_t clampedX = wasm_u16x8_min(lx, lastX);
  v128_t clampedY = wasm_u16x8_min(ly, lastY);
  // How far each lies beyond the last column and row, zero inside: the compiler would turn a
  // comparison of the clamped position with the position into one for less than 640, which the
  // browser emulates in four instructions.
  v128_t beyond = wasm_v128_or(wasm_u16x8_sub_sat(lx, lastX), wasm_u16x8_sub_sat(ly, lastY));
  v128_t inside = wasm_i16x8_eq(beyond, wasm_i64x2_const(0, 0));
  // 4 (x + 640 y), the byte offset of the pixel, in 32 bits; then the address of its red.
  const v128_t offset = wasm_i16x8_const(4, 4 * kEffectWidth, 4, 4 * kEffectWidth, 4,
                                         4 * kEffectWidth, 4, 4 * kEffectWidth);
  v128_t low = wasm_i32x4_dot_i16x8(
      wasm_i16x8_shuffle(clampedX, clampedY, 0, 8, 1, 9, 2, 10, 3, 11), offset);
  v128_t high = wasm_i32x4_dot_i16x8(
      wasm_i16x8_shuffle(clampedX, clampedY, 4, 12, 5, 13, 6, 14, 7, 15), offset);
  wasm_v128_store(address, wasm_i32x4_add(low, lightRed));
  wasm_v128_store(address + 4, wasm_i32x4_add(high, lightRed));
  wasm_v128_store64_lane(mask, wasm_i8x16_narrow_i16x8(inside, inside), 0);
}

// Pass 1 for row y.
template <bool kDisplaced>
void PositionsOfRow(const LightingFrame& f, int y, v128_t* heights, uint32_t* address,
                    int8_t* mask) {
  const v128_t step = wasm_i16x8_splat(kBlock);
  const CColor* bump = f.bump + y * kEffectWidth;
  const v128_t lightRed =
      wasm_i32x4_splat(static_cast<int32_t>(reinterpret_cast<uintptr_t>(&f.light[0].r)));
  v128_t lx = wasm_i16x8_add(wasm_i16x8_splat(static_cast<int16_t>(f.offX)),
                             wasm_i16x8_const(0, 1, 2, 3, 4, 5, 6, 7));
  v128_t ly = wasm_i16x8_splat(static_cast<int16_t>(y + f.offY));
  // Counted in blocks, so that one induction variable addresses all four arrays.
  int block = 0;
  for (; block < kBlocks - 1; ++block) {
    int x = block * kBlock;
    Positions<kDisplaced, false>(bump + x, lx, ly, lightRed, heights + block, address + x,
                                 mask + x);
    lx = wasm_i16x8_add(lx, step);
  }
  int x = block * kBlock;
  Positions<kDisplaced, true>(bump + x, lx, ly, lightRed, heights + block, address + x, mask + x);
}

// The light's red bytes at address[0 .. 7] in bytes 0 .. 7 of a vector, the others zero.
v128_t Brightness(const uint32_t* address) {
  v128_t bright = wasm_i64x2_const(0, 0);
  bright = wasm_v128_load8_lane(reinterpret_cast<const void*>(address[0]), bright, 0);
  bright = wasm_v128_load8_lane(reinterpret_cast<const void*>(address[1]), bright, 1);
  bright = wasm_v128_load8_lane(reinterpret_cast<const void*>(address[2]), bright, 2);
  bright = wasm_v128_load8_lane(reinterpret_cast<const void*>(address[3]), bright, 3);
  bright = wasm_v128_load8_lane(reinterpret_cast<const void*>(address[4]), bright, 4);
  bright = wasm_v128_load8_lane(reinterpret_cast<const void*>(address[5]), bright, 5);
  bright = wasm_v128_load8_lane(reinterpret_cast<const void*>(address[6]), bright, 6);
  bright = wasm_v128_load8_lane(reinterpret_cast<const void*>(address[7]), bright, 7);
  return bright;
}

// floor(n / 255) for n <= 65534 is (n + (n >> 8) + 1) >> 8; the rounding average adds the one
// and halves in 17 bits, so nothing overflows.
v128_t DividedBy255(v128_t n) {
  return wasm_u16x8_shr(wasm_u16x8_avgr(n, wasm_u16x8_shr(n, 8)), 7);
}

// Two pixels, widened to 16 bits, scaled by `factors`: their brightness in the lanes of blue, green
// and red and 255 in alpha's, which keeps alpha. Each product c L is at most 255 x 255.
v128_t ScaleTwo(v128_t widened, v128_t factors) {
  return DividedBy255(wasm_i16x8_mul(widened, factors));
}

// The constant vectors of pass 2. The browser builds a constant vector in three or four
// instructions where it is used, and leaves those of a branch inside the loop; these are made once
// per frame, through Opaque, which hides their values from the compiler, so that the module holds
// them in locals and the browser in registers.
struct ScaleConstants {
  v128_t alpha;        // the alpha byte of each pixel
  v128_t alphaFactor;  // 255 in byte 15
  v128_t factors[4];   // the swizzles of 16-bit factors for pixels 0 and 1, 2 and 3, ...
};

// `value`, through memory that the compiler may not reason about.
v128_t Opaque(v128_t value) {
  volatile v128_t held = value;
  return held;
}

ScaleConstants MakeScaleConstants() {
  return {Opaque(wasm_i32x4_splat(static_cast<int32_t>(0xFF000000))),
          Opaque(wasm_i8x16_const(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1)),
          {Opaque(wasm_i8x16_const(0, -128, 0, -128, 0, -128, 15, -128, 1, -128, 1, -128, 1, -128,
                                   15, -128)),
           Opaque(wasm_i8x16_const(2, -128, 2, -128, 2, -128, 15, -128, 3, -128, 3, -128, 3, -128,
                                   15, -128)),
           Opaque(wasm_i8x16_const(4, -128, 4, -128, 4, -128, 15, -128, 5, -128, 5, -128, 5, -128,
                                   15, -128)),
           Opaque(wasm_i8x16_const(6, -128, 6, -128, 6, -128, 15, -128, 7, -128, 7, -128, 7, -128,
                                   15, -128))}};
}

// Pass 2's scaling of a block whose masked brightness is in bytes 0 .. 7 of `bright`, the others
// zero. Zero bytes of a factor swizzle are those with the top bit set, which the browser's byte
// shuffle gives as they are.
void Scale(const CColor* background, v128_t bright, const ScaleConstants& c, CColor* out) {
  v128_t first = Load(background);
  v128_t second = Load(background + 4);
  // Where the light image is black or out of reach, which is much of the demo's screen, only
  // alpha remains.
  if (wasm_i64x2_extract_lane(bright, 0) == 0) {
    wasm_v128_store(out, wasm_v128_and(first, c.alpha));
    wasm_v128_store(out + 4, wasm_v128_and(second, c.alpha));
    return;
  }
  // Byte 15, zero until now, becomes alpha's factor.
  bright = wasm_v128_or(bright, c.alphaFactor);
  wasm_v128_store(
      out,
      wasm_u8x16_narrow_i16x8(
          ScaleTwo(wasm_u16x8_extend_low_u8x16(first), wasm_i8x16_swizzle(bright, c.factors[0])),
          ScaleTwo(wasm_u16x8_extend_high_u8x16(first), wasm_i8x16_swizzle(bright, c.factors[1]))));
  wasm_v128_store(out + 4,
                  wasm_u8x16_narrow_i16x8(ScaleTwo(wasm_u16x8_extend_low_u8x16(second),
                                                   wasm_i8x16_swizzle(bright, c.factors[2])),
                                          ScaleTwo(wasm_u16x8_extend_high_u8x16(second),
                                                   wasm_i8x16_swizzle(bright, c.factors[3]))));
}

}  // namespace

void RenderLightingWasmSimd(const LightingFrame& f) {
  static_assert(kEffectWidth % kBlock == 0, "rows split into whole blocks");
  alignas(16) uint32_t address[kEffectWidth];
  alignas(16) int8_t mask[kEffectWidth];
  // One more than the blocks: the last block's right neighbours, read and then cleared.
  v128_t heights[kBlocks + 1];
  for (int block = 0; block < kBlocks; ++block) {
    heights[block] = Reds(f.bump + block * kBlock);
  }
  heights[kBlocks] = wasm_i64x2_const(0, 0);
  const ScaleConstants constants = MakeScaleConstants();
  for (int y = 0; y < kEffectHeight; ++y) {
    if (y < kEffectHeight - 1) {
      PositionsOfRow<true>(f, y, heights, address, mask);
    } else {
      PositionsOfRow<false>(f, y, heights, address, mask);
    }
    const CColor* background = f.background + y * kEffectWidth;
    CColor* out = f.frame + y * f.pitch;
    for (int x = 0; x < kEffectWidth; x += kBlock) {
      v128_t inside = wasm_v128_load64_zero(mask + x);
      v128_t bright = inside;  // zero where no pixel sees the light
      if (wasm_i64x2_extract_lane(inside, 0) != 0) {
        bright = wasm_v128_and(Brightness(address + x), inside);
      }
      Scale(background + x, bright, constants, out + x);
    }
  }
}
