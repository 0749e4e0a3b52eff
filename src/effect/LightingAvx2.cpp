// The effect sixteen pixels at a time with AVX2. Each row goes in three passes:
//  1. vector: the light positions in 16-bit lanes, turned into indices of the light image and a
//     byte mask of the pixels whose light lies inside it;
//  2. scalar: the red byte of the light at each index;
//  3. vector: the masked brightness scales the background.
// Plain loads in pass 2 cost less than the processor's gather instruction, and blocks whose light
// lies wholly outside the image or is wholly black skip passes 2 and 3. Built with -mavx2 and
// only called on processors that have it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "Lighting.h"
#include "LightingKernels.h"
#include "LightingReds.h"

namespace {

const int kBlock = 16;
const int kBlocks = kEffectWidth / kBlock;

__m256i Load(const void* at) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

// The red bytes of the sixteen pixels from `p`, one per 16-bit lane, in the lane order
// [p0-3 p8-11 | p4-7 p12-15] that the 256-bit shuffles give.
__m256i Reds(const CColor* p) {
  const __m256i first =
      _mm256_setr_epi8(2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 6, -1,
                       10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i second =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, 2, -1, 6, -1, 10, -1, 14, -1);
  return _mm256_or_si256(_mm256_shuffle_epi8(Load(p), first),
                         _mm256_shuffle_epi8(Load(p + 8), second));
}

// Pass 1 for the block of sixteen pixels whose light positions without displacement are lx and
// ly, and whose bump pixels start at `bump` (read only if kDisplaced): index[0 .. 15] gets the
// light image's index of each pixel (where the light lies outside, some index inside the image,
// read and then masked) and mask[0 .. 31] the packed byte mask. `flat` clears the displacement
// of the lanes it marks.
template <bool kDisplaced>
void Positions(const CColor* bump, __m256i lx, __m256i ly, __m256i flat, __m256i* heights,
               uint32_t* index, int8_t* mask) {
  if (kDisplaced) {
    // The heights of this row were the row below of the previous one.
    __m256i h = _mm256_load_si256(heights);
    __m256i below = Reds(bump + kEffectWidth);
    _mm256_store_si256(heights, below);
    __m256i dx = _mm256_andnot_si256(flat, _mm256_sub_epi16(h, Reds(bump + 1)));
    __m256i dy = _mm256_andnot_si256(flat, _mm256_sub_epi16(h, below));
    lx = _mm256_add_epi16(lx, _mm256_add_epi16(dx, dx));
    ly = _mm256_add_epi16(ly, _mm256_add_epi16(dy, dy));
  }
  // Unsigned: a negative position is a huge one. A position clamped to the image is an index
  // that is safe to read, and it is the position itself only inside.
  __m256i clampedX = _mm256_min_epu16(lx, _mm256_set1_epi16(kEffectWidth - 1));
  __m256i clampedY = _mm256_min_epu16(ly, _mm256_set1_epi16(kEffectHeight - 1));
  __m256i inside =
      _mm256_and_si256(_mm256_cmpeq_epi16(clampedX, lx), _mm256_cmpeq_epi16(clampedY, ly));
  // x + 640 y in 32 bits; the interleaving puts the pixels back in column order.
  const __m256i rowLength = _mm256_set1_epi32(kEffectWidth << 16 | 1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                     _mm256_madd_epi16(_mm256_unpacklo_epi16(clampedX, clampedY), rowLength));
  _mm256_store_si256(reinterpret_cast<__m256i*>(index + 8),
                     _mm256_madd_epi16(_mm256_unpackhi_epi16(clampedX, clampedY), rowLength));
  // Per 128-bit lane the masks of its eight pixels, then eight bytes that keep the constants
  // of the brightness layout.
  _mm256_store_si256(reinterpret_cast<__m256i*>(mask),
                     _mm256_packs_epi16(inside, _mm256_set1_epi16(-1)));
}

// Pass 1 for row y.
template <bool kDisplaced>
void PositionsOfRow(const LightingFrame& f, int y, __m256i* heights, uint32_t* index,
                    int8_t* mask) {
  // Columns of the lanes in the order of Reds.
  const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
  // Column 639, the last lane of the last block.
  const __m256i lastColumn = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
  const __m256i step = _mm256_set1_epi16(kBlock);
  const CColor* bump = f.bump + y * kEffectWidth;
  __m256i lx = _mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(f.offX)), lanes);
  __m256i ly = _mm256_set1_epi16(static_cast<short>(y + f.offY));
  // Counted in blocks, so that one induction variable addresses all four arrays.
  int block = 0;
  for (; block < kBlocks - 1; ++block) {
    int x = block * kBlock;
    Positions<kDisplaced>(bump + x, lx, ly, _mm256_setzero_si256(), heights + block, index + x,
                          mask + 2 * x);
    lx = _mm256_add_epi16(lx, step);
  }
  int x = block * kBlock;
  Positions<kDisplaced>(bump + x, lx, ly, lastColumn, heights + block, index + x, mask + 2 * x);
}

// Pass 2 for a block: the light's red of its pixels p0-3 p8-11 in bytes 0 .. 7 of brightness
// and of p4-7 p12-15 in bytes 16 .. 23, written out so that no table of positions is read.
void Brightness(const CColor* light, const uint32_t* index, uint8_t* brightness) {
  PutReds(light, index, brightness);
  PutReds(light, index + 8, brightness + 4);
  PutReds(light, index + 4, brightness + 16);
  PutReds(light, index + 12, brightness + 20);
}

// The brightness layout of a block, 32 bytes: per 128-bit lane eight brightness bytes, then the
// constants 1 and 255 that the factor shuffles read, then zeros.
const int kBrightnessBytes = 32;
// The masks and the brightness bytes of block x / 16 start at byte 2 x of their rows.
static_assert(kBrightnessBytes == 2 * kBlock, "32 mask and brightness bytes a block");
const int kOne = 8;
const int kFull = 9;
void PutConstants(uint8_t* brightness) {
  std::memset(brightness, 0, kBrightnessBytes);
  for (int lane = 0; lane < kBrightnessBytes; lane += 16) {
    brightness[lane + kOne] = 1;
    brightness[lane + kFull] = 255;
  }
}

// A shuffle that makes the 16-bit factors 256 L + 1 of blue, green and red and 256 x 255 + 1
// of alpha for the pixels whose brightness bytes are a and b, in both lanes.
__m256i Factors(char a, char b) {
  const char one = kOne, full = kFull;
  return _mm256_setr_epi8(one, a, one, a, one, a, one, full, one, b, one, b, one, b, one, full, one,
                          a, one, a, one, a, one, full, one, b, one, b, one, b, one, full);
}

// floor(c L / 255) for c, L in 0 .. 255 is floor(257 c (256 L + 1) / 2^24): 257 c comes from
// pairing each background byte with itself, and alpha's factor, L = 255, keeps alpha. The high
// half of the 16 x 16-bit product is floor(... / 2^16); its high byte is the result.
__m256i Scaled(__m256i doubled, __m256i brightness, __m256i factors) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(doubled, _mm256_shuffle_epi8(brightness, factors)),
                           8);
}

// Pass 3 for a block.
void Scale(const CColor* background, const uint8_t* brightness, const int8_t* mask, CColor* out) {
  __m256i bright = _mm256_and_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(brightness)),
                                    _mm256_load_si256(reinterpret_cast<const __m256i*>(mask)));
  __m256i first = Load(background);
  __m256i second = Load(background + 8);
  // Where the light image is black or out of reach, which is much of the demo's screen, only
  // alpha remains.
  if (_mm256_testz_si256(bright, _mm256_setr_epi64x(-1, 0, -1, 0))) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_and_si256(first, alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_and_si256(second, alpha));
    return;
  }
  __m256i firstOut =
      _mm256_packus_epi16(Scaled(_mm256_unpacklo_epi8(first, first), bright, Factors(0, 1)),
                          Scaled(_mm256_unpackhi_epi8(first, first), bright, Factors(2, 3)));
  __m256i secondOut =
      _mm256_packus_epi16(Scaled(_mm256_unpacklo_epi8(second, second), bright, Factors(4, 5)),
                          Scaled(_mm256_unpackhi_epi8(second, second), bright, Factors(6, 7)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), firstOut);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), secondOut);
}

// Whether any pixel of a block sees the light image: the mask bytes of both lanes.
bool AnyInside(const int8_t* mask) {
  uint64_t low, high;
  std::memcpy(&low, mask, sizeof low);
  std::memcpy(&high, mask + 16, sizeof high);
  return (low | high) != 0;
}

}  // namespace

void RenderLightingAvx2(const LightingFrame& f) {
  static_assert(kEffectWidth % kBlock == 0, "rows split into whole blocks");
  alignas(32) uint32_t index[kEffectWidth];
  alignas(32) int8_t mask[2 * kEffectWidth];
  alignas(32) uint8_t brightness[2 * kEffectWidth];
  __m256i heights[kBlocks];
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
