// The effect eight pixels at a time with AVX2: the SSE2 kernel's arithmetic in twice the width,
// and the light image read with one masked gather per eight pixels. Each row goes in three passes
// (light positions, gathers, scaling): the gathers run as microcode, and kept apart from the other
// work they overlap better with it than when interleaved pixel block by pixel block. Built with
// -mavx2 and only called on processors that have it.
#include <immintrin.h>

#include "Lighting.h"
#include "LightingKernels.h"

namespace {

__m256i DivideBy255(__m256i n) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(n, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Scales eight background pixels by the red of eight light pixels. Per pixel the 16-bit factors
// L, L, L, 255 line up with blue, green, red, alpha; they come straight from the light pixel's
// red byte.
__m256i Scale(__m256i background, __m256i light) {
  const __m256i zero = _mm256_setzero_si256();
  // Within each 128-bit half, pixels 0 and 1 go low, 2 and 3 high; their red bytes are 2, 6,
  // 10 and 14.
  const __m256i lowFactors =
      _mm256_setr_epi8(2, -1, 2, -1, 2, -1, -1, -1, 6, -1, 6, -1, 6, -1, -1, -1, 2, -1, 2, -1, 2,
                       -1, -1, -1, 6, -1, 6, -1, 6, -1, -1, -1);
  const __m256i highFactors =
      _mm256_setr_epi8(10, -1, 10, -1, 10, -1, -1, -1, 14, -1, 14, -1, 14, -1, -1, -1, 10, -1, 10,
                       -1, 10, -1, -1, -1, 14, -1, 14, -1, 14, -1, -1, -1);
  const __m256i alpha = _mm256_set1_epi64x(0x00FF000000000000);
  __m256i low = _mm256_mullo_epi16(_mm256_unpacklo_epi8(background, zero),
                                   _mm256_or_si256(_mm256_shuffle_epi8(light, lowFactors), alpha));
  __m256i high =
      _mm256_mullo_epi16(_mm256_unpackhi_epi8(background, zero),
                         _mm256_or_si256(_mm256_shuffle_epi8(light, highFactors), alpha));
  return _mm256_packus_epi16(DivideBy255(low), DivideBy255(high));
}

__m256i Red(__m256i pixels) {
  return _mm256_and_si256(_mm256_srli_epi32(pixels, 16), _mm256_set1_epi32(0xFF));
}

__m256i Load(const CColor* pixels) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
}

__m256i* Lanes(int* row, int x) {
  return reinterpret_cast<__m256i*>(row + x);
}

// The light image's index for the eight pixels from column x of row y, and whether each lies
// inside it; `displaced` false gives dx = dy = 0.
void Positions(const LightingFrame& f, int x, int y, bool displaced, __m256i lastColumn, int* index,
               int* inside) {
  int at = y * kEffectWidth + x;
  __m256i dx = _mm256_setzero_si256(), dy = _mm256_setzero_si256();
  if (displaced) {
    __m256i h = Red(Load(f.bump + at));
    dx = _mm256_andnot_si256(lastColumn,
                             _mm256_slli_epi32(_mm256_sub_epi32(h, Red(Load(f.bump + at + 1))), 1));
    dy = _mm256_andnot_si256(
        lastColumn,
        _mm256_slli_epi32(_mm256_sub_epi32(h, Red(Load(f.bump + at + kEffectWidth))), 1));
  }
  __m256i lx = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_set1_epi32(x + f.offX), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
      dx);
  __m256i ly = _mm256_add_epi32(_mm256_set1_epi32(y + f.offY), dy);
  // Unsigned: a negative position is a huge one, so one comparison covers both edges.
  _mm256_store_si256(
      Lanes(inside, x),
      _mm256_and_si256(
          _mm256_cmpeq_epi32(_mm256_min_epu32(lx, _mm256_set1_epi32(kEffectWidth - 1)), lx),
          _mm256_cmpeq_epi32(_mm256_min_epu32(ly, _mm256_set1_epi32(kEffectHeight - 1)), ly)));
  _mm256_store_si256(Lanes(index, x),
                     _mm256_add_epi32(_mm256_mullo_epi32(ly, _mm256_set1_epi32(kEffectWidth)), lx));
}

}  // namespace

void RenderLightingAvx2(const LightingFrame& f) {
  const __m256i none = _mm256_setzero_si256();
  const __m256i last = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, -1);  // column 639
  alignas(32) int index[kEffectWidth];
  alignas(32) int inside[kEffectWidth];
  for (int y = 0; y < kEffectHeight; ++y) {
    bool displaced = y < kEffectHeight - 1;
    for (int x = 0; x < kEffectWidth; x += 8) {
      Positions(f, x, y, displaced, x + 8 == kEffectWidth ? last : none, index, inside);
    }
    // The light's pixels replace their indices; lanes outside the image get 0.
    for (int x = 0; x < kEffectWidth; x += 8) {
      _mm256_store_si256(
          Lanes(index, x),
          _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(f.light),
                                      _mm256_load_si256(Lanes(index, x)),
                                      _mm256_load_si256(Lanes(inside, x)), 4));
    }
    const CColor* background = f.background + y * kEffectWidth;
    CColor* out = f.frame + y * f.pitch;
    for (int x = 0; x < kEffectWidth; x += 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                          Scale(Load(background + x), _mm256_load_si256(Lanes(index, x))));
    }
  }
}
