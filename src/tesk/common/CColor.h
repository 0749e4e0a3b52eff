// One ARGB8888 pixel.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// One pixel. The fields are declared blue first so that the four bytes in memory, read as a
// little-endian 32-bit value, are ARGB8888: the layout of SDL_PIXELFORMAT_ARGB8888.
struct CColor {
  uint8_t b;
  uint8_t g;
  uint8_t r;
  uint8_t a;

  // Opaque black, so that every element of a fresh CColor array is 0xFF000000.
  CColor() : b(0), g(0), r(0), a(255) {}

  // From red, green, blue and alpha; of a wider argument only the low 8 bits count.
  CColor(int red, int green, int blue, int alpha = 255)
      : b(static_cast<uint8_t>(blue)),
        g(static_cast<uint8_t>(green)),
        r(static_cast<uint8_t>(red)),
        a(static_cast<uint8_t>(alpha)) {}

  // From a packed ARGB8888 value, stored unchanged.
  explicit CColor(uint32_t argb) { std::memcpy(this, &argb, sizeof argb); }

  // The packed ARGB8888 value.
  uint32_t Value() const {
    uint32_t argb;
    std::memcpy(&argb, this, sizeof argb);
    return argb;
  }

  bool operator==(CColor other) const { return Value() == other.Value(); }
  bool operator!=(CColor other) const { return Value() != other.Value(); }
};

static_assert(sizeof(CColor) == 4, "CColor must be exactly one 32-bit pixel");
static_assert(std::is_trivially_copyable<CColor>::value, "CColor travels in a register");
