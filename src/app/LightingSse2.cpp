// The effect four pixels at a time with SSE2. Per pixel it does what the plain loop does, in the
// same integer arithmetic: the slope from the bump image's red, the bounds test, one read of the
// light image (scalar: SSE2 has no gather) and the scaling of blue, green and red by
// brightness / 255, rounded down, with alpha multiplied by 255 / 255 and so kept.
#include <emmintrin.h>

#include "Lighting.h"
#include "LightingKernels.h"

namespace {

// floor(n / 255) for n <= 65025, in each 16-bit lane: (n * 0x8081) >> 23.
__m128i DivideBy255(__m128i n) {
  return _mm_srli_epi16(_mm_mulhi_epu16(n, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Scales four background pixels by their brightness, one 32-bit lane each.
__m128i Scale(__m128i background, __m128i brightness) {
  const __m128i zero = _mm_setzero_si128();
  // Per pixel the 16-bit factors L, L, L, 255 line up with blue, green, red, alpha.
  __m128i pair = _mm_or_si128(brightness, _mm_slli_epi32(brightness, 16));
  __m128i withAlpha = _mm_or_si128(brightness, _mm_set1_epi32(0x00FF0000));
  __m128i low =
      _mm_mullo_epi16(_mm_unpacklo_epi8(background, zero), _mm_unpacklo_epi32(pair, withAlpha));
  __m128i high =
      _mm_mullo_epi16(_mm_unpackhi_epi8(background, zero), _mm_unpackhi_epi32(pair, withAlpha));
  return _mm_packus_epi16(DivideBy255(low), DivideBy255(high));
}

__m128i Red(__m128i pixels) {
  return _mm_and_si128(_mm_srli_epi32(pixels, 16), _mm_set1_epi32(0xFF));
}

// Four pixels from column x of row y; `displaced` false gives dx = dy = 0.
void Block(const LightingFrame& f, int x, int y, bool displaced, __m128i lastColumn) {
  int at = y * kEffectWidth + x;
  __m128i dx = _mm_setzero_si128(), dy = _mm_setzero_si128();
  if (displaced) {
    const __m128i* bump = reinterpret_cast<const __m128i*>(f.bump + at);
    __m128i h = Red(_mm_loadu_si128(bump));
    __m128i right = Red(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f.bump + at + 1)));
    __m128i down =
        Red(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f.bump + at + kEffectWidth)));
    dx = _mm_andnot_si128(lastColumn, _mm_slli_epi32(_mm_sub_epi32(h, right), 1));
    dy = _mm_andnot_si128(lastColumn, _mm_slli_epi32(_mm_sub_epi32(h, down), 1));
  }
  __m128i lx =
      _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(x + f.offX), _mm_setr_epi32(0, 1, 2, 3)), dx);
  __m128i ly = _mm_add_epi32(_mm_set1_epi32(y + f.offY), dy);
  __m128i inside = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(lx, _mm_set1_epi32(-1)),
                                               _mm_cmplt_epi32(lx, _mm_set1_epi32(kEffectWidth))),
                                 _mm_and_si128(_mm_cmpgt_epi32(ly, _mm_set1_epi32(-1)),
                                               _mm_cmplt_epi32(ly, _mm_set1_epi32(kEffectHeight))));
  // 640 y = 512 y + 128 y; lanes outside read element 0 and are masked off afterwards.
  __m128i index = _mm_and_si128(
      inside, _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(ly, 9), _mm_slli_epi32(ly, 7)), lx));
  alignas(16) int lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), index);
  __m128i light = _mm_setr_epi32(f.light[lanes[0]].r, f.light[lanes[1]].r, f.light[lanes[2]].r,
                                 f.light[lanes[3]].r);
  __m128i background = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.background + at));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(f.frame + y * f.pitch + x),
                   Scale(background, _mm_and_si128(light, inside)));
}

}  // namespace

void RenderLightingSse2(const LightingFrame& f) {
  const __m128i none = _mm_setzero_si128();
  const __m128i last = _mm_setr_epi32(0, 0, 0, -1);  // column 639 in the last block of a row
  for (int y = 0; y < kEffectHeight; ++y) {
    bool displaced = y < kEffectHeight - 1;
    for (int x = 0; x < kEffectWidth; x += 4) {
      Block(f, x, y, displaced, x + 4 == kEffectWidth ? last : none);
    }
  }
}
