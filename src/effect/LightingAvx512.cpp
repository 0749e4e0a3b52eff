// The effect sixteen pixels at a time with AVX-512 (F, BW, DQ, VL). Each row goes in two passes:
//  1. the light positions of all forty blocks of the row: x and y in the two 16-bit halves of
//     each pixel's 32-bit lane, one multiply-add to the light image's index, and a lane mask of
//     the pixels whose light lies inside it;
//  2. per block the light's pixels at those indices, by plain loads, and the brightness scaling
//     the background.
// Computing the whole row's positions first keeps the loads of pass 2 free of the address
// arithmetic they would otherwise wait on. Sixteen plain loads cost less than the processor's
// gather instruction: on Zen 5 the frame took a fifth less time with them. Blocks whose light lies
// wholly outside the image skip the loads; every other block is scaled, black light included,
// since a branch on the loaded light resolves only when the loads are done, and each
// misprediction throws away the loads begun after it. Built with AVX-512 options and only called
// on processors that have them.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "Lighting.h"
#include "LightingKernels.h"

namespace {

const int kBlock = 16;
const int kBlocks = kEffectWidth / kBlock;

__m512i Load(const CColor* at) {
  return _mm512_loadu_si512(at);
}

// A shuffle that gives each pixel's 32-bit lane the bytes b0 .. b3 of that pixel, numbered in
// memory order (blue, green, red, alpha); an index with its top bit set gives a 0 byte.
__m512i PerPixel(int b0, int b1, int b2, int b3) {
  const uint32_t bytes = static_cast<uint8_t>(b0) | static_cast<uint8_t>(b1) << 8 |
                         static_cast<uint8_t>(b2) << 16 |
                         static_cast<uint32_t>(static_cast<uint8_t>(b3)) << 24;
  // The shuffle works within 128-bit lanes: the pixels of a lane start at bytes 0, 4, 8 and 12.
  const __m512i pixelStarts = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0);
  return _mm512_add_epi8(_mm512_set1_epi32(static_cast<int>(bytes)), pixelStarts);
}

// A shuffle index for a 0 byte, whose top bit stays set with any pixel's start added.
const int kZero = 0x80;

// The red of each of sixteen pixels of `bump` in both 16-bit halves of its lane.
__m512i Heights(const CColor* bump) {
  return _mm512_shuffle_epi8(Load(bump), PerPixel(2, kZero, 2, kZero));
}

// Twice the slopes of a block's sixteen pixels, x's in the low and y's in the high 16 bits of each
// lane, from the heights of the block, of the next block on its row and of the block below; none
// in the last lane of the row's last block (kLastBlock).
template <bool kLastBlock>
__m512i Slopes(__m512i here, __m512i next, __m512i below) {
  // Each pixel's height against its right neighbour's in the low half and against the one below
  // in the high half: one 16-bit subtraction gives both slopes.
  // (With all lanes masked in: GCC warns of the unmasked form's undefined source.)
  __m512i right = _mm512_maskz_alignr_epi32(0xFFFF, next, here, 1);
  __m512i neighbours = _mm512_mask_blend_epi16(0xAAAAAAAA, right, below);
  __m512i slopes = _mm512_slli_epi16(_mm512_sub_epi16(here, neighbours), 1);
  return kLastBlock ? _mm512_maskz_mov_epi32(0x7FFF, slopes) : slopes;
}

// The slopes of block `block` of a row from the row's heights in `heights`, whose place the
// heights of the row below, at `below`, take: the next row's own, read once.
template <bool kLastBlock>
__m512i SlopesOfBlock(const CColor* below, __m512i* heights, int block) {
  __m512i under = Heights(below + block * kBlock);
  __m512i next = heights[kLastBlock ? block : block + 1];
  __m512i slopes = Slopes<kLastBlock>(heights[block], next, under);
  heights[block] = under;
  return slopes;
}

// The light positions `base` moved by `slopes`, x in the low and y in the high 16 bits of each
// lane, as the light image's indices into `indices`, and the mask of the positions inside the
// image as the result. A lane outside gets index 0, so that a load at every index stays in the
// image.
__mmask16 Indices(__m512i base, __m512i slopes, __m512i* indices) {
  // The halves are added as 16-bit numbers, so that neither carries into the other.
  __m512i at = _mm512_add_epi16(base, slopes);
  // Unsigned, so that a negative x or y is a huge one: a lane is inside where clamping its two
  // halves to the image leaves it as it was.
  const __m512i last = _mm512_set1_epi32((kEffectHeight - 1) << 16 | (kEffectWidth - 1));
  const __m512i rowLength = _mm512_set1_epi32(kEffectWidth << 16 | 1);
  const __mmask16 inside = _mm512_cmpeq_epi32_mask(_mm512_min_epu16(at, last), at);
  _mm512_store_si512(indices, _mm512_maskz_madd_epi16(inside, at, rowLength));
  return inside;
}

// The sixteen pixels of the background scaled by the red of the light pixels, L, byte 2 of each
// lane. floor(c L / 255) for c, L in 0 .. 255 is floor(257 c (256 L + 1) / 2^24):
// 257 c is byte c paired with itself, and alpha's factor, L = 255, keeps alpha. The high half of
// the 16 x 16-bit product is floor(... / 2^16); its high byte is the result. Blue and red are the
// 16-bit halves of one product, green and alpha of another, whose results are already in place.
__m512i Scale(__m512i background, __m512i light) {
  // 256 L + 1 in both halves of each lane, and with alpha's 256 x 255 + 1 in the high one.
  __m512i colour = _mm512_or_si512(_mm512_shuffle_epi8(light, PerPixel(kZero, 2, kZero, 2)),
                                   _mm512_set1_epi32(0x00010001));
  __m512i alpha = _mm512_mask_mov_epi16(colour, 0xAAAAAAAA, _mm512_set1_epi16(-255));
  __m512i blueRed =
      _mm512_mulhi_epu16(_mm512_shuffle_epi8(background, PerPixel(0, 0, 2, 2)), colour);
  __m512i greenAlpha =
      _mm512_mulhi_epu16(_mm512_shuffle_epi8(background, PerPixel(1, 1, 3, 3)), alpha);
  // Blue and red shifted down to their bytes, or'ed with the high bytes of green and alpha.
  const int firstOrSecondMasked = 0xF8;  // a | (b & c), the truth table of operands a, b and c
  return _mm512_ternarylogic_epi32(_mm512_srli_epi16(blueRed, 8), greenAlpha,
                                   _mm512_set1_epi32(static_cast<int>(0xFF00FF00)),
                                   firstOrSecondMasked);
}

// The light image's indices of row y in `indices`, one vector a block, and their masks in
// `inside`.
void IndicesOfRow(const LightingFrame& f, int y, __m512i* heights, __m512i* indices,
                  __mmask16* inside) {
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // x + offX in the low half and y + offY in the high one, as 16-bit numbers.
  __m512i base =
      _mm512_add_epi16(_mm512_set1_epi32(static_cast<int>(static_cast<uint32_t>(y + f.offY) << 16 |
                                                          static_cast<uint16_t>(f.offX))),
                       lanes);
  const __m512i step = _mm512_set1_epi32(kBlock);
  // No slope in the last row.
  if (y == kEffectHeight - 1) {
    for (int block = 0; block < kBlocks; ++block) {
      inside[block] = Indices(base, _mm512_setzero_si512(), indices + block);
      base = _mm512_add_epi16(base, step);
    }
    return;
  }
  const CColor* below = f.bump + (y + 1) * kEffectWidth;
  for (int block = 0; block < kBlocks - 1; ++block) {
    inside[block] = Indices(base, SlopesOfBlock<false>(below, heights, block), indices + block);
    base = _mm512_add_epi16(base, step);
  }
  inside[kBlocks - 1] =
      Indices(base, SlopesOfBlock<true>(below, heights, kBlocks - 1), indices + kBlocks - 1);
}

// The pixel of `light` at the index in the low 32 bits of `pair` (kHigh false) or the high ones.
template <bool kHigh>
int PixelAt(const CColor* light, uint64_t pair) {
  int pixel;
  std::memcpy(&pixel, light + static_cast<uint32_t>(kHigh ? pair >> 32 : pair), sizeof pixel);
  return pixel;
}

// The light's pixels at the sixteen indices of `indices`, 0 in the lanes outside `inside`. The
// indices are read in pairs (little-endian, as x86 is): loads are what this pass does most.
__m512i LightAt(const CColor* light, const __m512i* indices, __mmask16 inside) {
  __m128i quarters[4];
  for (int q = 0; q < 4; ++q) {
    uint64_t first, second;
    std::memcpy(&first, reinterpret_cast<const char*>(indices) + 16 * q, sizeof first);
    std::memcpy(&second, reinterpret_cast<const char*>(indices) + 16 * q + 8, sizeof second);
    __m128i four = _mm_cvtsi32_si128(PixelAt<false>(light, first));
    four = _mm_insert_epi32(four, PixelAt<true>(light, first), 1);
    four = _mm_insert_epi32(four, PixelAt<false>(light, second), 2);
    quarters[q] = _mm_insert_epi32(four, PixelAt<true>(light, second), 3);
  }
  __m512i all = _mm512_castsi128_si512(quarters[0]);
  all = _mm512_inserti32x4(all, quarters[1], 1);
  all = _mm512_inserti32x4(all, quarters[2], 2);
  all = _mm512_inserti32x4(all, quarters[3], 3);
  return _mm512_maskz_mov_epi32(inside, all);
}

// Pass 2 for the row at `background` and `out`.
void ShadeRow(const CColor* light, const __m512i* indices, const __mmask16* inside,
              const CColor* background, CColor* out) {
  for (int block = 0; block < kBlocks; ++block) {
    const int x = block * kBlock;
    __m512i colour = Load(background + x);
    __m512i lit = _mm512_setzero_si512();
    if (inside[block] != 0) {
      lit = LightAt(light, indices + block, inside[block]);
    }
    _mm512_storeu_si512(out + x, Scale(colour, lit));
  }
}

}  // namespace

void RenderLightingAvx512(const LightingFrame& f) {
  static_assert(kEffectWidth % kBlock == 0, "rows split into whole blocks");
  __m512i heights[kBlocks];
  for (int block = 0; block < kBlocks; ++block) {
    heights[block] = Heights(f.bump + block * kBlock);
  }
  __m512i indices[kBlocks];
  __mmask16 inside[kBlocks];
  // Local copies: the stores of the frame could alias `f`, which would be read again per block.
  const CColor* const light = f.light;
  const CColor* background = f.background;
  CColor* out = f.frame;
  const int pitch = f.pitch;
  for (int y = 0; y < kEffectHeight; ++y) {
    IndicesOfRow(f, y, heights, indices, inside);
    ShadeRow(light, indices, inside, background, out);
    background += kEffectWidth;
    out += pitch;
  }
  // The upper halves cleared here rather than left to the compiler, which may drop its own
  // clearing where it turns a last call into a jump; an SSE kernel run after would pay for them.
  _mm256_zeroupper();
}
