/*
 * Serialises the fields into an 18-byte header followed by the id, colour map and pixels, copied
 * as given with no check that they agree, so a test can also build inconsistent files.
 */
#include "TgaBytes.h"

namespace {

// Low byte first, as TGA stores its words: 0x1234 goes out as 34 12.
void Put16(Bytes& out, uint16_t value) {
  out.push_back(value & 0xFF);
  out.push_back(value >> 8);
}

}  // namespace

Bytes TgaBytes::Encode() const {
  Bytes out;
  out.push_back(static_cast<uint8_t>(id.size()));
  out.push_back(colorMapType);
  out.push_back(imageType);
  Put16(out, colorMapFirst);
  Put16(out, colorMapLength);
  out.push_back(colorMapEntrySize);
  Put16(out, 0x1234);  // X and Y origin, which the reader ignores
  Put16(out, 0x5678);
  Put16(out, width);
  Put16(out, height);
  out.push_back(pixelDepth);
  out.push_back(descriptor);
  out.insert(out.end(), id.begin(), id.end());
  out.insert(out.end(), colorMap.begin(), colorMap.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}
