/*
 * Checks that a color packs alpha, red, green and blue from the top byte down, whether built from
 * channels, by default or from a packed value, comparing both Value() and the raw bytes.
 */
#include "tesk/common/CColor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The cast keeps an alpha of 0x80 or more from being shifted into an int's sign bit.
uint32_t BytesAsLittleEndian(const CColor& color) {
  unsigned char bytes[4];
  std::memcpy(bytes, &color, 4);
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

TEST(CColor, BytesInMemoryAreBlueGreenRedAlpha) {
  CColor color(0x11, 0x22, 0x33, 0x44);
  unsigned char bytes[4];
  std::memcpy(bytes, &color, 4);
  EXPECT_EQ(bytes[0], 0x33);
  EXPECT_EQ(bytes[1], 0x22);
  EXPECT_EQ(bytes[2], 0x11);
  EXPECT_EQ(bytes[3], 0x44);
  EXPECT_EQ(color.Value(), 0x44112233u);
  EXPECT_EQ(BytesAsLittleEndian(color), 0x44112233u);
}

TEST(CColor, DefaultIsOpaqueBlackAlsoInFreshArrays) {
  EXPECT_EQ(CColor().Value(), 0xFF000000u);
  EXPECT_EQ(CColor(0, 0, 0).Value(), 0xFF000000u);
  // Without an initializer, the elements get their value from the default constructor alone.
  CColor* fresh = new CColor[7];
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(BytesAsLittleEndian(fresh[i]), 0xFF000000u) << i;
  }
  delete[] fresh;
}

TEST(CColor, WiderArgumentsKeepTheirLowEightBits) {
  struct Case {
    int r, g, b, a;
    uint32_t expected;
  };
  // Negatives wrap: -1 keeps 0xFF, -256 keeps 0x00, -255 keeps 0x01 and -2 keeps 0xFE, giving
  // 0xFEFF0001.
  const Case cases[] = {
      {0x1AB, 0x2CD, 0x3EF, 0x412, 0x12ABCDEF},
      {256, 257, 511, 255, 0xFF0001FF},
      {-1, -256, -255, -2, 0xFEFF0001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CColor(c.r, c.g, c.b, c.a).Value(), c.expected) << std::hex << c.expected;
  }
}

TEST(CColor, PackedConstructorStoresItsValueUnchanged) {
  for (uint32_t value : {0x00000000u, 0xFF000000u, 0x12345678u, 0x00FFFFFFu, 0xFFFFFFFFu}) {
    CColor color(value);
    EXPECT_EQ(color.Value(), value);
    EXPECT_EQ(BytesAsLittleEndian(color), value);
  }
  // Four different bytes, so two swapped channels would show.
  CColor color(0x80402010u);
  EXPECT_EQ(color.a, 0x80);
  EXPECT_EQ(color.r, 0x40);
  EXPECT_EQ(color.g, 0x20);
  EXPECT_EQ(color.b, 0x10);
}

}  // namespace
