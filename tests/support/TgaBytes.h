#pragma once

#include <cstdint>

#include "Files.h"

// The bytes of a TGA file, built field by field for a test. By default a true-colour 32-bit image
// stored top to bottom, so that the file's pixel order is the image's.
struct TgaBytes {
  uint8_t colorMapType = 0;
  uint8_t imageType = 2;
  uint16_t colorMapFirst = 0;
  uint16_t colorMapLength = 0;
  uint8_t colorMapEntrySize = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixelDepth = 32;
  uint8_t descriptor = 0x28;
  Bytes id;
  Bytes colorMap;
  Bytes pixels;  // raw pixel bytes or packets, as they go into the file

  Bytes Encode() const;
};
