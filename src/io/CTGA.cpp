#include "CTGA.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

class CTGA CTGA;

namespace {

const char* const kWrongFormat = "Wrong format";

enum Kind { kColorMapped = 1, kTrueColor = 2, kGreyscale = 3 };
const int kRleBit = 8;
const int kLargestSize = 65535;

// Pixel bytes are gathered in a buffer that grows with what the file really delivers, so a
// header that claims far more than the file holds fails on its read, not on a huge allocation.
const size_t kFirstChunk = 64 * 1024;

int KindOf(const TGAHeader& header) {
  return header.imageType & ~kRleBit;
}
int BytesPerPixel(int bits) {
  return (bits + 7) / 8;
}

CColor From555(uint32_t v) {
  return CColor(((v >> 10) & 0x1F) << 3, ((v >> 5) & 0x1F) << 3, (v & 0x1F) << 3);
}

// The pixel's bytes, least significant first, as one value.
uint32_t LittleEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

// Makes room for `size` bytes, at least doubling what is there so the growth costs little.
void Grow(std::vector<uint8_t>& bytes, size_t size, size_t total) {
  if (size > bytes.size()) {
    bytes.resize(std::min(total, std::max({size, 2 * bytes.size(), kFirstChunk})));
  }
}

// Walks the stored pixels in file order and places each converted one at its image position.
template <typename Convert>
void Place(const TGAHeader& header, const uint8_t* bytes, int n, CColor* image, Convert convert) {
  int width = header.width;
  int height = header.height;
  for (int y = 0; y < height; ++y) {
    CColor* row = image + static_cast<size_t>(header.flipY ? height - 1 - y : y) * width;
    for (int x = 0; x < width; ++x, bytes += n) {
      row[header.flipX ? width - 1 - x : x] = convert(bytes);
    }
  }
}

// A raw packet of `count` pixels, 1 to 128.
void WriteRaw(FileHandle* handle, const CColor* pixels, int count) {
  CFile.WriteUInt8(handle, static_cast<uint8_t>(count - 1));
  for (int i = 0; i < count; ++i) {
    CTGA.WritePixel(handle, pixels[i]);
  }
}

// A run packet of `count` equal pixels, 3 to 128.
void WriteRun(FileHandle* handle, CColor pixel, int count) {
  CFile.WriteUInt8(handle, static_cast<uint8_t>(0x80 | (count - 1)));
  CTGA.WritePixel(handle, pixel);
}

}  // namespace

CColor* CTGA::Load(const char* path, int& width, int& height) {
  FileHandle* handle = CFile.Open(path, "rb");
  TGAHeader header;
  ReadHeader(handle, header);
  if (header.idLength != 0) {
    CFile.Seek(handle, header.idLength, SEEK_CUR);
  }
  CColor* colorMap = ReadColorMap(handle, header);
  CColor* image = ReadPixels(handle, header, colorMap);
  width = header.width;
  height = header.height;
  delete[] colorMap;
  CFile.Close(handle);
  return image;
}

void CTGA::Save(const char* path, int width, int height, const CColor* pixels, bool compress) {
  // The header holds 16 bits of each; a larger size would describe other pixels than it holds.
  if (width < 0 || width > kLargestSize || height < 0 || height > kLargestSize) {
    char message[96];
    std::snprintf(message, sizeof message, "Image size %d x %d is outside 0 to %d", width, height,
                  kLargestSize);
    Fatal(message, path);
  }
  FileHandle* handle = CFile.Open(path, "wb");
  WriteHeader(handle, width, height, compress);
  WritePixels(handle, width, height, pixels, compress);
  CFile.Close(handle);
}

void CTGA::ReadHeader(FileHandle* handle, TGAHeader& header) {
  header.idLength = CFile.ReadUInt8(handle);
  header.colorMapType = CFile.ReadUInt8(handle);
  if (header.colorMapType > 1) {
    Fatal(kWrongFormat, handle);
  }
  header.imageType = CFile.ReadUInt8(handle);
  int kind = KindOf(header);
  if (kind != kColorMapped && kind != kTrueColor && kind != kGreyscale) {
    Fatal(kWrongFormat, handle);
  }
  header.colorMapFirst = CFile.ReadUInt16(handle);
  header.colorMapLength = CFile.ReadUInt16(handle);
  header.colorMapEntrySize = CFile.ReadUInt8(handle);
  uint8_t entrySize = header.colorMapEntrySize;
  if (header.colorMapType == 1 && header.colorMapLength != 0 && entrySize != 15 &&
      entrySize != 16 && entrySize != 24 && entrySize != 32) {
    Fatal(kWrongFormat, handle);
  }
  header.xOrigin = CFile.ReadUInt16(handle);
  header.yOrigin = CFile.ReadUInt16(handle);
  header.width = CFile.ReadUInt16(handle);
  header.height = CFile.ReadUInt16(handle);
  header.pixelDepth = CFile.ReadUInt8(handle);
  uint8_t depth = header.pixelDepth;
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) {
    Fatal(kWrongFormat, handle);
  }
  uint8_t descriptor = CFile.ReadUInt8(handle);
  if (descriptor & 0xC0) {
    Fatal(kWrongFormat, handle);
  }
  header.alphaBits = descriptor & 0x0F;
  if (header.alphaBits != 0 && header.alphaBits != 1 && header.alphaBits != 8) {
    Fatal(kWrongFormat, handle);
  }
  header.flipX = (descriptor & 0x10) ? 1 : 0;
  header.flipY = (descriptor & 0x20) ? 0 : 1;
  if (kind == kColorMapped && header.colorMapLength == 0) {
    Fatal(kWrongFormat, handle);
  }
}

CColor* CTGA::ReadColorMap(FileHandle* handle, const TGAHeader& header) {
  // The branch follows the image type alone: a true-colour file may carry a map it does not use.
  if (KindOf(header) != kColorMapped) {
    CFile.Seek(handle, header.colorMapLength * BytesPerPixel(header.colorMapEntrySize), SEEK_CUR);
    return nullptr;
  }
  CColor* colorMap = new CColor[header.colorMapLength];
  for (int i = 0; i < header.colorMapLength; ++i) {
    switch (header.colorMapEntrySize) {
      case 15:
      case 16:
        colorMap[i] = From555(CFile.ReadUInt16(handle));
        break;
      case 24: {
        uint8_t b = CFile.ReadUInt8(handle);
        uint8_t g = CFile.ReadUInt8(handle);
        uint8_t r = CFile.ReadUInt8(handle);
        colorMap[i] = CColor(r, g, b);
        break;
      }
      case 32: {
        uint8_t b = CFile.ReadUInt8(handle);
        uint8_t g = CFile.ReadUInt8(handle);
        uint8_t r = CFile.ReadUInt8(handle);
        uint8_t a = CFile.ReadUInt8(handle);
        colorMap[i] = CColor(r, g, b, a);
        break;
      }
      default:
        break;  // only possible without a declared map: the entry stays opaque black
    }
  }
  return colorMap;
}

CColor* CTGA::ReadPixels(FileHandle* handle, const TGAHeader& header, const CColor* colorMap) {
  int n = BytesPerPixel(header.pixelDepth);
  size_t count = static_cast<size_t>(header.width) * header.height;
  size_t total = count * n;
  std::vector<uint8_t> bytes;
  if (header.imageType & kRleBit) {
    ReadRle(handle, header, bytes, n);
  } else {
    while (bytes.size() < total) {
      size_t done = bytes.size();
      Grow(bytes, done + 1, total);
      CFile.Read(handle, bytes.data() + done, bytes.size() - done);
    }
  }

  CColor* image = new CColor[count];
  switch (KindOf(header)) {
    case kColorMapped:
      Place(header, bytes.data(), n, image, [&](const uint8_t* pixel) {
        // The map defines nothing beyond its entries, so an index outside it is malformed.
        int64_t index = static_cast<int64_t>(LittleEndian(pixel, n)) - header.colorMapFirst;
        if (index < 0 || index >= header.colorMapLength) {
          Fatal(kWrongFormat, handle);
        }
        return colorMap[index];
      });
      break;
    case kGreyscale:
      Place(header, bytes.data(), n, image, [n](const uint8_t* pixel) {
        uint8_t grey = pixel[n - 1];
        return CColor(grey, grey, grey);
      });
      break;
    default:
      if (n == 2) {
        Place(header, bytes.data(), n, image,
              [](const uint8_t* pixel) { return From555(LittleEndian(pixel, 2)); });
      } else if (n == 3) {
        Place(header, bytes.data(), n, image,
              [](const uint8_t* pixel) { return CColor(pixel[2], pixel[1], pixel[0]); });
      } else if (n == 4) {
        Place(header, bytes.data(), n, image,
              [](const uint8_t* pixel) { return CColor(pixel[2], pixel[1], pixel[0], pixel[3]); });
      }
      // 8-bit true colour has no conversion: the image stays opaque black.
      break;
  }
  return image;
}

void CTGA::ReadRle(FileHandle* handle, const TGAHeader& header, std::vector<uint8_t>& bytes,
                   int bytesPerPixel) {
  static uint8_t scratch[4];  // the value of the current run packet
  size_t total = static_cast<size_t>(header.width) * header.height * bytesPerPixel;
  size_t pos = 0;
  while (pos < total) {
    uint8_t packet = CFile.ReadUInt8(handle);
    size_t size = static_cast<size_t>((packet & 0x7F) + 1) * bytesPerPixel;
    if (pos + size > total) {
      Fatal(kWrongFormat, handle);
    }
    Grow(bytes, pos + size, total);
    if (packet & 0x80) {
      CFile.Read(handle, scratch, bytesPerPixel);
      for (size_t at = pos; at < pos + size; at += bytesPerPixel) {
        std::copy(scratch, scratch + bytesPerPixel, bytes.begin() + at);
      }
    } else {
      CFile.Read(handle, bytes.data() + pos, size);
    }
    pos += size;
  }
}

void CTGA::Fatal(const char* message, FileHandle* handle) {
  std::printf("TGA %s : %s\n", handle->path, message);
  CFile.Close(handle);
  std::exit(1);
}

void CTGA::Fatal(const char* message, const char* path) {
  std::printf("TGA %s : %s\n", path, message);
  std::exit(1);
}

void CTGA::WriteHeader(FileHandle* handle, int width, int height, bool compress) {
  CFile.WriteUInt8(handle, 0);                           // ID length
  CFile.WriteUInt8(handle, 0);                           // colour-map type
  CFile.WriteUInt8(handle, compress ? 10 : kTrueColor);  // image type
  CFile.WriteUInt16(handle, 0);                          // first entry index
  CFile.WriteUInt16(handle, 0);                          // colour-map length
  CFile.WriteUInt8(handle, 0);                           // colour-map entry size
  CFile.WriteUInt16(handle, 0);                          // X origin
  CFile.WriteUInt16(handle, 0);                          // Y origin
  CFile.WriteUInt16(handle, static_cast<uint16_t>(width));
  CFile.WriteUInt16(handle, static_cast<uint16_t>(height));
  CFile.WriteUInt8(handle, 32);  // pixel depth
  CFile.WriteUInt8(handle, 8);   // descriptor: 8 alpha bits, left to right, bottom to top
}

void CTGA::WritePixels(FileHandle* handle, int width, int height, const CColor* pixels,
                       bool compress) {
  for (int y = height - 1; y >= 0; --y) {
    const CColor* row = pixels + static_cast<size_t>(y) * width;
    if (compress) {
      WriteRleRow(handle, row, width);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      WritePixel(handle, row[x]);
    }
  }
}

void CTGA::WriteRleRow(FileHandle* handle, const CColor* row, int count) {
  if (count <= 0) {
    return;
  }
  // row[start ...] is not written yet; row[anchor ... i - 1] are equal to row[anchor].
  int start = 0;
  int anchor = 0;
  bool run = false;
  for (int i = 1; i < count; ++i) {
    if (run) {
      if (row[i] == row[anchor] && i - anchor < 128) {
        continue;
      }
      WriteRun(handle, row[anchor], i - anchor);
      start = anchor = i;
      run = false;
      continue;
    }
    if (row[i] != row[anchor]) {
      anchor = i;
    }
    if (i - anchor == 2) {
      // A third equal pixel: what is pending before the stretch goes out raw, the run grows.
      if (anchor > start) {
        WriteRaw(handle, row + start, anchor - start);
      }
      start = anchor;
      run = true;
    } else if (anchor - start >= 128) {
      WriteRaw(handle, row + start, 128);
      start += 128;
    }
  }
  if (run) {
    WriteRun(handle, row[anchor], count - anchor);
    return;
  }
  if (count - start > 128) {
    WriteRaw(handle, row + start, 128);
    start += 128;
  }
  WriteRaw(handle, row + start, count - start);
}

void CTGA::WritePixel(FileHandle* handle, CColor color) {
  uint32_t value = color.Value();
  CFile.WriteUInt8(handle, value & 0xFF);
  CFile.WriteUInt8(handle, (value >> 8) & 0xFF);
  CFile.WriteUInt8(handle, (value >> 16) & 0xFF);
  CFile.WriteUInt8(handle, value >> 24);
}
