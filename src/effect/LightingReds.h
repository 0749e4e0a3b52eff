// The light's red bytes read at the indices of the vector kernels' first pass.
#pragma once

// Pass 2 of the vector kernels: plain loads of the light's red at the indices that pass 1 found.
// Each kernel is built for its own instruction set, so the function has internal linkage: every
// kernel gets a copy compiled for its instructions, and the linker cannot hand one kernel's copy,
// built with instructions a processor may lack, to another.

#include <cstdint>
#include <cstring>

#include "../tesk/common/CColor.h"

// The light's red at index[0 .. 3] into brightness[0 .. 3]. The indices are read in pairs
// (little-endian, as x86 is) and the four bytes stored as one word: this pass is bound by the
// number of instructions, and each load saved counts.
static inline void PutReds(const CColor* light, const uint32_t* index, uint8_t* brightness) {
  uint64_t first, second;
  std::memcpy(&first, index, sizeof first);
  std::memcpy(&second, index + 2, sizeof second);
  uint32_t reds = uint32_t{light[static_cast<uint32_t>(first)].r} |
                  uint32_t{light[first >> 32].r} << 8 |
                  uint32_t{light[static_cast<uint32_t>(second)].r} << 16 |
                  uint32_t{light[second >> 32].r} << 24;
  std::memcpy(brightness, &reds, sizeof reds);
}
