// The TGA writer byte for byte: the header, the row order, the row encoder's packets, and round
// trips through the reader.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/Child.h"
#include "support/Files.h"
#include "tesk/common/Platform.h"
#include "tesk/io/CTGA.h"

namespace {

// Checks the bytes, packets and file-system effects of saving a TGA image. The fixture saves into
// its own scratch folder and reads the file back, and the expected packets are built from lists
// that mix header bytes with pixels. Saves that should fail, be killed or run as another user or
// under another umask happen in a child process, so the test itself survives them and keeps its
// own limits and rights. The later tests compare folder listings, file modes, owners and links
// before and after a save, to tell a file replaced by a rename from one written in place. Which
// tests are compiled depends on the platform.
const CColor A(0x10, 0x11, 0x12, 0x13);
const CColor B(0x20, 0x21, 0x22, 0x23);
const CColor C(0x30, 0x31, 0x32, 0x33);
const CColor D(0x40, 0x41, 0x42, 0x43);
const CColor X(0x50, 0x51, 0x52, 0x53);

// One item of an expected encoding: a packet header byte or a pixel's four bytes.
struct Item {
  // Both constructors convert implicitly, so that an expected row can be written as a plain list
  // such as {0x82, A}: the integer becomes a header byte and the colour becomes a pixel.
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
    // The lowest byte goes first, which gives blue, green, red, alpha. A is 0x13101112 as a value
    // and becomes 12 11 10 13.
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
    // Red and green carry the low and the next byte of i, so pixels 255 and 256 still differ. Blue
    // 0x99 and alpha 0x01 occur in none of the named colours, so joining this stretch to one of
    // them makes no accidental run.
    pixels.push_back(CColor(i, i >> 8, 0x99, 0x01));
  }
  return pixels;
}
// Turns the pixels from `from` up to but not including `to` into items, through the implicit
// conversion. The caller keeps both within the vector, as there is no check.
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

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// Whether `name` is the temporary file that a save of `file` writes first: ".FILE.XXXXXX.tmp".
bool IsTemporaryFileOf(const std::string& name, const std::string& file) {
  std::string prefix = "." + file + ".";
  // The ten characters after the prefix are six letters or digits and ".tmp". For "victim.tga" the
  // prefix has 12 characters, so the name must have 22. The length is tested first, which keeps
  // the later offsets from the end inside the name.
  return name.size() == prefix.size() + 10 && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - 4, 4, ".tmp") == 0 &&
         std::all_of(name.begin() + prefix.size(), name.end() - 4,
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}
#endif

using Names = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so every test starts with a scratch folder of its
// own. Helpers leave their files in it, which is why listings of scratch_ below include
// "saved.tga" once Saved has run.
class CTGASave : public ::testing::Test {
 protected:
  // Goes through a real file and returns its bytes. A second call overwrites the first file, so
  // results are compared as returned bytes and not by path.
  Bytes Saved(int width, int height, const CColor* pixels, bool compress) {
    std::string path = scratch_.File("saved.tga");
    CTGA.Save(path.c_str(), width, height, pixels, compress);
    return ReadFileBytes(path);
  }
  // Encodes one row without a TGA header. The count is separate from the row's size so that a test
  // can place further pixels in memory behind the row and see that they have no effect. The handle
  // is closed before reading so that buffered bytes reach the file.
  Bytes RowEncoding(const std::vector<CColor>& row, int count) {
    std::string path = scratch_.File("row.bin");
    FileHandle* handle = CFile.Open(path.c_str(), "wb");
    CTGA.WriteRleRow(handle, row.data(), count);
    CFile.Close(handle);
    return ReadFileBytes(path);
  }
  // Saves and loads the image both raw and compressed. The pixels must number width times height,
  // in the order that Save takes them, since they are compared index by index.
  void ExpectRoundTrip(int width, int height, const std::vector<CColor>& pixels) {
    for (bool compress : {false, true}) {
      std::string path = scratch_.File("round.tga");
      CTGA.Save(path.c_str(), width, height, pixels.data(), compress);
      // Sizes of -1 match no image, so a load that leaves them unset fails the checks below.
      int w = -1, h = -1;
      CColor* loaded = CTGA.Load(path.c_str(), w, h);
      EXPECT_EQ(w, width);
      EXPECT_EQ(h, height);
      int differing = 0;
      for (size_t i = 0; i < pixels.size(); ++i) {
        // The counter goes up for each differing pixel, but the failure text is added just for the
        // first, so a wholly wrong image gives one position and not thousands of messages.
        if (loaded[i] != pixels[i] && differing++ == 0) {
          ADD_FAILURE() << (compress ? "compressed" : "raw") << ": first difference at ("
                        << i % width << ", " << i / width << ")";
        }
      }
      EXPECT_EQ(differing, 0);
      // Load hands over an array that the caller must free with delete[].
      delete[] loaded;
    }
  }

  ScratchDir scratch_;
};

TEST_F(CTGASave, TheHeaderOfA640By480Image) {
  std::vector<CColor> image(640 * 480);
  // Byte 2 is the image type, 2 for uncompressed true colour. Width and height follow at bytes 12
  // and 14, low byte first: 640 is 0x0280, so 80 02, and 480 is 0x01E0, so E0 01. Then come 32
  // bits a pixel and a descriptor of 8 alpha bits, whose clear origin bits mean that the bottom
  // row comes first.
  Bytes header = {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x20, 0x08};
  Bytes raw = Saved(640, 480, image.data(), false);
  // 18 header bytes and 640 * 480 * 4 = 1,228,800 bytes of pixels, with no footer behind them.
  EXPECT_EQ(raw.size(), 1228818u);
  EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 18), header);
  // Type 10 is run-length encoded true colour. The rest of the header must be the same as for the
  // raw file.
  header[2] = 0x0A;
  Bytes compressed = Saved(640, 480, image.data(), true);
  EXPECT_EQ(Bytes(compressed.begin(), compressed.begin() + 18), header);
}

TEST_F(CTGASave, RowsGoBottomToTopAndPixelsKeepTheirAlpha) {
  const CColor red(255, 0, 0);
  const CColor clear(1, 2, 3, 0);
  const CColor image[] = {A, B, red, clear};  // row 0: A B; row 1: red, clear
  // Row 1 is the lower one and comes first in the file. Red lands as 00 00 FF FF, its alpha 255 by
  // default, and the pixel with alpha 0 keeps its colour bytes 03 02 01.
  Bytes raw = Saved(2, 2, image, false);
  EXPECT_EQ(Bytes(raw.begin() + 18, raw.end()),
            (Bytes{0x00, 0x00, 0xFF, 0xFF, 0x03, 0x02, 0x01, 0x00, 0x12, 0x11, 0x10, 0x13, 0x22,
                   0x21, 0x20, 0x23}));
}

TEST_F(CTGASave, AnEmptyImageIsTheHeaderAlone) {
  for (bool compress : {false, true}) {
    // A zero in one dimension must not clear the other: 0 x 3 still stores a height of 3. One
    // pixel is enough to point at, since the image has none.
    for (auto size : {std::pair<int, int>{0, 3}, {3, 0}, {0, 0}}) {
      Bytes bytes = Saved(size.first, size.second, &A, compress);
      ASSERT_EQ(bytes.size(), 18u);
      EXPECT_EQ(bytes[12] | bytes[13] << 8, size.first);
      EXPECT_EQ(bytes[14] | bytes[15] << 8, size.second);
    }
  }
}

// A packet header holds the pixel count less one in its low seven bits, and its top bit marks a
// run. So 0x82 with one pixel stands for three equal ones, while 0x02 is followed by three pixels
// written out.
TEST_F(CTGASave, RowEncodings) {
  struct Case {
    const char* what;
    std::vector<CColor> row;
    std::vector<Item> expected;
  };
  std::vector<CColor> distinct128 = Distinct(128);
  std::vector<CColor> run3Distinct128 = Then({A, A, A}, distinct128);
  std::vector<CColor> distinct130 = Distinct(130);
  // 129 pixels whose last two are equal, so that the limit of 128 pixels in a raw packet falls
  // between the two X.
  std::vector<CColor> then2X = Then(Distinct(127), {X, X});
  std::vector<CColor> then2X3 = Then(then2X, {A, B, C});
  // The table fixes the encoder's choices. Three or more equal pixels become a run, while a pair
  // stays in the raw packet around it. Long runs are cut at 128: 300 gives 128, 128 and 44, and 44
  // is 0x80 + 43 = 0xAB. What remains after a cut is judged anew: of 130 A before a B, two are
  // left and go raw as 0x02 A A B, while of 131 three are left and make a run, 0x82.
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
  // A count of zero writes nothing, not even a packet header, since a header cannot express zero
  // pixels.
  EXPECT_TRUE(RowEncoding({A}, 0).empty()) << "a row of no pixels";
}

TEST_F(CTGASave, PacketsNeverReachBeyondTheirRow) {
  // What follows a row in memory must not change its packets.
  EXPECT_EQ(RowEncoding({A, A, A}, 2), Encoding({0x01, A, A}));
  // With the fourth pixel read by mistake, the three A would form a run. Within the count of 3
  // there are just two, so the whole row stays raw.
  EXPECT_EQ(RowEncoding({B, A, A, A}, 3), Encoding({0x02, B, A, A}));
  // Row 1 ends in A A, row 0 starts with A: no run across, each row packs its own pixels.
  const CColor image[] = {A, B, B, C, A, A};
  // The file holds row 1, C A A, and then row 0, A B B. An encoder that took them as one stream
  // would find A A A across the boundary and write a run of three.
  Bytes bytes = Saved(3, 2, image, true);
  EXPECT_EQ(Bytes(bytes.begin() + 18, bytes.end()), Encoding({0x02, C, A, A, 0x02, A, B, B}));
}

TEST_F(CTGASave, EverySavedImageLoadsBackUnchanged) {
  // The fixed seed makes the noise the same on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<CColor> noise(37 * 23);
  for (CColor& pixel : noise) {
    // The whole 32-bit value is random, alpha included, so the trip covers arbitrary alpha as well
    // as colour.
    pixel = CColor(static_cast<uint32_t>(random()));
  }
  ExpectRoundTrip(37, 23, noise);

  // Runs of 1, 2, 3, 128 and 129 pixels and runs that end a row, in rows of several widths.
  for (int width : {1, 2, 3, 128, 129, 300}) {
    std::vector<CColor> image;
    int lengths[] = {1, 2, 3, 128, 129};
    for (int y = 0; y < 4; ++y) {
      // `left` counts what remains of the current run, and `run` picks the next length when it
      // reaches zero. Adding y starts each row at another length: row 0 begins with 1, 2, 3 and
      // row 3 with 128, 129, 1. The row's width cuts the last run short, which gives runs that end
      // with their row.
      for (int x = 0, run = 0, left = 0; x < width; ++x) {
        if (left == 0) {
          left = lengths[(run++ + y) % 5];
        }
        --left;
        // `run` is already one past the index used for the length, and it stays the same until the
        // next run begins. As red it keeps a run's pixels equal and makes neighbouring runs
        // differ.
        image.push_back(CColor(run, y, width & 0xFF, (run * 37) & 0xFF));
      }
    }
    SCOPED_TRACE(width);
    ExpectRoundTrip(width, 4, image);
  }
  // Each row of 640 equal pixels needs five full runs of 128, with nothing left over.
  std::vector<CColor> flat(640 * 480, CColor(9, 8, 7));
  ExpectRoundTrip(640, 480, flat);
}

// The largest sizes that the header holds, 65535 x 1 and 1 x 65535, are written and read back.
TEST_F(CTGASave, TheLargestSizesTheHeaderHolds) {
  std::vector<CColor> pixels;
  for (int i = 0; i < 65535; ++i) {
    // 150 pixels of A exceed one packet and split into 128 and 22, and the 150 differing ones that
    // follow also exceed a raw packet. As 1 x 65535 the same pixels make rows of a single pixel,
    // where no run can form.
    pixels.push_back(i % 300 < 150 ? A : CColor(i, i >> 8, 0x77));  // runs, then raw stretches
  }
  for (auto size : {std::pair<int, int>{65535, 1}, {1, 65535}}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    Bytes raw = Saved(size.first, size.second, pixels.data(), false);
    // 262,158 bytes. ASSERT stops here on a wrong length, so that the header bytes below are not
    // read from a file too short to hold them.
    ASSERT_EQ(raw.size(), 18u + 65535u * 4);
    EXPECT_EQ(raw[12] | raw[13] << 8, size.first);
    EXPECT_EQ(raw[14] | raw[15] << 8, size.second);
    ExpectRoundTrip(size.first, size.second, pixels);
  }
}

#if !defined(__EMSCRIPTEN__)  // node, which runs the browser build's tests, has no fork
// A refused save ends its process with status 1 and a message, so each one runs in a child and the
// test reads its status and output.
TEST_F(CTGASave, ASizeTheHeaderCannotHoldIsRefusedBeforeTheFileIsOpened) {
  std::string path = scratch_.File("refused.tga");
  // Each case breaks the range with one dimension, above and below it. Just one pixel is passed,
  // which suffices because the size must be refused before any pixel is used.
  for (auto size : {std::pair<int, int>{65536, 1}, {1, 65536}, {-1, 1}, {1, -5}}) {
    ChildResult result =
        RunInChild([&] { CTGA.Save(path.c_str(), size.first, size.second, &A, true); });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "TGA " + path + " : Image size " + std::to_string(size.first) + " x " +
                                 std::to_string(size.second) + " is outside 0 to 65535\n");
    EXPECT_FALSE(std::filesystem::exists(path)) << "the file was created";
    // An empty folder also rules out a temporary file, which the check of the path alone would
    // miss.
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.Path())) << "a file was left";
  }
}

#endif

TEST_F(CTGASave, ASaveOverAnExistingFileReplacesItWhole) {
  std::string path = scratch_.File("existing.tga");
  // The old file is far longer than the new one, which takes 36 bytes: the header and two rows of
  // one packet header and two pixels. An overwrite without truncation would leave old bytes at the
  // end.
  WriteFileBytes(path, Bytes(5000, 0xAB));
  const CColor image[] = {A, B, C, D};
  CTGA.Save(path.c_str(), 2, 2, image, true);
  EXPECT_TRUE(ReadFileBytes(path) == Saved(2, 2, image, true));
  // "saved.tga" comes from the Saved call just above. Any other name would be a temporary file
  // left behind.
  EXPECT_EQ(DirectoryEntries(scratch_.Path()), (Names{"existing.tga", "saved.tga"}));
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // a limit on a file's size is POSIX's
TEST_F(CTGASave, AFailedSaveLeavesTheFileAsItWasAndNothingBeside) {
  struct Case {
    const char* what;
    bool existing;
    int side;  // of a square image of A, saved raw
    int64_t limit;
    std::string message;
  };
  // The two sizes put the failure at different moments. The larger image overflows the stream's
  // buffer and fails while its rows are being written. The smaller one, 18 + 100 * 100 * 4 bytes,
  // first meets its limit when the close flushes the buffer. Either way the old file must survive,
  // or no file must appear.
  const Case cases[] = {
      // 262,162 bytes: the stream's buffer fills, and a write fails.
      {"a write fails over an existing file", true, 256, 100000, "Error while writing file"},
      {"a write fails on a new file", false, 256, 100000, "Error while writing file"},
      // 40,018 bytes, all in the stream's buffer until the close, which fails.
      {"the close fails over an existing file", true, 100, 20000, "Error while closing file"},
      {"the close fails on a new file", false, 100, 20000, "Error while closing file"},
  };
  const Bytes old(5000, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, so that the listing below shows the leavings of this case alone.
    ScratchDir dir;
    std::string path = dir.File("kept.tga");
    if (c.existing) {
      WriteFileBytes(path, old);
    }
    std::vector<CColor> image(c.side * c.side, A);
    ChildResult result = RunInChild([&] {
      // Set inside the child, because the limit holds for the whole process and would otherwise
      // stop the test's own writes too.
      LimitFileSize(c.limit);
      CTGA.Save(path.c_str(), c.side, c.side, image.data(), false);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, path + " : " + c.message + "\n");
    EXPECT_EQ(DirectoryEntries(dir.Path()), c.existing ? Names{"kept.tga"} : Names{});
    if (c.existing) {
      EXPECT_TRUE(ReadFileBytes(path) == old);
    }
  }
}

// In a child: the save is killed with SIGKILL at its first write beyond `limit` bytes.
void SaveKilledMidway(const std::string& path, const std::vector<CColor>& image, int64_t limit) {
  LimitFileSize(limit);
  // Installed after the limit is set, so that this handler is the one in force whatever
  // LimitFileSize does with the signal.
  signal(SIGXFSZ, [](int) { raise(SIGKILL); });
  CTGA.Save(path.c_str(), 256, 256, image.data(), false);
}

TEST_F(CTGASave, ASaveKilledMidwayLeavesTheOldFileAndOnlyItsTemporaryFile) {
  std::string path = scratch_.File("victim.tga");
  const Bytes old(5000, 0x5A);
  WriteFileBytes(path, old);
  std::vector<CColor> image(256 * 256, A);
  ChildResult result = RunInChild([&] { SaveKilledMidway(path, image, 100000); });
  EXPECT_FALSE(result.exited);
  EXPECT_EQ(result.status, SIGKILL);
  EXPECT_TRUE(ReadFileBytes(path) == old);
  Names names = DirectoryEntries(scratch_.Path());
  // The checks below index both names, so the count is asserted first. The leading dot sorts
  // before letters, which puts the temporary file at index 0.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(IsTemporaryFileOf(names[0], "victim.tga")) << names[0];
  EXPECT_EQ(names[1], "victim.tga");
  // The write that crosses the limit is cut off at it, and the next one raises the signal, so
  // exactly `limit` bytes are on disk.
  EXPECT_EQ(ReadFileBytes(scratch_.File(names[0])).size(), 100000u) << "killed midway";
  struct stat info;
  ASSERT_EQ(stat(scratch_.File(names[0]).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "the new contents are readable by the saver alone";
}

TEST_F(CTGASave, ASymbolicLinkIsWrittenThroughToItsTarget) {
  // Link and target lie in two folders, so that a listing of each tells where the temporary file
  // was made.
  ScratchDir real;
  ScratchDir links;
  std::string target = real.File("target.tga");
  std::string link = links.File("link.tga");
  const Bytes old(5000, 0x5A);
  WriteFileBytes(target, old);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  // Killed midway: the temporary file was written beside the target, not beside the link.
  std::vector<CColor> image(256 * 256, A);
  ChildResult killed = RunInChild([&] { SaveKilledMidway(link, image, 100000); });
  EXPECT_EQ(killed.status, SIGKILL);
  EXPECT_EQ(DirectoryEntries(links.Path()), Names{"link.tga"});
  Names names = DirectoryEntries(real.Path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(IsTemporaryFileOf(names[0], "target.tga")) << names[0];
  EXPECT_TRUE(ReadFileBytes(target) == old);
  // The killed save's file has to go before the second half, whose listing must show the target
  // alone.
  std::filesystem::remove(real.File(names[0]));

  // Saved: the link still leads to the target, which holds the new file.
  const CColor small[] = {A, B, C, D};
  CTGA.Save(link.c_str(), 2, 2, small, false);
  // A rename onto the link's own name would have put a regular file in its place and left the
  // target with its old contents.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), target);
  EXPECT_TRUE(ReadFileBytes(target) == Saved(2, 2, small, false));
  EXPECT_EQ(DirectoryEntries(real.Path()), Names{"target.tga"});
  EXPECT_EQ(DirectoryEntries(links.Path()), Names{"link.tga"});
}

TEST_F(CTGASave, ALinkToNoFileYetMakesItWhereItLeads) {
  ScratchDir real;
  ScratchDir links;
  std::string target = real.File("new.tga");
  std::string link = links.File("link.tga");
  // Relative, through a second link: each is followed from its own folder.
  ASSERT_EQ(symlink(target.c_str(), links.File("first").c_str()), 0);
  ASSERT_EQ(symlink("first", link.c_str()), 0);

  std::vector<CColor> image(256 * 256, A);
  ChildResult killed = RunInChild([&] { SaveKilledMidway(link, image, 100000); });
  EXPECT_EQ(killed.status, SIGKILL);
  EXPECT_EQ(DirectoryEntries(links.Path()), (Names{"first", "link.tga"}));
  Names names = DirectoryEntries(real.Path());
  // With no old file at the target, the temporary file is all there is: a killed first save must
  // not leave a partial image under the final name.
  ASSERT_EQ(names.size(), 1u) << "no part of the image where the link leads";
  EXPECT_TRUE(IsTemporaryFileOf(names[0], "new.tga")) << names[0];
  std::filesystem::remove(real.File(names[0]));

  const CColor small[] = {A, B, C, D};
  CTGA.Save(link.c_str(), 2, 2, small, false);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(ReadFileBytes(target) == Saved(2, 2, small, false));
  EXPECT_EQ(DirectoryEntries(real.Path()), Names{"new.tga"});
}

TEST_F(CTGASave, PermissionsAreKeptAndANewFileGetsWhatFopenGives) {
  struct Case {
    const char* what;
    bool existing;
    mode_t mode;  // of the existing file
    mode_t mask;  // the umask during the save
    mode_t expected;
  };
  // Expected modes follow what a plain write would give. An existing file keeps its bits whatever
  // the umask says, while a new one gets 0666 less the umask, so 027 leaves 0640. The set-ID cases
  // matter because a later write or change of owner can clear those bits on Linux, so a save that
  // set them too early could lose them.
  const Case cases[] = {
      {"an existing file keeps its mode", true, 0640, 022, 0640},
      {"even one that the umask would not give", true, 0606, 077, 0606},
      {"set-group-ID", true, 02644, 022, 02644},
      {"set-user-ID, set-group-ID and sticky", true, 07755, 022, 07755},
      {"a new file gets 0666 less the umask", false, 0, 027, 0640},
      {"a new file with no umask", false, 0, 0, 0666},
  };
  const CColor image[] = {A, B, C, D};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = scratch_.File("mode-" + std::to_string(n++) + ".tga");
    if (c.existing) {
      WriteFileBytes(path, Bytes(10, 1));
      // Sets the mode exactly, since chmod ignores the umask that shaped the file when it was
      // created.
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    ChildResult result = RunInChild([&] {
      // The umask belongs to the process, so changing it in the child leaves the test and the next
      // case alone.
      umask(c.mask);
      CTGA.Save(path.c_str(), 2, 2, image, false);
    });
    ASSERT_EQ(result.status, 0) << result.output;
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    // 34 bytes, the header and four pixels, where the old file had 10, so the kept mode is that of
    // a file really saved anew.
    EXPECT_EQ(info.st_size, 18 + 16);
  }
}

// In a child: from now on, not the superuser, whom no permission stops.
void DropPrivileges() {
  // The group goes first, because after setuid the process may no longer change it. Status 125
  // differs from the 0 and 1 that the tests expect, so a failed drop is not taken for a result of
  // the save.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
    std::_Exit(125);
  }
}

TEST_F(CTGASave, WhatMayNotBeReplacedIsWrittenInPlaceOrRefused) {
  const CColor image[] = {A, B, C, D};
  // Saved before any folder is locked, and into scratch_, so it adds nothing to the listing of
  // `folder`.
  Bytes expected = Saved(2, 2, image, false);
  ScratchDir folder;
  std::string writable = folder.File("writable.tga");
  std::string readOnly = folder.File("read-only.tga");
  WriteFileBytes(writable, Bytes(100, 1));
  WriteFileBytes(readOnly, Bytes(100, 2));
  ASSERT_EQ(chmod(writable.c_str(), 0666), 0);
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  // With no write permission on the folder neither a temporary file nor a rename is possible, and
  // the one way left is to write into the file, which its mode 0666 allows.
  ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);  // takes no new files
  ChildResult inPlace = RunInChild([&] {
    DropPrivileges();
    CTGA.Save(writable.c_str(), 2, 2, image, false);
  });
  EXPECT_EQ(inPlace.status, 0) << inPlace.output;
  EXPECT_TRUE(ReadFileBytes(writable) == expected);
  ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);  // takes new files: a rename could replace it
  ChildResult refused = RunInChild([&] {
    DropPrivileges();
    // A rename needs rights on the folder and not on the file, so it would get past mode 0444. The
    // save must refuse as a plain open for writing does.
    CTGA.Save(readOnly.c_str(), 2, 2, image, false);
  });
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, readOnly + " : Error while opening file\n");
  EXPECT_TRUE(ReadFileBytes(readOnly) == Bytes(100, 2));
  EXPECT_EQ(DirectoryEntries(folder.Path()), (Names{"read-only.tga", "writable.tga"}));
}

TEST_F(CTGASave, WhatIsNotARegularFileIsWrittenInPlace) {
  const CColor image[] = {A, B, C, D};
  Bytes expected = Saved(2, 2, image, false);

  // Run by the superuser, a save that renamed would put a regular file in place of the device. The
  // loop below looks for a temporary file left in /dev.
  ChildResult null = RunInChild([&] { CTGA.Save("/dev/null", 2, 2, image, false); });
  EXPECT_EQ(null.status, 0) << null.output;
  for (const std::string& name : DirectoryEntries("/dev")) {
    EXPECT_FALSE(IsTemporaryFileOf(name, "null")) << name;
  }

  std::string fifo = scratch_.File("fifo.tga");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Bytes received;
  // Opening a FIFO for writing waits until someone opens it for reading, so the reader must
  // already run in a thread of its own or the save would block.
  std::thread reader([&] { received = ReadFileBytes(fifo); });
  CTGA.Save(fifo.c_str(), 2, 2, image, false);
  // Joined before `received` is looked at: the thread writes it, and it is whole once the save has
  // closed its end.
  reader.join();
  EXPECT_TRUE(received == expected);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(DirectoryEntries(scratch_.Path()), (Names{"fifo.tga", "saved.tga"}));

  // Standard output, a pipe here, then a regular file: the descriptor's file itself is written,
  // as a second name for it shows, not a new file put in its place.
  ChildResult piped = RunInChild([&] { CTGA.Save("/dev/stdout", 2, 2, image, false); });
  EXPECT_EQ(piped.status, 0);
  // The child's output must equal the image exactly, so the save may print nothing of its own to
  // standard output.
  EXPECT_TRUE(Bytes(piped.output.begin(), piped.output.end()) == expected);
  std::string out = scratch_.File("out.tga");
  std::string other = scratch_.File("out-link");
  WriteFileBytes(out, Bytes(100, 1));
  // A hard link names the same inode. Had the save renamed a new file to out.tga, this name would
  // still show the 100 old bytes.
  ASSERT_EQ(link(out.c_str(), other.c_str()), 0);
  ChildResult redirected = RunInChild([&] {
    int fd = open(out.c_str(), O_WRONLY);
    // Standard output becomes the file itself. It was opened without truncation, so old bytes
    // beyond the 34 new ones would show if the save did not cut the file.
    dup2(fd, STDOUT_FILENO);
    close(fd);
    CTGA.Save("/dev/stdout", 2, 2, image, false);
  });
  EXPECT_EQ(redirected.status, 0);
  EXPECT_TRUE(ReadFileBytes(other) == expected);
  EXPECT_TRUE(ReadFileBytes(out) == expected);
  EXPECT_EQ(DirectoryEntries(scratch_.Path()),
            (Names{"fifo.tga", "out-link", "out.tga", "saved.tga"}));
}

// A rename would separate the two names, so a file with several links has its inode written. The
// failed save shows that this happens after the whole image has been written successfully
// elsewhere.
TEST_F(CTGASave, OtherLinksToTheFileShowTheNewImageAndAFailedSaveChangesNone) {
  std::string path = scratch_.File("h1.tga");
  std::string other = scratch_.File("h2.tga");
  const Bytes old(5000, 0x5A);
  WriteFileBytes(path, old);
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  std::vector<CColor> big(256 * 256, A);
  ChildResult failed = RunInChild([&] {
    LimitFileSize(100000);
    CTGA.Save(path.c_str(), 256, 256, big.data(), false);
  });
  EXPECT_EQ(failed.output, path + " : Error while writing file\n");
  // Read through the second name, which would show any change to the shared inode.
  EXPECT_TRUE(ReadFileBytes(other) == old) << "the file was written before its image was whole";

  const CColor image[] = {A, B, C, D};
  CTGA.Save(path.c_str(), 2, 2, image, true);
  Bytes expected = Saved(2, 2, image, true);
  EXPECT_TRUE(ReadFileBytes(path) == expected);
  EXPECT_TRUE(ReadFileBytes(other) == expected);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // An unchanged inode number and a link count of 2 show that both names still lead to the one
  // file.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file itself is written";
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(DirectoryEntries(scratch_.Path()), (Names{"h1.tga", "h2.tga", "saved.tga"}));
}

// In a child: from now on the user and group `id`, not the superuser, whom no permission stops.
void BecomeUser(uid_t id) {
  // The order matters: clearing the supplementary groups and changing the group both need the
  // privilege that setuid gives up. Without the first step the child would keep the superuser's
  // groups and the access they give.
  if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
    std::_Exit(125);
  }
}

const uid_t kNobody = 65534;
const uid_t kSomeoneElse = 65533;

TEST_F(CTGASave, TheOwnerAndGroupAreKeptWhereTheSaverMayGiveThem) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs the superuser, who alone may give a file to another user";
  }
  const CColor image[] = {A, B, C, D};
  struct Case {
    const char* what;
    mode_t mode;
  };
  for (const Case& c : {Case{"a private file", 0640}, Case{"a set-user-ID program", 06755}}) {
    SCOPED_TRACE(c.what);
    std::string path = scratch_.File("owned.tga");
    WriteFileBytes(path, Bytes(10, 1));
    // The owner is changed before the mode, since chown can clear the set-user-ID and set-group-ID
    // bits. The save faces the same order when it gives its new file the old one's owner and mode.
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    CTGA.Save(path.c_str(), 2, 2, image, false);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(info.st_size, 18 + 16);
  }
}

TEST_F(CTGASave, AnotherUsersFileIsWrittenInPlaceInASharedOrStickyFolder) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs the superuser, to make files of two other users";
  }
  const CColor image[] = {A, B, C, D};
  Bytes expected = Saved(2, 2, image, false);
  // Without the sticky bit the rename would work but give the file to the saver; with it the
  // rename is refused.
  for (mode_t folderMode : {0777, 01777}) {
    SCOPED_TRACE(folderMode);
    ScratchDir shared;
    ASSERT_EQ(chmod(shared.Path().c_str(), folderMode), 0);
    std::string path = shared.File("theirs.tga");
    WriteFileBytes(path, Bytes(100, 1));
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    // Write permission for everyone is what lets the second user write into the file at all.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ChildResult result = RunInChild([&] {
      BecomeUser(kSomeoneElse);
      CTGA.Save(path.c_str(), 2, 2, image, false);
    });
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(ReadFileBytes(path) == expected);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    EXPECT_EQ(DirectoryEntries(shared.Path()), Names{"theirs.tga"});
  }
}

TEST_F(CTGASave, NamesAndPathsAsLongAsAPlainWriteTakes) {
  const CColor image[] = {A, B, C, D};
  Bytes expected = Saved(2, 2, image, false);
  std::string cjk;
  for (int i = 0; i < 67; ++i) {
    cjk += "\xE6\xBC\xA2";  // 漢, three bytes
  }
  // A path within a few bytes of the system's limit, its folders as long as names may be.
  std::string deep = scratch_.Path();
  const size_t kPathLimit = 4096;
  // The limit counts the terminating null, so a path has at most 4095 characters. A folder of 255
  // is added while it, its slash and a last "/f.tga" still fit below that.
  while (deep.size() + 1 + 255 + 1 + 5 < kPathLimit - 1) {
    deep += "/" + std::string(255, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  // Fills what is left after two slashes and the five characters of "f.tga". From a scratch path
  // of 20 characters the loop reaches 3860, this folder gets 228, and the file's path comes to
  // 3860 + 1 + 228 + 6 = 4095.
  std::string lastFolder(kPathLimit - 1 - deep.size() - 1 - 1 - 5, 'e');
  deep += "/" + lastFolder;
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  // Each path defeats a simple way of naming the temporary file. Added to a name of 255 bytes, the
  // dots, random characters and ".tmp" exceed the limit for a name. Beside f.tga the temporary
  // name has 17 characters in place of 5, so its full path would exceed the limit for a path.
  for (const std::string& path : {scratch_.File(std::string(251, 'n') + ".tga"),
                                  scratch_.File(cjk + ".tga"), deep + "/f.tga"}) {
    SCOPED_TRACE(path.size());
    // The same save twice: the first finds no file and creates it, the second finds the one just
    // made.
    for (const char* what : {"new", "replaced"}) {
      SCOPED_TRACE(what);
      ChildResult result = RunInChild([&] { CTGA.Save(path.c_str(), 2, 2, image, false); });
      ASSERT_EQ(result.status, 0) << result.output;
      EXPECT_TRUE(ReadFileBytes(path) == expected);
    }
  }
  EXPECT_EQ(deep.size() + 6, kPathLimit - 1);

  // The temporary file keeps whole characters of a long name.
  std::string path = scratch_.File(cjk + ".tga");
  std::vector<CColor> big(256 * 256, A);
  ChildResult killed = RunInChild([&] { SaveKilledMidway(path, big, 100000); });
  EXPECT_EQ(killed.status, SIGKILL);
  // The name is 201 bytes of three-byte characters and ".tga". The temporary name keeps 198 of
  // them, 66 whole characters, and the 67th is dropped rather than split.
  std::string kept = "." + cjk.substr(0, 198) + ".";
  int temporaries = 0;
  for (const std::string& name : DirectoryEntries(scratch_.Path())) {
    if (name.compare(0, 1, ".") == 0) {
      ++temporaries;
      EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << name;
      // The kept part is followed by six random characters and ".tmp".
      EXPECT_EQ(name.size(), kept.size() + 10);
    }
  }
  EXPECT_EQ(temporaries, 1);
}

#if defined(__linux__)
TEST_F(CTGASave, ExtendedAttributesAndAccessListsAreKept) {
  std::string path = scratch_.File("noted.tga");
  WriteFileBytes(path, Bytes(10, 1));
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  const std::string note = "a note of the user's";
  if (setxattr(path.c_str(), "user.note", note.data(), note.size(), 0) != 0) {
    GTEST_SKIP() << "the scratch folder's file system has no extended attributes: "
                 << std::strerror(errno);
  }
  // user::rw-, user:nobody:rw-, group::---, mask::rw-, other::---, as the system stores them.
  struct Entry {
    uint16_t tag, permissions;
    uint32_t id;
  };
  const uint32_t kNone = 0xFFFFFFFF;
  const Entry entries[] = {
      {0x01, 6, kNone}, {0x02, 6, kNobody}, {0x04, 0, kNone}, {0x10, 6, kNone}, {0x20, 0, kNone}};
  // Four bytes of version and five entries of eight bytes, 44 in all. Bytes that are not filled in
  // below stay zero.
  Bytes acl(4 + sizeof entries);
  acl[0] = 2;  // the format's version, then the entries
  std::memcpy(&acl[4], entries, sizeof entries);
  // Some file systems take user attributes but no access lists. The test then goes on with the
  // note alone.
  bool hasAcl = setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  struct stat before;
  // Taken after the list is set, because with an access list the group bits of the mode show its
  // mask entry.
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  const CColor image[] = {A, B, C, D};
  CTGA.Save(path.c_str(), 2, 2, image, false);
  EXPECT_TRUE(ReadFileBytes(path) == Saved(2, 2, image, false));
  char value[256];
  ssize_t size = getxattr(path.c_str(), "user.note", value, sizeof value);
  // getxattr returns -1 when the attribute is gone. That becomes an empty string here, which fails
  // the comparison instead of building a string of an enormous length.
  EXPECT_EQ(std::string(value, size > 0 ? size : 0), note);
  if (hasAcl) {
    Bytes kept(256);
    size = getxattr(path.c_str(), "system.posix_acl_access", kept.data(), kept.size());
    kept.resize(size > 0 ? size : 0);
    EXPECT_TRUE(kept == acl) << "the access list changed";
  }
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

TEST_F(CTGASave, AFileMountedOnItsOwnIsWrittenInPlace) {
  std::string path = scratch_.File("mounted.tga");
  std::string source = scratch_.File("source.tga");
  WriteFileBytes(path, Bytes(100, 1));
  WriteFileBytes(source, Bytes(100, 2));
  // The bind mount makes `path` show the file `source`. Linux refuses a rename onto a mount point,
  // so the save has to write into the mounted file.
  if (mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "a file cannot be mounted here: " << std::strerror(errno);
  }
  const CColor image[] = {A, B, C, D};
  // In a child, because a failing save ends its process, and the mount must still be taken away
  // below.
  ChildResult result = RunInChild([&] { CTGA.Save(path.c_str(), 2, 2, image, false); });
  // Read while the mount stands, since afterwards the path shows the file underneath again.
  Bytes shown = ReadFileBytes(path);
  umount(path.c_str());
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(shown == Saved(2, 2, image, false));
  EXPECT_TRUE(ReadFileBytes(source) == Saved(2, 2, image, false)) << "the mounted file itself";
  EXPECT_EQ(DirectoryEntries(scratch_.Path()), (Names{"mounted.tga", "saved.tga", "source.tga"}));
}

// Sets or clears a folder's inode flags for as long as it lives.
class FolderFlags {
 public:
  FolderFlags(const std::string& path, int flags) : fd_(open(path.c_str(), O_RDONLY)) {
    set_ = fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &old_) == 0;
    int wanted = old_ | flags;
    set_ = set_ && ioctl(fd_, FS_IOC_SETFLAGS, &wanted) == 0;
  }
  ~FolderFlags() {
    if (set_) {
      ioctl(fd_, FS_IOC_SETFLAGS, &old_);
    }
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  bool Set() const { return set_; }

 private:
  int fd_;
  int old_ = 0;
  bool set_ = false;
};

TEST_F(CTGASave, AnAppendOnlyFolderTakesNewAndReplacedFilesAndIsLeftNoTemporary) {
  ScratchDir folder;
  std::string existing = folder.File("existing.tga");
  std::string made = folder.File("new.tga");
  WriteFileBytes(existing, Bytes(100, 1));
  const CColor image[] = {A, B, C, D};
  Bytes expected = Saved(2, 2, image, false);
  // Declared after `folder` and so destroyed before it: the flag must be gone before the folder
  // can be emptied and removed. An append-only folder accepts new entries but refuses to rename or
  // delete any, so a temporary file made there could not be removed again.
  FolderFlags appendOnly(folder.Path(), FS_APPEND_FL);
  if (!appendOnly.Set()) {
    GTEST_SKIP() << "no folder can be made append-only here (needs the superuser and ext4)";
  }
  for (const std::string& path : {existing, made}) {
    SCOPED_TRACE(path);
    ChildResult result = RunInChild([&] { CTGA.Save(path.c_str(), 2, 2, image, false); });
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(ReadFileBytes(path) == expected);
  }
  EXPECT_EQ(DirectoryEntries(folder.Path()), (Names{"existing.tga", "new.tga"}));
}
#endif
#endif

#if defined(_WIN32)
// Paths in these tests are UTF-8, while the wide Windows calls take UTF-16.
std::wstring Wide(const std::string& path) {
  return std::filesystem::u8path(path).wstring();
}

TEST_F(CTGASave, HiddenAndSystemAttributesAreKept) {
  std::string path = scratch_.File("hidden.tga");
  WriteFileBytes(path, Bytes(10, 1));
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), kept));
  const CColor image[] = {A, B, C, D};
  CTGA.Save(path.c_str(), 2, 2, image, false);
  EXPECT_TRUE(ReadFileBytes(path) == Saved(2, 2, image, false));
  EXPECT_EQ(GetFileAttributesW(Wide(path).c_str()) & kept, kept);
  SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  // The temporary file is hidden while it is written, and the file it becomes is not.
  std::string plain = scratch_.File("plain.tga");
  for (const char* what : {"new", "replaced"}) {
    SCOPED_TRACE(what);
    CTGA.Save(plain.c_str(), 2, 2, image, false);
    // Checked after creating and again after replacing, because the second save could take over a
    // hidden attribute that the first had left.
    EXPECT_EQ(GetFileAttributesW(Wide(plain).c_str()) & kept, 0u);
  }
}

// A temporary file that a kill leaves shows in no folder's listing: the save makes it hidden, which
// a leading dot is not on Windows, and takes the attribute away only as it puts the file in place.
TEST_F(CTGASave, ATemporaryFileIsHiddenWhileItExists) {
  // Works on the folder class directly, since a whole save gives no moment at which its temporary
  // file can be inspected.
  SaveFolder folder;
  ASSERT_TRUE(folder.Open(scratch_.Path()));
  int error = 0;
  int descriptor = folder.CreateNew("made.tmp", error);  // without a dot, which wine hides
  ASSERT_GE(descriptor, 0) << error;
  DWORD attributes = GetFileAttributesW(Wide(scratch_.File("made.tmp")).c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  // Takes the hidden attribute off while the descriptor is still open, as the check of the
  // attributes before closing shows.
  EXPECT_TRUE(folder.GiveNewFileTraits(descriptor));
  attributes = GetFileAttributesW(Wide(scratch_.File("made.tmp")).c_str());
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  CloseDescriptor(descriptor);
  EXPECT_TRUE(folder.Remove("made.tmp"));
}

// Makes `link` a symbolic link to `target`: under wine a link of the Unix system beneath, which
// wine follows, elsewhere Windows' own, which needs the privilege or developer mode.
bool MakeSymbolicLink(const std::string& target, const std::string& link) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  // The function is an export of wine's own kernel32, so a null pointer means real Windows.
  if (unixName == nullptr) {
    return CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  }
  char* from = unixName(Wide(target).c_str());
  char* to = unixName(Wide(link).c_str());
  if (from != nullptr && to != nullptr) {
    // wine starts a Unix program as such, though not with the pipes that the test support's
    // programs are given.
    std::wstring command = L"ln -s \"" + Wide(from) + L"\" \"" + Wide(to) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(L"Z:\\bin\\ln", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
      // Nor can its end be waited for: the link is looked for until it is there.
      for (int i = 0; i < 1000 && !PathExists(link); ++i) {
        Sleep(10);
      }
    }
  }
  // wine allocates both names on the process heap, so they are freed there. HeapFree accepts a
  // null pointer, so a failed conversion needs no case of its own.
  HeapFree(GetProcessHeap(), 0, from);
  HeapFree(GetProcessHeap(), 0, to);
  return PathExists(link);
}

TEST_F(CTGASave, ALinkIsWrittenThroughAndOtherHardLinksShowTheNewImage) {
  const CColor image[] = {A, B, C, D};
  Bytes expected = Saved(2, 2, image, false);
  std::string target = scratch_.File("target.tga");
  std::string link = scratch_.File("link.tga");
  WriteFileBytes(target, Bytes(100, 1));
  if (!MakeSymbolicLink(target, link)) {
    GTEST_SKIP() << "no symbolic link can be made here";
  }
  // Removed by name: the C++ library's removal of the folder never returns from wine's view of a
  // Unix link.
  struct RemovedAtEnd {
    std::wstring path;
    ~RemovedAtEnd() { DeleteFileW(path.c_str()); }
  } removed{Wide(link)};
  // From here on the target should hold the image, with the link still leading to it.
  CTGA.Save(link.c_str(), 2, 2, image, false);
  EXPECT_TRUE(ReadFileBytes(target) == expected);
  // New bytes written to the target must show through the link. If the save had put a regular file
  // at the link's name, that file would still hold the image.
  WriteFileBytes(target, Bytes(10, 2));
  EXPECT_TRUE(ReadFileBytes(link) == Bytes(10, 2)) << "the link was replaced by a file";

  std::string first = scratch_.File("h1.tga");
  std::string second = scratch_.File("h2.tga");
  WriteFileBytes(first, Bytes(100, 1));
  // Both names share one file, so the save has to write into it. Replacing the first name would
  // leave the second with the 100 old bytes.
  ASSERT_TRUE(CreateHardLinkW(Wide(second).c_str(), Wide(first).c_str(), nullptr));
  CTGA.Save(first.c_str(), 2, 2, image, false);
  EXPECT_TRUE(ReadFileBytes(first) == expected);
  EXPECT_TRUE(ReadFileBytes(second) == expected);
  EXPECT_EQ(DirectoryEntries(scratch_.Path()),
            (Names{"h1.tga", "h2.tga", "link.tga", "saved.tga", "target.tga"}));
}

TEST_F(CTGASave, LongNamesOfAnyCharactersAreSaved) {
  // The leading "x" puts each two-byte character at an odd offset, so that cutting the name at an
  // even number of bytes would split one.
  std::string cjk, accented = "x", emoji;
  for (int i = 0; i < 100; ++i) {
    cjk += i < 67 ? "\xE6\xBC\xA2" : "";        // 漢, three bytes
    accented += "\xC3\xA9";                     // é, two bytes
    emoji += i < 50 ? "\xF0\x9F\x98\x80" : "";  // 😀, four bytes, two UTF-16 units
  }
  const CColor image[] = {A, B, C, D};
  Bytes expected = Saved(2, 2, image, false);
  // In UTF-8 the names have 201, 201 and 200 bytes, but in UTF-16 just 67, 101 and 100 units, so
  // counting in bytes and in units gives different lengths.
  for (const std::string& name : {cjk, accented, emoji}) {
    std::string path = scratch_.File(name + ".tga");
    for (const char* what : {"new", "replaced"}) {
      SCOPED_TRACE(what);
      ChildResult result = RunInChild([&] { CTGA.Save(path.c_str(), 2, 2, image, false); });
      ASSERT_EQ(result.status, 0) << result.output;
      EXPECT_TRUE(ReadFileBytes(path) == expected);
    }
  }
}
#endif

#if !defined(__EMSCRIPTEN__)  // node, which runs the browser build's tests, has no fork
TEST_F(CTGASave, AFileThatCannotBeCreated) {
  // The parent folders do not exist, and the save must report that as a failed open of the
  // requested path, without naming a temporary file.
  std::string path = scratch_.File("no/such/dir.tga");
  ChildResult result = RunInChild([&] { CTGA.Save(path.c_str(), 1, 1, &A, false); });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, path + " : Error while opening file\n");
}
#endif

}  // namespace
