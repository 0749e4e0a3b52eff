// The TGA reader on small files built byte by byte: every accepted kind and depth, the origins,
// the skips, the packets, and every way a file is refused.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "io/CTGA.h"
#include "support/Child.h"
#include "support/Files.h"
#include "support/TgaBytes.h"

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

// A stream whose length is unknown (here a pipe) takes the reader's careful path, which holds the
// pixel data as it arrives before it takes the image: the same pixels come out. Only colour-mapped
// files read from a pipe at all: the others skip their colour map with a seek, which a pipe
// refuses.
#if !defined(_WIN32)  // a pipe named by path is POSIX's
TEST_F(CTGALoad, AStreamOfUnknownLengthLoadsTheSame) {
  TgaBytes mapped = OnePixelRow(9, 8, {0x01, 1, 0, 0x80, 1, 0x00, 0}, 2);
  mapped.height = 2;
  mapped.colorMapLength = 2;
  mapped.colorMapEntrySize = 24;
  mapped.colorMap = {1, 2, 3, 4, 5, 6};
  TgaBytes bottomRight = mapped;
  bottomRight.descriptor = 0x10;
  TgaBytes mapped32 = OnePixelRow(1, 8, {1, 0, 1}, 3);
  mapped32.colorMapLength = 2;
  mapped32.colorMapEntrySize = 32;
  mapped32.colorMap = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const TgaBytes& tga : {mapped, bottomRight, mapped32}) {
    Loaded expected = Load(tga);
    Bytes bytes = tga.Encode();
    ChildResult result = RunInChild([&] {
      int fds[2];
      if (pipe(fds) != 0 || write(fds[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        std::abort();
      }
      close(fds[1]);
      std::string path = "/dev/fd/" + std::to_string(fds[0]);
      int w, h;
      CColor* image = CTGA.Load(path.c_str(), w, h);
      std::printf("%d x %d", w, h);
      for (int i = 0; i < w * h; ++i) {
        std::printf(" %08X", image[i].Value());
      }
    });
    std::string text = std::to_string(expected.width) + " x " + std::to_string(expected.height);
    for (uint32_t pixel : expected.pixels) {
      char hex[16];
      std::snprintf(hex, sizeof hex, " %08X", pixel);
      text += hex;
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, text);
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

// A 30-byte file that claims 65535 x 65535 pixels must fail on its read without first taking
// memory for the claim (about 16 GiB of pixels, 34 GiB with the decoded bytes).
#if !defined(_WIN32)  // getrusage is POSIX's
TEST_F(CTGALoad, AHugeClaimFailsWithoutTakingItsMemory) {
  struct Case {
    const char* what;
    uint8_t imageType;
    Bytes pixels;
  };
  Bytes packets;
  for (int i = 0; i < 1000; ++i) {
    packets.insert(packets.end(), {0xFF, 1, 2, 3, 4});  // 128 000 real pixels, then the end
  }
  const Case cases[] = {{"raw", 2, Bytes(12, 7)}, {"run-length", 10, packets}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TgaBytes tga = OnePixelRow(c.imageType, 32, c.pixels, 65535);
    tga.height = 65535;
    std::string path = Store(tga);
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
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.output.rfind(path + " : Error while reading file\ngrew ", 0), 0u)
        << result.output;
    long grewKiB = std::stol(result.output.substr(result.output.find("grew ") + 5));
    std::printf("%s: peak memory grew by %ld KiB\n", c.what, grewKiB);
    EXPECT_LT(grewKiB, 8 * 1024);
  }
}
#endif

}  // namespace
