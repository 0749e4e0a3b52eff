// The TGA reader on small files built byte by byte: every accepted kind and depth, the origins,
// the skips, the packets, and every way a file is refused.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/Child.h"
#include "support/Files.h"
#include "support/Sanitizer.h"
#include "support/TgaBytes.h"
#include "tesk/io/CTGA.h"

namespace {

struct Loaded {
  int width = -1;
  int height = -1;
  std::vector<uint32_t> pixels;  // ARGB values, row 0 first
};

class CTGALoad : public ::testing::Test {
 protected:
  std::string Store(const TgaBytes& tga) {
    std::string path = scratch_.File("image.tga");
    WriteFileBytes(path, tga.Encode());
    return path;
  }
  Loaded Load(const TgaBytes& tga) {
    std::string path = Store(tga);
    Loaded loaded;
    CColor* image = CTGA.Load(path.c_str(), loaded.width, loaded.height);
    for (int i = 0; i < loaded.width * loaded.height; ++i) {
      loaded.pixels.push_back(image[i].Value());
    }
    delete[] image;
    return loaded;
  }
  // Loads in a child; the output ends in "closed" or "open" for the file that the load opened.
  ChildResult LoadInChild(const TgaBytes& tga) { return LoadPathInChild(Store(tga)); }
  static ChildResult LoadPathInChild(const std::string& path) {
    return RunInChild([&] {
      ReportAtExitWhetherClosed(NextFreeDescriptor());  // the one the load's fopen will get
      int w, h;
      CTGA.Load(path.c_str(), w, h);
    });
  }

  ScratchDir scratch_;
};

TgaBytes OnePixelRow(uint8_t imageType, uint8_t depth, Bytes pixels, int width) {
  TgaBytes tga;
  tga.imageType = imageType;
  tga.pixelDepth = depth;
  tga.width = width;
  tga.height = 1;
  tga.pixels = std::move(pixels);
  return tga;
}

// Stored pixel values in file order, from first to first + range - 1: stretches of 1 to `longest`
// pixels, each a run of one value (`runPercent` of them) or random values, so that the packets
// made of them fall anywhere.
std::vector<uint32_t> StoredValues(size_t count, int longest, int runPercent, uint32_t first,
                                   uint32_t range, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> values;
  while (values.size() < count) {
    size_t length = std::min<size_t>(1 + random() % longest, count - values.size());
    bool equal = static_cast<int>(random() % 100) < runPercent;
    uint32_t value = first + random() % range;
    for (size_t i = 0; i < length; ++i) {
      values.push_back(equal ? value : first + random() % range);
    }
  }
  return values;
}

void PutValue(Bytes& out, uint32_t value, int n) {
  for (int i = 0; i < n; ++i) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

// The values as the pixel data of an uncompressed file.
Bytes RawData(const std::vector<uint32_t>& values, int n) {
  Bytes out;
  for (uint32_t value : values) {
    PutValue(out, value, n);
  }
  return out;
}

// The values as one stream of packets over the whole image, blind to rows: equal neighbours go
// into runs, the others into raw packets, each packet of at most 128 pixels.
Bytes RunLengthData(const std::vector<uint32_t>& values, int n) {
  Bytes out;
  size_t count = values.size();
  for (size_t i = 0; i < count;) {
    size_t j = i + 1;
    while (j < count && j - i < 128 && values[j] == values[i]) {
      ++j;
    }
    if (j - i >= 2) {
      out.push_back(static_cast<uint8_t>(0x80 | (j - i - 1)));
      PutValue(out, values[i], n);
      i = j;
      continue;
    }
    while (j < count && j - i < 128 && !(j + 1 < count && values[j] == values[j + 1])) {
      ++j;
    }
    out.push_back(static_cast<uint8_t>(j - i - 1));
    for (; i < j; ++i) {
      PutValue(out, values[i], n);
    }
  }
  return out;
}

// What a stored value becomes, by the format's rules for each kind and depth.
uint32_t ExpectedColor(const TgaBytes& tga, uint32_t v, const std::vector<uint32_t>& map) {
  int kind = tga.imageType & 3;
  int n = tga.pixelDepth / 8;
  auto widen = [](uint32_t five) { return (five & 0x1F) << 3; };
  if (kind == 1) {
    return map.at(v - tga.colorMapFirst);
  }
  if (kind == 3) {
    return 0xFF000000u | ((v >> (8 * (n - 1))) & 0xFF) * 0x010101u;
  }
  switch (n) {
    case 2:
      return 0xFF000000u | widen(v >> 10) << 16 | widen(v >> 5) << 8 | widen(v);
    case 3:
      return 0xFF000000u | v;
    case 4:
      return v;
    default:
      return 0xFF000000u;
  }
}

// The image that the stored values make, row 0 at the top, by the descriptor's corner.
std::vector<uint32_t> ExpectedImage(const TgaBytes& tga, const std::vector<uint32_t>& values,
                                    const std::vector<uint32_t>& map) {
  int w = tga.width;
  int h = tga.height;
  bool rightToLeft = tga.descriptor & 0x10;
  bool bottomToTop = !(tga.descriptor & 0x20);
  std::vector<uint32_t> image(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    int x = static_cast<int>(i % w);
    int y = static_cast<int>(i / w);
    x = rightToLeft ? w - 1 - x : x;
    y = bottomToTop ? h - 1 - y : y;
    image[static_cast<size_t>(y) * w + x] = ExpectedColor(tga, values[i], map);
  }
  return image;
}

// The first pixel where two images differ, for a readable failure.
std::string FirstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& expected,
                            int width) {
  size_t differing = 0;
  std::string first;
  for (size_t i = 0; i < expected.size() && i < got.size(); ++i) {
    if (got[i] != expected[i] && differing++ == 0) {
      char text[96];
      std::snprintf(text, sizeof text, "(%zu, %zu): got %08X, expected %08X", i % width, i / width,
                    got[i], expected[i]);
      first = text;
    }
  }
  return std::to_string(differing) + " pixels differ" + (differing ? ", first at " + first : "");
}

TEST_F(CTGALoad, EveryKindAndDepthConverts) {
  struct Case {
    const char* what;
    TgaBytes tga;
    std::vector<uint32_t> expected;
  };
  TgaBytes mapped = OnePixelRow(1, 8, {20, 16, 17}, 3);
  mapped.colorMapType = 1;
  mapped.colorMapFirst = 16;
  mapped.colorMapLength = 5;
  mapped.colorMapEntrySize = 24;
  mapped.colorMap = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x10, 0x20, 0x30};
  TgaBytes mapped32 = mapped;
  mapped32.colorMapEntrySize = 32;
  mapped32.colorMap = {1,  2,  3,  4,  5,  6,  7,    8,    9,    10,
                       11, 12, 13, 14, 15, 16, 0x10, 0x20, 0x30, 0x40};
  TgaBytes mapped16 = OnePixelRow(1, 16, {0x01, 0x01, 0x00, 0x01}, 2);  // indices 257, 256
  mapped16.colorMapType = 1;
  mapped16.colorMapFirst = 256;
  mapped16.colorMapLength = 2;
  mapped16.colorMapEntrySize = 15;
  mapped16.colorMap = {0xFF, 0xFF, 0x1F, 0x00};  // bit 15 ignored: white 248, then blue 248
  TgaBytes mapped32Index = OnePixelRow(1, 32, {1, 0, 0, 0}, 1);
  mapped32Index.colorMapType = 1;
  mapped32Index.colorMapLength = 2;
  mapped32Index.colorMapEntrySize = 16;
  mapped32Index.colorMap = {0, 0, 0x00, 0x7C};  // entry 1: red 248
  TgaBytes mapWithoutType = mapped;
  mapWithoutType.colorMapType = 0;  // still read with its map: the branch follows the type
  TgaBytes trueWithMap = OnePixelRow(2, 24, {1, 2, 3}, 1);
  trueWithMap.colorMapType = 1;
  trueWithMap.colorMapLength = 256;
  trueWithMap.colorMapEntrySize = 24;
  trueWithMap.colorMap = Bytes(768, 0xEE);
  TgaBytes trueWithMap15 = OnePixelRow(2, 24, {1, 2, 3}, 1);
  trueWithMap15.colorMapType = 1;
  trueWithMap15.colorMapLength = 3;
  trueWithMap15.colorMapEntrySize = 15;  // 2 bytes an entry
  trueWithMap15.colorMap = Bytes(6, 0xEE);
  TgaBytes withId = OnePixelRow(2, 24, {1, 2, 3}, 1);
  withId.id = {'h', 'e', 'l', 'l', 'o'};

  const Case cases[] = {
      {"true colour 32, alpha kept with an alpha count of 0",
       [] {
         TgaBytes t = OnePixelRow(2, 32, {0x10, 0x20, 0x30, 0x40}, 1);
         t.descriptor = 0x20;
         return t;
       }(),
       {0x40302010}},
      {"true colour 32 stored right to left",
       [] {
         TgaBytes t = OnePixelRow(2, 32, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}, 2);
         t.descriptor = 0x38;
         return t;
       }(),
       {0x80706050, 0x40302010}},
      {"true colour 24",
       OnePixelRow(2, 24, {1, 2, 3, 0xFF, 0x80, 0x00}, 2),
       {0xFF030201, 0xFF0080FF}},
      {"true colour 16, widened by a shift of 3",
       OnePixelRow(2, 16, {0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00, 0xE0, 0x03}, 4),
       {0xFFF8F8F8, 0xFF000000, 0xFF0000F8, 0xFF00F800}},
      {"true colour 8 is opaque black",
       OnePixelRow(2, 8, {0x12, 0xFF}, 2),
       {0xFF000000, 0xFF000000}},
      {"greyscale 8", OnePixelRow(3, 8, {0x55, 0x00}, 2), {0xFF555555, 0xFF000000}},
      {"greyscale 16 from its last byte", OnePixelRow(3, 16, {0x11, 0x22}, 1), {0xFF222222}},
      {"greyscale 24", OnePixelRow(3, 24, {0x11, 0x22, 0x33}, 1), {0xFF333333}},
      {"greyscale 32", OnePixelRow(3, 32, {0x11, 0x22, 0x33, 0x44}, 1), {0xFF444444}},
      {"colour-mapped 8 with first index 16", mapped, {0xFF302010, 0xFF030201, 0xFF060504}},
      {"colour-mapped with 32-bit entries", mapped32, {0x40302010, 0x04030201, 0x08070605}},
      {"colour-mapped 16 with 15-bit entries", mapped16, {0xFF0000F8, 0xFFF8F8F8}},
      {"colour-mapped 32 with 16-bit entries", mapped32Index, {0xFFF80000}},
      {"colour map read whatever the colour-map type says",
       mapWithoutType,
       {0xFF302010, 0xFF030201, 0xFF060504}},
      {"true colour skips its colour map", trueWithMap, {0xFF030201}},
      {"true colour skips a map of 15-bit entries", trueWithMap15, {0xFF030201}},
      {"an image ID is skipped", withId, {0xFF030201}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded loaded = Load(c.tga);
    EXPECT_EQ(loaded.width, c.tga.width);
    EXPECT_EQ(loaded.height, c.tga.height);
    EXPECT_EQ(loaded.pixels, c.expected);
  }
}

TEST_F(CTGALoad, EveryOriginComesOutTopLeft) {
  // Stored pixels 1..6 in a 3 x 2 image; where each lands depends on descriptor bits 4 and 5.
  struct Case {
    uint8_t descriptor;
    std::vector<uint32_t> expected;  // the blue value of each image pixel, row 0 first
  };
  const Case cases[] = {
      {0x20, {1, 2, 3, 4, 5, 6}},  // top left: as stored
      {0x30, {3, 2, 1, 6, 5, 4}},  // top right
      {0x00, {4, 5, 6, 1, 2, 3}},  // bottom left: the first stored row is the bottom row
      {0x10, {6, 5, 4, 3, 2, 1}},  // bottom right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    TgaBytes tga = OnePixelRow(2, 24, {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0}, 3);
    tga.height = 2;
    tga.descriptor = c.descriptor;
    Loaded loaded = Load(tga);
    std::vector<uint32_t> blue;
    for (uint32_t pixel : loaded.pixels) {
      blue.push_back(pixel & 0xFF);
    }
    EXPECT_EQ(blue, c.expected);
  }
}

TEST_F(CTGALoad, RunLengthPacketsOfEveryKind) {
  struct Case {
    const char* what;
    TgaBytes tga;
    std::vector<uint32_t> expected;
  };
  auto rle = [](uint8_t type, uint8_t depth, Bytes packets, int width, int height) {
    TgaBytes t = OnePixelRow(type, depth, std::move(packets), width);
    t.height = height;
    return t;
  };
  TgaBytes mapped = rle(9, 8, {0x81, 1, 0x00, 0}, 3, 1);
  mapped.colorMapLength = 2;
  mapped.colorMapEntrySize = 24;
  mapped.colorMap = {1, 2, 3, 4, 5, 6};
  std::vector<uint32_t> run128(128, 0xFF030201);
  Bytes raw128 = {0x7F};
  std::vector<uint32_t> raw128Pixels;
  for (int i = 0; i < 128; ++i) {
    raw128.insert(raw128.end(), {uint8_t(i), 0, 0});
    raw128Pixels.push_back(0xFF000000u | i);
  }
  const Case cases[] = {
      {"0x82: a run of three",
       rle(10, 24, {0x82, 1, 2, 3}, 3, 1),
       {0xFF030201, 0xFF030201, 0xFF030201}},
      {"0x02: three raw pixels",
       rle(10, 24, {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, 1),
       {0xFF030201, 0xFF060504, 0xFF090807}},
      {"0xFF: a run of 128", rle(10, 24, {0xFF, 1, 2, 3}, 128, 1), run128},
      {"0x7F: 128 raw pixels", rle(10, 24, raw128, 128, 1), raw128Pixels},
      {"packets cross rows",
       rle(10, 24, {0x84, 7, 0, 0, 0x00, 9, 0, 0}, 3, 2),
       {0xFF000007, 0xFF000007, 0xFF000007, 0xFF000007, 0xFF000007, 0xFF000009}},
      {"colour-mapped", mapped, {0xFF060504, 0xFF060504, 0xFF030201}},
      {"greyscale 16", rle(11, 16, {0x81, 0x11, 0x22}, 2, 1), {0xFF222222, 0xFF222222}},
      {"true colour 32", rle(10, 32, {0x80, 1, 2, 3, 4}, 1, 1), {0x04030201}},
      {"bytes after the last packet are ignored",
       rle(10, 24, {0x80, 1, 2, 3, 0xFF, 0xFF}, 1, 1),
       {0xFF030201}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.tga).pixels, c.expected);
  }
}

// Images of hundreds of kilobytes, which the reader takes in several pieces: every pixel must land
// where its stored row and column say, with packets that run across rows and wherever a piece
// ends, in every depth and from every corner. Images of mostly raw packets are decoded as they
// are read; those of long runs, far larger than their files, after a first walk over the packets.
TEST_F(CTGALoad, LargeImagesConvertEveryPixel) {
  struct Case {
    const char* what;
    uint8_t imageType;
    uint8_t depth;
    uint8_t descriptor;
    int width;
    int height;
    int longest;     // the longest stretch of values
    int runPercent;  // the share of stretches that are runs
  };
  const Case cases[] = {
      {"true colour 24, bottom left", 2, 24, 0x00, 600, 400, 200, 50},
      {"true colour 24 packed, top right", 10, 24, 0x30, 600, 400, 200, 10},
      {"true colour 32 right to left, bottom right", 2, 32, 0x18, 600, 400, 200, 50},
      {"true colour 32 packed right to left, top right", 10, 32, 0x38, 500, 300, 200, 10},
      {"true colour 32 packed, bottom left", 10, 32, 0x08, 500, 300, 200, 10},
      {"true colour 32 packed, bottom left, long runs", 10, 32, 0x08, 1500, 1000, 3000, 90},
      {"true colour 16 packed, bottom right", 10, 16, 0x10, 700, 300, 200, 50},
      {"true colour 16, top left", 2, 16, 0x20, 700, 300, 200, 50},
      {"greyscale 8, top left", 3, 8, 0x20, 1000, 300, 200, 50},
      {"greyscale 8 packed, bottom right, long runs", 11, 8, 0x10, 2048, 1024, 3000, 90},
      {"greyscale 16 packed, bottom left", 11, 16, 0x00, 640, 300, 200, 50},
      {"greyscale 32 packed, top right", 11, 32, 0x30, 400, 300, 200, 10},
      {"colour-mapped 8 packed, bottom left", 9, 8, 0x00, 800, 400, 200, 50},
      {"colour-mapped 16, top right", 1, 16, 0x30, 400, 300, 200, 50},
      {"colour-mapped 24 packed, bottom right", 9, 24, 0x10, 400, 300, 200, 10},
      {"colour-mapped 8 packed, top left, long runs", 9, 8, 0x20, 1400, 1000, 3000, 90},
      // Rows of 132 000 bytes, wider than the 128 KiB that the reader converts at a time.
      {"true colour 24, rows wider than a piece, top left", 2, 24, 0x20, 44000, 2, 200, 50},
      {"true colour 24, rows wider than a piece, bottom right", 2, 24, 0x10, 44000, 2, 200, 50},
      {"true colour 24 packed, rows wider than a piece", 10, 24, 0x00, 44000, 2, 200, 50},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TgaBytes tga;
    tga.imageType = c.imageType;
    tga.pixelDepth = c.depth;
    tga.descriptor = c.descriptor;
    tga.width = c.width;
    tga.height = c.height;
    int n = c.depth / 8;
    std::vector<uint32_t> map;
    uint32_t first = 0;
    uint32_t range = n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
    if ((c.imageType & 3) == 1) {
      tga.colorMapType = 1;
      tga.colorMapFirst = n == 1 ? 3 : 300;
      tga.colorMapLength = 250;
      tga.colorMapEntrySize = 24;
      for (uint32_t i = 0; i < 250; ++i) {
        uint32_t entry = (i * 0x9E3779B1u) & 0xFFFFFF;
        PutValue(tga.colorMap, entry, 3);
        map.push_back(0xFF000000u | entry);
      }
      first = tga.colorMapFirst;
      range = 250;
    }
    size_t count = static_cast<size_t>(c.width) * c.height;
    std::vector<uint32_t> values =
        StoredValues(count, c.longest, c.runPercent, first, range, seed++);
    tga.pixels = (c.imageType & 8) ? RunLengthData(values, n) : RawData(values, n);
    Loaded loaded = Load(tga);
    ASSERT_EQ(loaded.width, c.width);
    ASSERT_EQ(loaded.height, c.height);
    std::vector<uint32_t> expected = ExpectedImage(tga, values, map);
    EXPECT_TRUE(loaded.pixels == expected) << FirstDifference(loaded.pixels, expected, c.width);
  }
}

// Pipes named by path and limits on the address space are POSIX's; node has no fork.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// Loads `bytes` from a pipe, as "/dev/fd/10", in a child that prints the size and the pixels, or
// the fatal line. With `addressSpace` the child's address space is limited to that many bytes.
ChildResult LoadFromPipeInChild(const Bytes& bytes, rlim_t addressSpace = 0) {
  return RunInChild([&] {
    int fds[2];
    if (bytes.size() > 65536 || pipe(fds) != 0 || dup2(fds[0], 10) != 10 ||
        write(fds[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
      std::abort();  // the whole file must fit into the pipe before the load begins
    }
    close(fds[1]);
    if (addressSpace != 0) {
      rlimit limit{addressSpace, addressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    int w, h;
    CColor* image = CTGA.Load("/dev/fd/10", w, h);
    std::printf("%d x %d", w, h);
    for (int i = 0; i < w * h; ++i) {
      std::printf(" %08X", image[i].Value());
    }
  });
}

std::string Printed(int width, int height, const std::vector<uint32_t>& pixels) {
  std::string text = std::to_string(width) + " x " + std::to_string(height);
  for (uint32_t pixel : pixels) {
    char hex[16];
    std::snprintf(hex, sizeof hex, " %08X", pixel);
    text += hex;
  }
  return text;
}

// A stream whose length is unknown (here a pipe) takes the reader's careful path, which holds the
// pixel data as it arrives before it takes the image, and it skips an image ID and an unused
// colour map by reading them: every kind loads as it does from a regular file, with packets that
// run on from one row into the next.
TEST_F(CTGALoad, AStreamOfUnknownLengthLoadsTheSame) {
  const uint32_t e0 = 0xFF030201;  // the map's two entries
  const uint32_t e1 = 0xFF060504;
  auto mapped = [](uint8_t imageType, Bytes pixels, int width, int height) {
    TgaBytes t = OnePixelRow(imageType, 8, std::move(pixels), width);
    t.height = height;
    t.colorMapLength = 2;
    t.colorMapEntrySize = 24;
    t.colorMap = {1, 2, 3, 4, 5, 6};
    return t;
  };
  auto image = [](uint8_t imageType, uint8_t depth, uint8_t descriptor, int width, int height,
                  unsigned seed) {
    TgaBytes t = OnePixelRow(imageType, depth, {}, width);
    t.height = height;
    t.descriptor = descriptor;
    int n = depth / 8;
    uint32_t range = n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
    std::vector<uint32_t> values = StoredValues(size_t(width) * height, 6, 50, 0, range, seed);
    t.pixels = (imageType & 8) ? RunLengthData(values, n) : RawData(values, n);
    return t;
  };
  struct Case {
    const char* what;
    TgaBytes tga;
    std::vector<uint32_t> expected;  // empty: whatever the same file gives from a regular file
  };
  TgaBytes bottomRight = mapped(9, {0x01, 1, 0, 0x80, 1, 0x00, 0}, 2, 2);
  bottomRight.descriptor = 0x10;
  TgaBytes bottomLeft = mapped(9, {0x02, 0, 1, 0, 0x82, 1}, 2, 3);
  bottomLeft.descriptor = 0x00;
  TgaBytes mapped32 = mapped(1, {1, 0, 1}, 3, 1);
  mapped32.colorMapEntrySize = 32;
  mapped32.colorMap = {1, 2, 3, 4, 5, 6, 7, 8};
  TgaBytes withId = image(2, 24, 0x00, 5, 4, 1);
  withId.id = Bytes(255, 0x49);
  TgaBytes withMap = image(10, 32, 0x08, 6, 5, 2);
  withMap.colorMapType = 1;
  withMap.colorMapLength = 256;
  withMap.colorMapEntrySize = 24;
  withMap.colorMap = Bytes(768, 0xEE);
  TgaBytes withLongMap = image(2, 16, 0x20, 4, 4, 3);  // a map longer than a skip reads at once
  withLongMap.colorMapType = 1;
  withLongMap.colorMapLength = 3000;
  withLongMap.colorMapEntrySize = 32;
  withLongMap.colorMap = Bytes(12000, 0xEE);
  withLongMap.id = {1, 2, 3};
  TgaBytes mappedWithId = mapped(9, {0x83, 1, 0x01, 0, 1}, 3, 2);
  mappedWithId.id = {7, 7, 7, 7, 7};
  const Case cases[] = {
      {"packets within rows", mapped(9, {0x01, 1, 0, 0x80, 1, 0x00, 0}, 2, 2), {e1, e0, e1, e0}},
      {"bottom right", bottomRight, {e0, e1, e0, e1}},
      {"a run across two rows", mapped(9, {0x83, 1, 0x01, 0, 1}, 3, 2), {e1, e1, e1, e1, e0, e1}},
      {"a raw packet and a run across rows, bottom left", bottomLeft, {e1, e1, e0, e1, e0, e1}},
      {"raw, 32-bit entries", mapped32, {0x08070605, 0x04030201, 0x08070605}},
      {"colour-mapped with an image ID", mappedWithId, {e1, e1, e1, e1, e0, e1}},
      {"true colour 32 raw, top left: rows copied as they are", image(2, 32, 0x28, 7, 5, 4), {}},
      {"true colour 32 raw, bottom left", image(2, 32, 0x08, 7, 5, 5), {}},
      {"true colour 32 raw, right to left", image(2, 32, 0x38, 7, 5, 6), {}},
      {"true colour 32 packed, bottom left", image(10, 32, 0x08, 9, 6, 7), {}},
      {"true colour 24 raw, bottom left", image(2, 24, 0x00, 8, 3, 8), {}},
      {"true colour 24 packed, top right", image(10, 24, 0x30, 8, 3, 9), {}},
      {"true colour 16 raw", image(2, 16, 0x20, 5, 5, 10), {}},
      {"true colour 16 packed, bottom right", image(10, 16, 0x10, 5, 5, 11), {}},
      {"true colour 8 raw, opaque black", image(2, 8, 0x20, 3, 2, 12), {}},
      {"greyscale 8 raw", image(3, 8, 0x00, 6, 4, 13), {}},
      {"greyscale 16 packed", image(11, 16, 0x20, 6, 4, 14), {}},
      {"greyscale 32 packed, bottom right", image(11, 32, 0x10, 6, 4, 15), {}},
      {"true colour 24 with an image ID of 255 bytes", withId, {}},
      {"true colour 32 packed with an unused colour map", withMap, {}},
      {"true colour 16 with an ID and a colour map of 12 000 bytes", withLongMap, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded fromFile = Load(c.tga);
    ASSERT_EQ(fromFile.pixels.size(), size_t(c.tga.width) * c.tga.height);
    if (!c.expected.empty()) {
      EXPECT_EQ(fromFile.pixels, c.expected);
    }
    ChildResult result = LoadFromPipeInChild(c.tga.Encode());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, Printed(fromFile.width, fromFile.height, fromFile.pixels));
  }
}

// From a stream of unknown length nothing tells before the end whether the file holds what its
// header claims: a claim of 65535 x 65535 pixels (16 GiB) that ends after 128 000 of them must end
// in the read message, within an address space of 1 GiB, where taking the claim at once would end
// the process with std::bad_alloc.
TEST_F(CTGALoad, AHugeClaimFromAStreamFailsWithinALimitedAddressSpace) {
#if defined(TESK_ASAN)
  GTEST_SKIP() << "AddressSanitizer's shadow memory cannot be had under a limited address space";
#endif
  Bytes runs;
  for (int i = 0; i < 1000; ++i) {
    runs.insert(runs.end(), {0xFF, 1});
  }
  TgaBytes tga = OnePixelRow(9, 8, runs, 65535);
  tga.height = 65535;
  tga.colorMapLength = 2;
  tga.colorMapEntrySize = 24;
  tga.colorMap = {1, 2, 3, 4, 5, 6};
  ChildResult result = LoadFromPipeInChild(tga.Encode(), rlim_t(1) << 30);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "/dev/fd/10 : Error while reading file\n");
}
#endif

// Limits on the address space as Linux keeps them; glibc's allocator, told to map every block of a
// page or more on its own, takes each such block from the address space and gives it back at once.
#if defined(__linux__) && defined(__GLIBC__)
// The address space that the process takes now, in bytes; read without taking memory, since it
// is asked under a limit.
size_t AddressSpaceInUse() {
  char text[64] = {};
  int fd = open("/proc/self/statm", O_RDONLY);
  if (fd < 0 || read(fd, text, sizeof text - 1) <= 0) {
    std::abort();
  }
  close(fd);
  return std::strtoull(text, nullptr, 10) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Sets the soft limit on the address space, keeping the hard one.
bool SetAddressSpaceLimit(rlim_t bytes) {
  rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = bytes;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Leaves the process `headroom` bytes of address space beyond what it takes now, with no free
// blocks in the heap that could serve a request without it; false where the limit does not hold,
// as under an emulator that ignores it.
bool LimitAddressSpace(size_t headroom) {
  mallopt(M_MMAP_THRESHOLD, 4096);
  if (!SetAddressSpaceLimit(AddressSpaceInUse() + 64 * 1024)) {
    return false;
  }
  void* probe = mmap(nullptr, 64 << 20, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe != MAP_FAILED) {
    munmap(probe, 64 << 20);
    return false;
  }
  // The blocks pass through a volatile pointer, so that the compiler cannot drop the calls.
  static void* volatile block;
  for (size_t size : {16 << 20, 1 << 20, 64 << 10, 4 << 10}) {
    while ((block = std::malloc(size)) != nullptr) {
    }
  }
  SetAddressSpaceLimit(AddressSpaceInUse() + headroom);
  block = std::malloc(headroom + 1024 * 1024);
  return block == nullptr;
}

// Makes `target` the reading end of a pipe that a process of its own fills with `bytes`, however
// many: the load reads as they come.
void FeedPipe(int target, const Bytes& bytes) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::abort();
  }
  if (fork() == 0) {
    close(fds[0]);
    close(STDOUT_FILENO);  // the captured output ends with the reader, not with this writer
    for (size_t done = 0; done < bytes.size();) {
      ssize_t count = write(fds[1], bytes.data() + done, bytes.size() - done);
      if (count <= 0) {
        _exit(1);
      }
      done += static_cast<size_t>(count);
    }
    _exit(0);
  }
  close(fds[1]);
  dup2(fds[0], target);
  close(fds[0]);
}

// A 8-bit run-length file of 16384 x 16384 pixels in runs of 128: 4 MiB whose image takes 1 GiB.
TgaBytes LargeRuns(uint8_t imageType) {
  TgaBytes tga = OnePixelRow(imageType, 8, {}, 16384);
  tga.height = 16384;
  for (int i = 0; i < 16384 * 16384 / 128; ++i) {
    tga.pixels.insert(tga.pixels.end(), {0xFF, 1});
  }
  if (imageType == 9) {
    tga.colorMapLength = 2;
    tga.colorMapEntrySize = 24;
    tga.colorMap = {1, 2, 3, 4, 5, 6};
  }
  return tga;
}

// Every allocation of a load that can fail ends it as the reader's failures do: one line, the file
// closed, status 1. Each case leaves the load too little address space for one of them.
TEST_F(CTGALoad, MemoryThatCannotBeHadIsTheReadersFailure) {
#if defined(TESK_ASAN)
  GTEST_SKIP() << "AddressSanitizer's shadow memory cannot be had under a limited address space";
#endif
  const size_t MiB = 1024 * 1024;
  const size_t streamBuffer = 68 * 1024;  // the file layer's 64 KiB and a page
  const size_t slack = 32 * 1024;
  TgaBytes map = OnePixelRow(1, 8, {}, 1);  // 65535 entries (256 KiB), none of them in the file
  map.height = 1;
  map.colorMapType = 1;
  map.colorMapLength = 65535;
  map.colorMapEntrySize = 32;
  // 100 000 pixels (391 KiB and a page) converted 43 rows (126 KiB) at a time.
  TgaBytes rows = OnePixelRow(2, 24, Bytes(1000 * 100 * 3, 0x42), 1000);
  rows.height = 100;
  rows.descriptor = 0x20;
  struct Case {
    const char* what;
    TgaBytes tga;
    bool fromPipe;
    size_t headroom;
  };
  const Case cases[] = {
      {"the image, after a walk over the packets of a regular file", LargeRuns(11), false,
       512 * MiB},
      {"the pixel data gathered from a pipe", LargeRuns(9), true, 160 * MiB},
      {"the image, once the pixel data from a pipe is in", LargeRuns(9), true, 768 * MiB},
      {"the colour map", map, false, streamBuffer + slack},
      {"a piece of rows to convert", rows, false, streamBuffer + 98 * 4096 + slack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = c.fromPipe ? "/dev/fd/10" : Store(c.tga);
    Bytes bytes = c.fromPipe ? c.tga.Encode() : Bytes();
    ChildResult result = RunInChild([&] {
      if (c.fromPipe) {
        FeedPipe(10, bytes);
      }
      if (!LimitAddressSpace(c.headroom)) {
        std::printf("no limit");
        std::exit(0);
      }
      ReportAtExitWhetherClosed(NextFreeDescriptor());
      int w, h;
      CTGA.Load(path.c_str(), w, h);
    });
    if (result.output == "no limit") {
      GTEST_SKIP() << "the address space cannot be limited here";
    }
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "TGA " + path + " : Out of memory\nclosed\n");
  }
}
#endif

TEST_F(CTGALoad, AnEmptyImageReadsNoPixelBytes) {
  for (auto form : {std::pair<int, int>{2, 32}, {10, 32}, {2, 24}, {11, 16}}) {
    for (auto size : {std::pair<int, int>{0, 5}, {5, 0}, {0, 0}}) {
      TgaBytes tga = OnePixelRow(form.first, form.second, {}, size.first);
      tga.height = size.second;
      Loaded loaded = Load(tga);  // any pixel read would fail: the file ends with its header
      EXPECT_EQ(loaded.width, size.first);
      EXPECT_EQ(loaded.height, size.second);
      EXPECT_TRUE(loaded.pixels.empty());
    }
  }
}

#if !defined(__EMSCRIPTEN__)  // node, which runs the browser build's tests, has no fork
TEST_F(CTGALoad, RefusedFilesAreWrongFormatAndClosed) {
  struct Case {
    const char* what;
    TgaBytes tga;
  };
  auto valid = [] { return OnePixelRow(2, 24, {1, 2, 3}, 1); };
  auto with = [&](auto change) {
    TgaBytes t = valid();
    change(t);
    return t;
  };
  TgaBytes mapped = OnePixelRow(1, 8, {16}, 1);
  mapped.colorMapType = 1;
  mapped.colorMapFirst = 16;
  mapped.colorMapLength = 2;
  mapped.colorMapEntrySize = 24;
  mapped.colorMap = Bytes(6, 0);
  const Case cases[] = {
      {"colour-map type 2", with([](TgaBytes& t) { t.colorMapType = 2; })},
      {"image type 0", with([](TgaBytes& t) { t.imageType = 0; })},
      {"image type 4", with([](TgaBytes& t) { t.imageType = 4; })},
      {"image type 8", with([](TgaBytes& t) { t.imageType = 8; })},
      {"image type 12", with([](TgaBytes& t) { t.imageType = 12; })},
      {"pixel depth 15", with([](TgaBytes& t) { t.pixelDepth = 15; })},
      {"pixel depth 0", with([](TgaBytes& t) { t.pixelDepth = 0; })},
      {"descriptor bit 6", with([](TgaBytes& t) { t.descriptor = 0x48; })},
      {"descriptor bit 7", with([](TgaBytes& t) { t.descriptor = 0x80; })},
      {"four alpha bits", with([](TgaBytes& t) { t.descriptor = 0x24; })},
      {"colour-mapped without a map", with([](TgaBytes& t) { t.imageType = 1; })},
      {"compressed colour-mapped without a map", with([](TgaBytes& t) { t.imageType = 9; })},
      {"a declared map of 8-bit entries", with([](TgaBytes& t) {
         t.colorMapType = 1;
         t.colorMapLength = 256;
         t.colorMapEntrySize = 8;
       })},
      {"a run past the end", with([](TgaBytes& t) {
         t.imageType = 10;
         t.pixels = {0x81, 1, 2, 3};
       })},
      {"a raw packet past the end", with([](TgaBytes& t) {
         t.imageType = 10;
         t.width = 3;
         t.pixels = {0x00, 1, 2, 3, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9};
       })},
      {"a run past the end of an image far larger than its file, its pixel missing",
       [] {
         TgaBytes t = OnePixelRow(11, 8, {}, 100);
         t.height = 100;
         for (int i = 0; i < 78; ++i) {
           t.pixels.insert(t.pixels.end(), {0xFF, 1});  // 9984 of the 10000 pixels
         }
         t.pixels.push_back(0x90);  // 17 more
         return t;
       }()},
      {"an index below the map's first",
       [&] {
         TgaBytes t = mapped;
         t.pixels = {15};
         return t;
       }()},
      {"an index beyond the map",
       [&] {
         TgaBytes t = mapped;
         t.pixels = {18};
         return t;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult result = LoadInChild(c.tga);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "TGA " + scratch_.File("image.tga") + " : Wrong format\nclosed\n");
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    // Through a pipe, whose length nothing tells, the same file has the same outcome.
    ChildResult piped = LoadFromPipeInChild(c.tga.Encode());
    EXPECT_TRUE(piped.exited);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.output, "TGA /dev/fd/10 : Wrong format\n");
#endif
  }
}

// Whatever the size, the order is the same: all of the pixel data is read, packet after packet,
// and only then is an index outside the colour map refused. So a file cut short gives the read
// message even when such an index comes near its start, and the same file whole is
// "Wrong format": in files read in one piece and in several, decoded as they are read or after a
// first walk over their packets.
TEST_F(CTGALoad, AnIndexOutsideTheMapIsRefusedOnlyOnceAllPixelDataIsRead) {
  struct Case {
    uint8_t imageType;
    uint8_t depth;
    int width;
    int height;
    int longest;
    int runPercent;
  };
  const Case cases[] = {
      {9, 32, 64, 32, 200, 0},       // 8 KiB of mostly raw packets
      {9, 32, 600, 400, 200, 0},     // 940 KiB of them
      {9, 8, 1400, 1000, 3000, 90},  // long runs: an image far larger than its file
      {1, 8, 64, 32, 200, 50},      {1, 8, 600, 400, 200, 50},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("image type " + std::to_string(c.imageType) + ", " + std::to_string(c.depth) +
                 " bits, " + std::to_string(c.width) + " x " + std::to_string(c.height));
    TgaBytes tga = OnePixelRow(c.imageType, c.depth, {}, c.width);
    tga.height = c.height;
    tga.colorMapType = 1;
    tga.colorMapLength = 250;
    tga.colorMapEntrySize = 24;
    tga.colorMap = Bytes(750, 0x44);
    size_t count = static_cast<size_t>(c.width) * c.height;
    std::vector<uint32_t> values = StoredValues(count, c.longest, c.runPercent, 0, 250, seed++);
    values[1] = 255;  // beyond the map's 250 entries
    int n = c.depth / 8;
    tga.pixels = c.imageType == 9 ? RunLengthData(values, n) : RawData(values, n);
    std::string path = scratch_.File("image.tga");
    EXPECT_EQ(LoadInChild(tga).output, "TGA " + path + " : Wrong format\nclosed\n");
    tga.pixels.pop_back();
    ChildResult cut = LoadInChild(tga);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.output, path + " : Error while reading file\nclosed\n");
  }
}

TEST_F(CTGALoad, AMissingFileCannotBeOpened) {
  std::string path = scratch_.File("missing.tga");
  ChildResult result = RunInChild([&] {
    int w, h;
    CTGA.Load(path.c_str(), w, h);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, path + " : Error while opening file\n");
}

// Every prefix of a valid file ends in the read message, file closed, and never a crash.
TEST_F(CTGALoad, TruncationAtEveryOffsetIsAReadError) {
  struct Case {
    const char* what;
    TgaBytes tga;
  };
  TgaBytes raw = OnePixelRow(2, 32, Bytes(2 * 2 * 4, 0x42), 2);
  raw.height = 2;
  raw.id = {1, 2, 3};
  TgaBytes rle = OnePixelRow(10, 24, {0x81, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}, 2);
  rle.height = 2;
  TgaBytes mapped = OnePixelRow(9, 8, {0x00, 1, 0x80, 0}, 2);
  mapped.colorMapType = 1;
  mapped.colorMapLength = 2;
  mapped.colorMapEntrySize = 32;
  mapped.colorMap = Bytes(8, 0x33);
  TgaBytes mapped16 = OnePixelRow(1, 8, {0, 1}, 2);
  mapped16.colorMapType = 1;
  mapped16.colorMapLength = 2;
  mapped16.colorMapEntrySize = 16;
  mapped16.colorMap = {1, 2, 3, 4};
  TgaBytes grey = OnePixelRow(11, 16, {0x00, 1, 2, 0x80, 3, 4}, 2);
  TgaBytes black = OnePixelRow(2, 8, {1, 2, 3}, 3);
  const Case cases[] = {{"raw 32 with an ID", raw},    {"RLE 24", rle},
                        {"RLE colour-mapped", mapped}, {"colour-mapped, 16-bit map", mapped16},
                        {"RLE greyscale 16", grey},    {"true colour 8", black}};
  for (const Case& c : cases) {
    Bytes whole = c.tga.Encode();
    Load(c.tga);  // the whole file is valid
    for (size_t length = 0; length < whole.size(); ++length) {
      SCOPED_TRACE(std::string(c.what) + ", first " + std::to_string(length) + " bytes");
      std::string path = scratch_.File("cut.tga");
      WriteFileBytes(path, Bytes(whole.begin(), whole.begin() + length));
      ChildResult result = LoadPathInChild(path);
      EXPECT_TRUE(result.exited);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.output, path + " : Error while reading file\nclosed\n");
    }
  }
}
#endif

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // getrusage is POSIX's; node has no fork
// The peak memory that loading `path` in a child adds, in KiB, and the child's output before it.
std::pair<std::string, long> LoadMeasuringPeak(const std::string& path) {
  ChildResult result = RunInChild([&] {
    static long before;
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    before = usage.ru_maxrss;
    std::atexit([] {
      rusage after;
      getrusage(RUSAGE_SELF, &after);
      std::printf("grew %ld KiB\n", after.ru_maxrss - before);
    });
    int w, h;
    CTGA.Load(path.c_str(), w, h);
  });
  size_t grew = result.output.rfind("grew ");
  if (grew == std::string::npos) {
    return {result.output, -1};
  }
  return {result.output.substr(0, grew), std::stol(result.output.substr(grew + 5))};
}

// A file that claims far more pixels than it holds must fail on its read without first taking
// memory for the claim: a 30-byte file that claims 65535 x 65535 pixels (about 16 GiB of pixels),
// and files of packets that each stand for one pixel, which a claim sized for 128-pixel runs
// would let through.
TEST_F(CTGALoad, AHugeClaimFailsWithoutTakingItsMemory) {
  struct Case {
    const char* what;
    uint8_t imageType;
    uint8_t depth;
    int width;
    int height;
    Bytes pixels;
  };
  Bytes runs;
  for (int i = 0; i < 1000; ++i) {
    runs.insert(runs.end(), {0xFF, 1, 2, 3, 4});  // 128 000 real pixels, then the end
  }
  Bytes greyPackets;
  for (int i = 0; i < 2 * 1024 * 1024; ++i) {
    greyPackets.insert(greyPackets.end(), {0x00, 0x55});  // 4 MiB, one pixel a packet
  }
  Bytes colourPackets;
  for (int i = 0; i < 1024 * 1024 / 5; ++i) {
    colourPackets.insert(colourPackets.end(), {0x00, 1, 2, 3, 4});  // 1 MiB
  }
  const Case cases[] = {
      {"raw", 2, 32, 65535, 65535, Bytes(12, 7)},
      {"run-length", 10, 32, 65535, 65535, runs},
      {"one-pixel packets, greyscale 8 claiming 16384 x 16384", 11, 8, 16384, 16384, greyPackets},
      {"one-pixel packets, true colour 32 claiming 4096 x 4096", 10, 32, 4096, 4096, colourPackets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TgaBytes tga = OnePixelRow(c.imageType, c.depth, c.pixels, c.width);
    tga.height = c.height;
    std::string path = Store(tga);
    std::pair<std::string, long> peak = LoadMeasuringPeak(path);
    EXPECT_EQ(peak.first, path + " : Error while reading file\n");
    long grewKiB = peak.second;
    ASSERT_GE(grewKiB, 0);
    std::printf("%s: peak memory grew by %ld KiB\n", c.what, grewKiB);
    EXPECT_LT(grewKiB, 8 * 1024);
  }
}

// A run-length image may outgrow its file by as much as the file's own size before its packets
// are walked once to see that they are all there. Beyond that, the packets are walked first: 1 KB
// of packets claiming 1000 x 1000 pixels (3.8 MiB) fails on its read without taking the image,
// which shows within 2 MiB of address space: the image's pages, never written, would not show in
// the peak of memory in use. Within it, a small claim is decoded as it is read: it loads whole and
// fails on its read cut.
TEST_F(CTGALoad, APackedFileMayOutgrowItsSizeByItsSizeAlone) {
  Bytes runs;
  for (int i = 0; i < 200; ++i) {
    runs.insert(runs.end(), {0xFF, 1, 2, 3, 4});  // 25 600 pixels in 1000 bytes
  }
  TgaBytes beyond = OnePixelRow(10, 32, runs, 1000);
  beyond.height = 1000;
  std::string path = Store(beyond);
  std::string output = LoadMeasuringPeak(path).first;
  EXPECT_EQ(output, path + " : Error while reading file\n");
#if defined(__linux__) && defined(__GLIBC__) && !defined(TESK_ASAN)
  ChildResult limited = RunInChild([&] {
    if (!LimitAddressSpace(2 * 1024 * 1024)) {
      std::printf("no limit");
      std::exit(0);
    }
    int w, h;
    CTGA.Load(path.c_str(), w, h);
  });
  if (limited.output != "no limit") {
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.output, path + " : Error while reading file\n");
  }
#endif

  // Two raw packets, 1026 bytes, for 16 x 16 pixels of 32 bits: an image of 1 KiB.
  Bytes raw;
  std::vector<uint32_t> expected;
  for (int packet = 0; packet < 2; ++packet) {
    raw.push_back(0x7F);
    for (uint32_t i = 0; i < 128; ++i) {
      uint32_t value = 0x01020304u * (i + 1) + static_cast<uint32_t>(packet);
      PutValue(raw, value, 4);
      expected.push_back(value);
    }
  }
  TgaBytes within = OnePixelRow(10, 32, raw, 16);
  within.height = 16;
  EXPECT_EQ(Load(within).pixels, expected);
  within.pixels.pop_back();
  path = Store(within);
  output = LoadMeasuringPeak(path).first;
  EXPECT_EQ(output, path + " : Error while reading file\n");
}
#endif

}  // namespace
