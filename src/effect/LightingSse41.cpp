// The effect eight pixels at a time with SSE4.1, in the three passes of the AVX2 kernel and with
// its arithmetic, in 128-bit vectors: a processor that splits each 256-bit operation in two runs
// this one about as fast, and without the AVX2 kernel's cost of crossing lanes. Each row goes in
//  1. vector: the light positions in 16-bit lanes, turned into indices of the light image and a
//     byte mask of the pixels whose light lies inside it;
//  2. scalar: the red byte of the light at each index;
//  3. vector: the masked brightness scales the background.
// Built with -msse4.1 and only called on processors that have it.
#include <smmintrin.h>

#include <cstdint>
#include <cstring>

#include "Lighting.h"
#include "LightingKernels.h"
#include "LightingReds.h"

namespace {

const int kBlock = 8;
const int kBlocks = kEffectWidth / kBlock;

__m128i Load(const void* at) {
  return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

// The red bytes of the eight pixels from `p`, one per 16-bit lane, in column order.
__m128i Reds(const CColor* p) {
  const __m128i first = _mm_setr_epi8(2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i second =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 6, -1, 10, -1, 14, -1);
  return _mm_or_si128(_mm_shuffle_epi8(Load(p), first), _mm_shuffle_epi8(Load(p + 4), second));
}

// Pass 1 for the block of eight pixels whose light positions without displacement are lx and ly,
// and whose bump pixels start at `bump` (read only if kDisplaced): index[0 .. 7] gets the light
// image's index of each pixel (where the light lies outside, some index inside the image, read
// and then masked) and mask[0 .. 15] the byte mask of the eight pixels, then eight bytes that
// keep the constants of the brightness layout. `flat` clears the displacement of the lanes it
// marks.
template <bool kDisplaced>
void Positions(const CColor* bump, __m128i lx, __m128i ly, __m128i flat, __m128i* heights,
               uint32_t* index, int8_t* mask) {
  if (kDisplaced) {
    // The heights of this row were the row below of the previous one.
    __m128i h = _mm_load_si128(heights);
    __m128i below = Reds(bump + kEffectWidth);
    _mm_store_si128(heights, below);
    __m128i dx = _mm_andnot_si128(flat, _mm_sub_epi16(h, Reds(bump + 1)));
    __m128i dy = _mm_andnot_si128(flat, _mm_sub_epi16(h, below));
    lx = _mm_add_epi16(lx, _mm_add_epi16(dx, dx));
    ly = _mm_add_epi16(ly, _mm_add_epi16(dy, dy));
  }
  // Unsigned: a negative position is a huge one. A position clamped to the image is an index
  // that is safe to read, and it is the position itself only inside.
  __m128i clampedX = _mm_min_epu16(lx, _mm_set1_epi16(kEffectWidth - 1));
  __m128i clampedY = _mm_min_epu16(ly, _mm_set1_epi16(kEffectHeight - 1));
  __m128i inside = _mm_and_si128(_mm_cmpeq_epi16(clampedX, lx), _mm_cmpeq_epi16(clampedY, ly));
  // x + 640 y in 32 bits.
  const __m128i rowLength = _mm_set1_epi32(kEffectWidth << 16 | 1);
  _mm_store_si128(reinterpret_cast<__m128i*>(index),
                  _mm_madd_epi16(_mm_unpacklo_epi16(clampedX, clampedY), rowLength));
  _mm_store_si128(reinterpret_cast<__m128i*>(index + 4),
                  _mm_madd_epi16(_mm_unpackhi_epi16(clampedX, clampedY), rowLength));
  _mm_store_si128(reinterpret_cast<__m128i*>(mask), _mm_packs_epi16(inside, _mm_set1_epi16(-1)));
}

// Pass 1 for row y.
template <bool kDisplaced>
void PositionsOfRow(const LightingFrame& f, int y, __m128i* heights, uint32_t* index,
                    int8_t* mask) {
  const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  // Column 639, the last lane of the last block.
  const __m128i lastColumn = _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1);
  const __m128i step = _mm_set1_epi16(kBlock);
  const CColor* bump = f.bump + y * kEffectWidth;
  __m128i lx = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(f.offX)), lanes);
  __m128i ly = _mm_set1_epi16(static_cast<short>(y + f.offY));
  // Counted in blocks, so that one induction variable addresses all four arrays.
  int block = 0;
  for (; block < kBlocks - 1; ++block) {
    int x = block * kBlock;
    Positions<kDisplaced>(bump + x, lx, ly, _mm_setzero_si128(), heights + block, index + x,
                          mask + 2 * x);
    lx = _mm_add_epi16(lx, step);
  }
  int x = block * kBlock;
  Positions<kDisplaced>(bump + x, lx, ly, lastColumn, heights + block, index + x, mask + 2 * x);
}

// Pass 2 for a block: the light's red of its pixels in bytes 0 .. 7 of brightness.
void Brightness(const CColor* light, const uint32_t* index, uint8_t* brightness) {
  PutReds(light, index, brightness);
  PutReds(light, index + 4, brightness + 4);
}

// The brightness layout of a block, 16 bytes: eight brightness bytes, then the constants 1 and
// 255 that the factor shuffles read, then zeros.
const int kBrightnessBytes = 16;
// The masks and the brightness bytes of block x / 8 start at byte 2 x of their rows.
static_assert(kBrightnessBytes == 2 * kBlock, "16 mask and brightness bytes a block");
const int kOne = 8;
const int kFull = 9;
void PutConstants(uint8_t* brightness) {
  std::memset(brightness, 0, kBrightnessBytes);
  brightness[kOne] = 1;
  brightness[kFull] = 255;
}

// A shuffle that makes the 16-bit factors 256 L + 1 of blue, green and red and 256 x 255 + 1
// of alpha for the pixels whose brightness bytes are a and b.
__m128i Factors(char a, char b) {
  const char one = kOne, full = kFull;
  return _mm_setr_epi8(one, a, one, a, one, a, one, full, one, b, one, b, one, b, one, full);
}

// floor(c L / 255) for c, L in 0 .. 255 is floor(257 c (256 L + 1) / 2^24): 257 c comes from
// pairing each background byte with itself, and alpha's factor, L = 255, keeps alpha. The high
// half of the 16 x 16-bit product is floor(... / 2^16); its high byte is the result.
__m128i Scaled(__m128i doubled, __m128i brightness, __m128i factors) {
  return _mm_srli_epi16(_mm_mulhi_epu16(doubled, _mm_shuffle_epi8(brightness, factors)), 8);
}

// Pass 3 for a block.
void Scale(const CColor* background, const uint8_t* brightness, const int8_t* mask, CColor* out) {
  __m128i bright = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(brightness)),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
  __m128i first = Load(background);
  __m128i second = Load(background + 4);
  // Where the light image is black or out of reach, which is much of the demo's screen, only
  // alpha remains.
  if (_mm_testz_si128(bright, _mm_setr_epi32(-1, -1, 0, 0))) {
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(first, alpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_and_si128(second, alpha));
    return;
  }
  __m128i firstOut =
      _mm_packus_epi16(Scaled(_mm_unpacklo_epi8(first, first), bright, Factors(0, 1)),
                       Scaled(_mm_unpackhi_epi8(first, first), bright, Factors(2, 3)));
  __m128i secondOut =
      _mm_packus_epi16(Scaled(_mm_unpacklo_epi8(second, second), bright, Factors(4, 5)),
                       Scaled(_mm_unpackhi_epi8(second, second), bright, Factors(6, 7)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), firstOut);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), secondOut);
}

// Whether any pixel of a block sees the light image.
bool AnyInside(const int8_t* mask) {
  uint64_t bytes;
  std::memcpy(&bytes, mask, sizeof bytes);
  return bytes != 0;
}

}  // namespace

void RenderLightingSse41(const LightingFrame& f) {
  static_assert(kEffectWidth % kBlock == 0, "rows split into whole blocks");
  alignas(16) uint32_t index[kEffectWidth];
  alignas(16) int8_t mask[2 * kEffectWidth];
  alignas(16) uint8_t brightness[2 * kEffectWidth];
  __m128i heights[kBlocks];
  for (int block = 0; block < kBlocks; ++block) {
    PutConstants(brightness + 2 * block * kBlock);
    heights[block] = Reds(f.bump + block * kBlock);
  }
  // A local copy: the byte stores of pass 2 could alias `f`, which would be read again per block.
  const CColor* light = f.light;
  for (int y = 0; y < kEffectHeight; ++y) {
    if (y < kEffectHeight - 1) {
      PositionsOfRow<true>(f, y, heights, index, mask);
    } else {
      PositionsOfRow<false>(f, y, heights, index, mask);
    }
    for (int x = 0; x < kEffectWidth; x += kBlock) {
      if (AnyInside(mask + 2 * x)) {
        Brightness(light, index + x, brightness + 2 * x);
      }
    }
    const CColor* background = f.background + y * kEffectWidth;
    CColor* out = f.frame + y * f.pitch;
    for (int x = 0; x < kEffectWidth; x += kBlock) {
      Scale(background + x, brightness + 2 * x, mask + 2 * x, out + x);
    }
  }
}
