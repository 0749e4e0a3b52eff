// The tesk-tga command as a user runs it.
#include <gtest/gtest.h>

#include <string>

#include "io/CTGA.h"
#include "support/Child.h"
#include "support/Files.h"

namespace {

const std::string kPeers = std::string(TESK_SOURCE_DIR) + "/tests/data/peers/";

TEST(TgaTool, InfoDescribesTheHeader) {
  std::string path = kPeers + "imagemagick-small-palette-rle-undefined.tga";
  ChildResult result = RunProgram({TESK_TGA, "info", path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "file: " + path +
                               "\nkind: colour-mapped\ncompressed: yes (run-length)\nwidth: 7\n"
                               "height: 5\nbits per pixel: 8\norigin: bottom left\nalpha bits: 0\n"
                               "colour map: 35 entries of 24 bits, first index 0\nimage ID: 0 "
                               "bytes\n");
}

TEST(TgaTool, ConvertWritesWhatLoadsToTheSamePixels) {
  ScratchDir scratch;
  std::string in = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  int w = 0, h = 0;
  CColor* original = CTGA.Load(in.c_str(), w, h);
  for (bool rle : {false, true}) {
    std::string out = scratch.File(rle ? "out-rle.tga" : "out.tga");
    std::vector<std::string> argv = {TESK_TGA, "convert", in, out};
    if (rle) {
      argv.push_back("--rle");
    }
    ChildResult result = RunProgram(argv);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(ReadFileBytes(out)[2], rle ? 10 : 2);
    int cw = 0, ch = 0;
    CColor* converted = CTGA.Load(out.c_str(), cw, ch);
    ASSERT_EQ(cw, w);
    ASSERT_EQ(ch, h);
    for (int i = 0; i < w * h; ++i) {
      ASSERT_EQ(converted[i], original[i]) << i;
    }
    delete[] converted;
  }
  delete[] original;
}

TEST(TgaTool, ErrorsAreTheToolkitsLinesAndUsageIsStatusTwo) {
  ScratchDir scratch;
  std::string bad = scratch.File("bad.tga");
  WriteFileBytes(bad, Bytes(18, 0));  // image type 0
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {{TESK_TGA, "info", scratch.File("none.tga")},
       1,
       scratch.File("none.tga") + " : Error while opening file\n"},
      {{TESK_TGA, "info", bad}, 1, "TGA " + bad + " : Wrong format\n"},
      {{TESK_TGA, "convert", bad, scratch.File("out.tga")}, 1, "TGA " + bad + " : Wrong format\n"},
      {{TESK_TGA}, 2, ""},
      {{TESK_TGA, "show", bad}, 2, ""},
      {{TESK_TGA, "convert", bad}, 2, ""},
      {{TESK_TGA, "convert", bad, scratch.File("out.tga"), "--zip"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "no arguments");
    ChildResult result = RunProgram(c.argv);
    EXPECT_EQ(result.status, c.status);
    if (c.status == 2) {
      EXPECT_EQ(result.output.rfind("usage: tesk-tga", 0), 0u) << result.output;
    } else {
      EXPECT_EQ(result.output, c.output);
    }
  }
}

}  // namespace
