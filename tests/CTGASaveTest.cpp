// The TGA writer byte for byte: the header, the row order, the row encoder's packets, and round
// trips through the reader.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io/CTGA.h"
#include "support/Child.h"
#include "support/Files.h"

namespace {

const CColor A(0x10, 0x11, 0x12, 0x13);
const CColor B(0x20, 0x21, 0x22, 0x23);
const CColor C(0x30, 0x31, 0x32, 0x33);
const CColor D(0x40, 0x41, 0x42, 0x43);
const CColor X(0x50, 0x51, 0x52, 0x53);

// One item of an expected encoding: a packet header byte or a pixel's four bytes.
struct Item {
  Item(int header) : isPixel(false), header(static_cast<uint8_t>(header)) {}
  Item(CColor pixel) : isPixel(true), pixel(pixel) {}
  bool isPixel;
  uint8_t header = 0;
  CColor pixel;
};

Bytes Encoding(const std::vector<Item>& items) {
  Bytes bytes;
  for (const Item& item : items) {
    if (!item.isPixel) {
      bytes.push_back(item.header);
      continue;
    }
    uint32_t v = item.pixel.Value();
    bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  return bytes;
}

std::vector<CColor> Repeat(CColor pixel, int count) {
  return std::vector<CColor>(count, pixel);
}
std::vector<CColor> Then(std::vector<CColor> first, const std::vector<CColor>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}
// `count` pixels, each different from its left neighbour and from A to X.
std::vector<CColor> Distinct(int count) {
  std::vector<CColor> pixels;
  for (int i = 0; i < count; ++i) {
    pixels.push_back(CColor(i, i >> 8, 0x99, 0x01));
  }
  return pixels;
}
std::vector<Item> Items(const std::vector<CColor>& pixels, size_t from, size_t to) {
  return std::vector<Item>(pixels.begin() + from, pixels.begin() + to);
}
std::vector<Item> Join(std::initializer_list<std::vector<Item>> parts) {
  std::vector<Item> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

class CTGASave : public ::testing::Test {
 protected:
  Bytes Saved(int width, int height, const CColor* pixels, bool compress) {
    std::string path = scratch_.File("saved.tga");
    CTGA.Save(path.c_str(), width, height, pixels, compress);
    return ReadFileBytes(path);
  }
  Bytes RowEncoding(const std::vector<CColor>& row, int count) {
    std::string path = scratch_.File("row.bin");
    FileHandle* handle = CFile.Open(path.c_str(), "wb");
    CTGA.WriteRleRow(handle, row.data(), count);
    CFile.Close(handle);
    return ReadFileBytes(path);
  }
  void ExpectRoundTrip(int width, int height, const std::vector<CColor>& pixels) {
    for (bool compress : {false, true}) {
      std::string path = scratch_.File("round.tga");
      CTGA.Save(path.c_str(), width, height, pixels.data(), compress);
      int w = -1, h = -1;
      CColor* loaded = CTGA.Load(path.c_str(), w, h);
      EXPECT_EQ(w, width);
      EXPECT_EQ(h, height);
      int differing = 0;
      for (size_t i = 0; i < pixels.size(); ++i) {
        if (loaded[i] != pixels[i] && differing++ == 0) {
          ADD_FAILURE() << (compress ? "compressed" : "raw") << ": first difference at ("
                        << i % width << ", " << i / width << ")";
        }
      }
      EXPECT_EQ(differing, 0);
      delete[] loaded;
    }
  }

  ScratchDir scratch_;
};

TEST_F(CTGASave, TheHeaderOfA640By480Image) {
  std::vector<CColor> image(640 * 480);
  Bytes header = {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x20, 0x08};
  Bytes raw = Saved(640, 480, image.data(), false);
  EXPECT_EQ(raw.size(), 1228818u);
  EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 18), header);
  header[2] = 0x0A;
  Bytes compressed = Saved(640, 480, image.data(), true);
  EXPECT_EQ(Bytes(compressed.begin(), compressed.begin() + 18), header);
}

TEST_F(CTGASave, RowsGoBottomToTopAndPixelsKeepTheirAlpha) {
  const CColor red(255, 0, 0);
  const CColor clear(1, 2, 3, 0);
  const CColor image[] = {A, B, red, clear};  // row 0: A B; row 1: red, clear
  Bytes raw = Saved(2, 2, image, false);
  EXPECT_EQ(Bytes(raw.begin() + 18, raw.end()),
            (Bytes{0x00, 0x00, 0xFF, 0xFF, 0x03, 0x02, 0x01, 0x00, 0x12, 0x11, 0x10, 0x13, 0x22,
                   0x21, 0x20, 0x23}));
}

TEST_F(CTGASave, AnEmptyImageIsTheHeaderAlone) {
  for (bool compress : {false, true}) {
    for (auto size : {std::pair<int, int>{0, 3}, {3, 0}, {0, 0}}) {
      Bytes bytes = Saved(size.first, size.second, &A, compress);
      ASSERT_EQ(bytes.size(), 18u);
      EXPECT_EQ(bytes[12] | bytes[13] << 8, size.first);
      EXPECT_EQ(bytes[14] | bytes[15] << 8, size.second);
    }
  }
}

TEST_F(CTGASave, RowEncodings) {
  struct Case {
    const char* what;
    std::vector<CColor> row;
    std::vector<Item> expected;
  };
  std::vector<CColor> distinct128 = Distinct(128);
  std::vector<CColor> run3Distinct128 = Then({A, A, A}, distinct128);
  std::vector<CColor> distinct130 = Distinct(130);
  std::vector<CColor> then2X = Then(Distinct(127), {X, X});
  std::vector<CColor> then2X3 = Then(then2X, {A, B, C});
  const Case cases[] = {
      {"A", {A}, {0x00, A}},
      {"A A", {A, A}, {0x01, A, A}},
      {"A A A", {A, A, A}, {0x82, A}},
      {"A A B", {A, A, B}, {0x02, A, A, B}},
      {"B A A A", {B, A, A, A}, {0x00, B, 0x82, A}},
      {"A A A B C C D", {A, A, A, B, C, C, D}, {0x82, A, 0x03, B, C, C, D}},
      {"300 x A", Repeat(A, 300), {0xFF, A, 0xFF, A, 0xAB, A}},
      {"128 x A", Repeat(A, 128), {0xFF, A}},
      {"129 x A, B", Then(Repeat(A, 129), {B}), {0xFF, A, 0x01, A, B}},
      {"130 x A, B", Then(Repeat(A, 130), {B}), {0xFF, A, 0x02, A, A, B}},
      {"131 x A, B", Then(Repeat(A, 131), {B}), {0xFF, A, 0x82, A, 0x00, B}},
      {"128 distinct: exactly 128 pending at the end", distinct128,
       Join({{0x7F}, Items(distinct128, 0, 128)})},
      {"A A A, then 128 distinct pending at the end", run3Distinct128,
       Join({{0x82, A, 0x7F}, Items(run3Distinct128, 3, 131)})},
      {"130 distinct", distinct130,
       Join({{0x7F}, Items(distinct130, 0, 128), {0x01}, Items(distinct130, 128, 130)})},
      {"127 distinct, X X", then2X,
       Join({{0x7F}, Items(then2X, 0, 128), {0x00}, Items(then2X, 128, 129)})},
      {"127 distinct, X X, 3 more", then2X3,
       Join({{0x7F}, Items(then2X3, 0, 128), {0x03}, Items(then2X3, 128, 132)})},
      {"alpha alone makes pixels differ",
       {A, A, CColor(0x10, 0x11, 0x12, 0x14)},
       {0x02, A, A, CColor(0x10, 0x11, 0x12, 0x14)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RowEncoding(c.row, static_cast<int>(c.row.size())), Encoding(c.expected)) << c.what;
  }
  EXPECT_TRUE(RowEncoding({A}, 0).empty()) << "a row of no pixels";
}

TEST_F(CTGASave, PacketsNeverReachBeyondTheirRow) {
  // What follows a row in memory must not change its packets.
  EXPECT_EQ(RowEncoding({A, A, A}, 2), Encoding({0x01, A, A}));
  EXPECT_EQ(RowEncoding({B, A, A, A}, 3), Encoding({0x02, B, A, A}));
  // Row 1 ends in A A, row 0 starts with A: no run across, each row packs its own pixels.
  const CColor image[] = {A, B, B, C, A, A};
  Bytes bytes = Saved(3, 2, image, true);
  EXPECT_EQ(Bytes(bytes.begin() + 18, bytes.end()), Encoding({0x02, C, A, A, 0x02, A, B, B}));
}

TEST_F(CTGASave, EverySavedImageLoadsBackUnchanged) {
  std::mt19937 random(7);
  std::vector<CColor> noise(37 * 23);
  for (CColor& pixel : noise) {
    pixel = CColor(static_cast<uint32_t>(random()));
  }
  ExpectRoundTrip(37, 23, noise);

  // Runs of 1, 2, 3, 128 and 129 pixels and runs that end a row, in rows of several widths.
  for (int width : {1, 2, 3, 128, 129, 300}) {
    std::vector<CColor> image;
    int lengths[] = {1, 2, 3, 128, 129};
    for (int y = 0; y < 4; ++y) {
      for (int x = 0, run = 0, left = 0; x < width; ++x) {
        if (left == 0) {
          left = lengths[(run++ + y) % 5];
        }
        --left;
        image.push_back(CColor(run, y, width & 0xFF, (run * 37) & 0xFF));
      }
    }
    SCOPED_TRACE(width);
    ExpectRoundTrip(width, 4, image);
  }
  std::vector<CColor> flat(640 * 480, CColor(9, 8, 7));
  ExpectRoundTrip(640, 480, flat);
}

// The largest sizes that the header holds, 65535 x 1 and 1 x 65535, are written and read back.
TEST_F(CTGASave, TheLargestSizesTheHeaderHolds) {
  std::vector<CColor> pixels;
  for (int i = 0; i < 65535; ++i) {
    pixels.push_back(i % 300 < 150 ? A : CColor(i, i >> 8, 0x77));  // runs, then raw stretches
  }
  for (auto size : {std::pair<int, int>{65535, 1}, {1, 65535}}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    Bytes raw = Saved(size.first, size.second, pixels.data(), false);
    ASSERT_EQ(raw.size(), 18u + 65535u * 4);
    EXPECT_EQ(raw[12] | raw[13] << 8, size.first);
    EXPECT_EQ(raw[14] | raw[15] << 8, size.second);
    ExpectRoundTrip(size.first, size.second, pixels);
  }
}

#if !defined(__EMSCRIPTEN__)  // node, which runs the browser build's tests, has no fork
TEST_F(CTGASave, ASizeTheHeaderCannotHoldIsRefusedBeforeTheFileIsOpened) {
  std::string path = scratch_.File("refused.tga");
  for (auto size : {std::pair<int, int>{65536, 1}, {1, 65536}, {-1, 1}, {1, -5}}) {
    ChildResult result =
        RunInChild([&] { CTGA.Save(path.c_str(), size.first, size.second, &A, true); });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "TGA " + path + " : Image size " + std::to_string(size.first) + " x " +
                                 std::to_string(size.second) + " is outside 0 to 65535\n");
    EXPECT_FALSE(std::filesystem::exists(path)) << "the file was created";
  }
}

#endif

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // a limit on a file's size is POSIX's
TEST_F(CTGASave, AFailedWriteEndsTheSaveAndKeepsWhatWasWritten) {
  std::string path = scratch_.File("partial.tga");
  std::vector<CColor> image(256 * 256, A);  // more than the stream buffers at once
  ChildResult result = RunInChild([&] {
    LimitFileSize(100000);
    CTGA.Save(path.c_str(), 256, 256, image.data(), false);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, path + " : Error while writing file\n");
  Bytes kept = ReadFileBytes(path);
  ASSERT_EQ(kept.size(), 100000u);
  EXPECT_EQ(kept[2], 2);
  EXPECT_EQ(Bytes(kept.begin() + 18, kept.begin() + 22), (Bytes{0x12, 0x11, 0x10, 0x13}));
}
#endif

#if !defined(__EMSCRIPTEN__)  // node, which runs the browser build's tests, has no fork
TEST_F(CTGASave, AFileThatCannotBeCreated) {
  std::string path = scratch_.File("no/such/dir.tga");
  ChildResult result = RunInChild([&] { CTGA.Save(path.c_str(), 1, 1, &A, false); });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, path + " : Error while opening file\n");
}
#endif

}  // namespace
