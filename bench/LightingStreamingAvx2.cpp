// The streaming pass with AVX2, built with AVX2 options.
#include <immintrin.h>

#include "LightingStreaming.h"

namespace {

// The load is unaligned because a stretch can start at any column and the light pointer is shifted
// by offX.
__m256i Load(const uint32_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

}  // namespace

void StreamingAvx2(const LightingFrame& f) {
  Stream(
      f,
      [](uint32_t* out, const uint32_t* a, const uint32_t* b, int from, int to) {
        int x = from;
        for (; x + 8 <= to; x += 8) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                              _mm256_xor_si256(Load(a + x), Load(b + x)));
        }
        // The up to seven words left over go singly, so nothing at or past `to` is written.
        for (; x < to; ++x) {
          out[x] = a[x] ^ b[x];
        }
      },
      [](uint32_t* out, const uint32_t* a, const uint32_t* b, const uint32_t* c, int from, int to) {
        int x = from;
        for (; x + 8 <= to; x += 8) {
          _mm256_storeu_si256(
              reinterpret_cast<__m256i*>(out + x),
              _mm256_xor_si256(_mm256_xor_si256(Load(a + x), Load(b + x)), Load(c + x)));
        }
        // With offX 100 this stretch is columns 0 to 540: 67 steps reach 536 and four words
        // remain.
        for (; x < to; ++x) {
          out[x] = a[x] ^ b[x] ^ c[x];
        }
      });
  // Clears the upper register halves, so that SSE code running afterwards pays no transition
  // penalty.
  _mm256_zeroupper();
}
