// The TGA writer: an image made from the input is saved, raw or run-length encoded; the file is
// checked byte for byte against what the writer promises (the fixed header with the image's size,
// rows bottom to top, packets that never cross a row, runs of 3 to 128 pixels, nothing after the
// last pixel) and loaded back, which must give the same size and pixels. A size outside 0 to
// 65535 must end the save with status 1 before the file is touched.
//
// The input: byte 0 holds flags (bit 0 compress; bit 1 a size out of range, bit 2 in the height
// rather than the width, bit 3 below 0 rather than above 65535; bit 4 sizes of all 16 bits, else
// of their low 10); bytes 1 to 4 the width and the height, 16 bits each, little-endian (at most
// 4096 pixels in all, but for single rows); bytes 5 to 20 four colours; each byte after them a
// stretch of pixels, its colour in bits 0-1 and its length less one in bits 2-7, the stretches
// repeated until the image is full. Missing bytes count as 0.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzExit.h"
#include "FuzzTarget.h"
#include "tesk/io/CTGA.h"

namespace {

// Images are kept this small (but for single rows, which may be as wide as the format allows),
// so that every input stays quick.
const int64_t kMaxPixels = 1 << 12;
const size_t kHeaderSize = 18;
const size_t kFirstStretch = 21;

struct Image {
  int width = 0;
  int height = 0;
  bool compress = false;
  std::vector<CColor> pixels;
};

uint8_t ByteAt(const FuzzInput& input, size_t i) {
  return i < input.size ? input.data[i] : 0;
}

int SizeAt(const FuzzInput& input, size_t i) {
  return ByteAt(input, i) | ByteAt(input, i + 1) << 8;
}

CColor ColorAt(const FuzzInput& input, size_t i) {
  return CColor(static_cast<uint32_t>(ByteAt(input, i) | ByteAt(input, i + 1) << 8 |
                                      ByteAt(input, i + 2) << 16 |
                                      static_cast<uint32_t>(ByteAt(input, i + 3)) << 24));
}

Image MakeImage(const FuzzInput& input) {
  Image image;
  image.compress = ByteAt(input, 0) & 1;
  // Sizes beyond 1023 cost time, and only the header tells them apart: they take a flag.
  int mask = (ByteAt(input, 0) & 16) ? 0xFFFF : 0x3FF;
  image.width = SizeAt(input, 1) & mask;
  image.height = SizeAt(input, 3) & mask;
  if (image.width > 0 && int64_t{image.width} * image.height > kMaxPixels) {
    image.height = std::max(1, static_cast<int>(kMaxPixels / image.width));
  }
  CColor colors[4];
  for (int i = 0; i < 4; ++i) {
    colors[i] = ColorAt(input, 5 + 4 * i);
  }
  size_t count = static_cast<size_t>(image.width) * image.height;
  image.pixels.reserve(count);
  size_t stretch = kFirstStretch;
  while (image.pixels.size() < count) {
    uint8_t code = ByteAt(input, stretch);
    stretch = stretch + 1 < input.size ? stretch + 1 : kFirstStretch;
    size_t length = std::min<size_t>((code >> 2) + 1, count - image.pixels.size());
    image.pixels.insert(image.pixels.end(), length, colors[code & 3]);
  }
  return image;
}

// The output file, one for the whole process.
MemoryFile& Output() {
  static MemoryFile file;
  return file;
}

void CheckHeader(const std::vector<uint8_t>& file, const Image& image) {
  const uint8_t expected[kHeaderSize] = {0,
                                         0,
                                         static_cast<uint8_t>(image.compress ? 10 : 2),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         static_cast<uint8_t>(image.width),
                                         static_cast<uint8_t>(image.width >> 8),
                                         static_cast<uint8_t>(image.height),
                                         static_cast<uint8_t>(image.height >> 8),
                                         32,
                                         8};
  FuzzCheck(file.size() >= kHeaderSize, "the file holds a header");
  for (size_t i = 0; i < kHeaderSize; ++i) {
    FuzzCheck(file[i] == expected[i], "the header is the writer's, with the image's size");
  }
}

// Whether the four bytes at `at` are the pixel, blue first.
bool IsPixel(const std::vector<uint8_t>& file, size_t at, CColor pixel) {
  uint32_t value = pixel.Value();
  for (int i = 0; i < 4; ++i) {
    if (file[at + i] != ((value >> (8 * i)) & 0xFF)) {
      return false;
    }
  }
  return true;
}

// Walks the pixel data, rows bottom to top, raw or in packets, comparing every pixel.
void CheckPixelData(const std::vector<uint8_t>& file, const Image& image) {
  size_t at = kHeaderSize;
  for (int y = image.height - 1; y >= 0; --y) {
    const CColor* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
    int x = 0;
    while (x < image.width) {
      int count = image.width - x;
      bool run = false;
      if (image.compress) {
        FuzzCheck(at < file.size(), "the file holds every packet");
        uint8_t packet = file[at++];
        count = (packet & 0x7F) + 1;
        run = (packet & 0x80) != 0;
        FuzzCheck(x + count <= image.width, "no packet reaches beyond its row");
        FuzzCheck(!run || count >= 3, "a run packet covers at least three pixels");
      }
      FuzzCheck(file.size() - at >= (run ? 4 : 4 * static_cast<size_t>(count)),
                "the file holds every pixel");
      for (int i = 0; i < count; ++i, ++x) {
        FuzzCheck(IsPixel(file, run ? at : at + 4 * i, row[x]),
                  "the stored pixels are the image's");
      }
      at += run ? 4 : 4 * static_cast<size_t>(count);
    }
  }
  FuzzCheck(at == file.size(), "nothing follows the last pixel");
}

void CheckLoadsBack(const Image& image) {
  int width = -1;
  int height = -1;
  std::vector<CColor> loaded;
  int status = 0;
  bool returned = RunCatchingExit(
      [&] {
        CColor* pixels = CTGA.Load(Output().Path(), width, height);
        loaded.assign(pixels, pixels + static_cast<size_t>(width) * height);
        delete[] pixels;
      },
      status);
  FuzzCheck(returned, "what the writer wrote, the reader loads");
  FuzzCheck(width == image.width && height == image.height, "the image loads back at its size");
  FuzzCheck(loaded == image.pixels, "the image loads back with its pixels");
}

void CheckSizeRefused(const FuzzInput& input, const Image& image) {
  uint8_t flags = ByteAt(input, 0);
  int width = image.width;
  int height = image.height;
  int& outside = (flags & 4) ? height : width;
  outside = (flags & 8) ? -1 - outside : 65536 + outside;
  const CColor pixel;
  int status = 0;
  bool returned = RunCatchingExit(
      [&] { CTGA.Save(Output().Path(), width, height, &pixel, image.compress); }, status);
  FuzzCheck(!returned && status == 1, "a size outside 0 to 65535 ends the save with status 1");
  FuzzCheck(Output().Contents().empty(), "a refused size leaves the file untouched");
}

void CheckSaves(const Image& image) {
  int status = 0;
  bool returned = RunCatchingExit(
      [&] {
        CTGA.Save(Output().Path(), image.width, image.height, image.pixels.data(), image.compress);
      },
      status);
  FuzzCheck(returned, "an image of 0 to 65535 by 0 to 65535 pixels saves");
  std::vector<uint8_t> file = Output().Contents();
  CheckHeader(file, image);
  CheckPixelData(file, image);
  CheckLoadsBack(image);
}

}  // namespace

void FuzzOne(const FuzzInput& input) {
  Image image = MakeImage(input);
  Output().Replace(nullptr, 0);
  int descriptor = LowestFreeDescriptor();
  if (ByteAt(input, 0) & 2) {
    CheckSizeRefused(input, image);
  } else {
    CheckSaves(image);
  }
  FuzzCheck(LowestFreeDescriptor() == descriptor, "the writer and the reader close their files");
}
