// The tesk-tga command as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/CTGA.h"
#include "support/Child.h"
#include "support/Files.h"
#include "support/TgaBytes.h"
#include "support/ToolConventions.h"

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

TEST(TgaTool, InfoGivesOneBlockPerFileAndStopsAtTheFirstBadOne) {
  std::string first = kPeers + "imagemagick-small-palette-rle-undefined.tga";
  std::string second = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  std::string firstBlock = RunProgram({TESK_TGA, "info", first}).output;
  std::string secondBlock = RunProgram({TESK_TGA, "info", second}).output;
  ASSERT_NE(firstBlock, secondBlock);

  ChildResult both = RunProgram({TESK_TGA, "info", first, second});
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.output, firstBlock + "\n" + secondBlock);

  ScratchDir scratch;
  std::string missing = scratch.File("none.tga");
  ChildResult stopped = RunProgram({TESK_TGA, "info", first, missing, second});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.output, firstBlock + "\n" + missing + " : Error while opening file\n");
}

TEST(TgaTool, ConvertWritesWhatLoadsToTheSamePixels) {
  ScratchDir scratch;
  std::string in = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  int w = 0, h = 0;
  CColor* original = CTGA.Load(in.c_str(), w, h);
  std::string out = scratch.File("out.TGA");  // the ending in any case
  struct Case {
    std::vector<std::string> argv;
    int imageType;
  };
  const Case cases[] = {
      {{TESK_TGA, "convert", in, out}, 2},
      {{TESK_TGA, "convert", in, out, "--rle"}, 10},
      {{TESK_TGA, "convert", "--rle", in, out}, 10},
      {{TESK_TGA, "convert", in, "--rle", out}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ChildResult result = RunProgram(c.argv);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ReadFileBytes(out)[2], c.imageType);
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

TEST(TgaTool, ErrorsInFilesAreTheToolkitsLines) {
  ScratchDir scratch;
  std::string bad = scratch.File("bad.tga");
  WriteFileBytes(bad, Bytes(18, 0));  // image type 0
  struct Case {
    std::vector<std::string> argv;
    std::string output;
  };
  const Case cases[] = {
      {{TESK_TGA, "info", scratch.File("none.tga")},
       scratch.File("none.tga") + " : Error while opening file\n"},
      {{TESK_TGA, "info", bad}, "TGA " + bad + " : Wrong format\n"},
      {{TESK_TGA, "convert", bad, scratch.File("out.tga")}, "TGA " + bad + " : Wrong format\n"},
      {{TESK_TGA, "convert", kPeers + "pillow-stripes-rgba-raw-bottom.tga",
        scratch.File("none/out.tga")},
       scratch.File("none/out.tga") + " : Error while opening file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ChildResult result = RunProgram(c.argv);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.output);
  }
}

// After "--" nothing is an option: files whose names begin with a dash, even "--help".
TEST(TgaTool, FilesAfterTheEndOfTheOptionsMayBeginWithADash) {
  ScratchDir scratch;
  Bytes file = ReadFileBytes(kPeers + "pillow-stripes-rgba-raw-bottom.tga");
  WriteFileBytes(scratch.File("-x.tga"), file);
  WriteFileBytes(scratch.File("--help"), file);
  std::string block = RunProgram({TESK_TGA, "info", kPeers + "pillow-stripes-rgba-raw-bottom.tga"})
                          .output.substr(std::string("file: ").size() + kPeers.size());
  block = block.substr(block.find('\n'));  // all but the name

  ChildResult info = RunProgram({TESK_TGA, "info", "--", "-x.tga", "--help"}, {}, scratch.Path());
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.output, "file: -x.tga" + block + "\nfile: --help" + block);

  ChildResult convert =
      RunProgram({TESK_TGA, "convert", "--rle", "--", "-x.tga", "-y.tga"}, {}, scratch.Path());
  EXPECT_EQ(convert.status, 0) << convert.output;
  EXPECT_EQ(ReadFileBytes(scratch.File("-y.tga"))[2], 10);
}

#if !defined(_WIN32)
TEST(TgaTool, LostOutputIsReported) {
  std::string file = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  ExpectLostOutputReported({TESK_TGA, "info", file}, "tesk-tga");
  // Enough blocks to fill the output's buffer many times before the end.
  std::vector<std::string> many = {TESK_TGA, "info"};
  many.insert(many.end(), 200, file);
  ExpectLostOutputReported(many, "tesk-tga");
}

// A valid 4 MiB file whose image takes 1 GiB, converted within 600 MB.
TEST(TgaTool, OutOfMemoryIsOneLine) {
  if (const char* why = WhyAddressSpaceCannotBeLimited()) {
    GTEST_SKIP() << why;
  }
  ScratchDir scratch;
  TgaBytes tga;
  tga.colorMapType = 1;
  tga.imageType = 9;
  tga.colorMapLength = 1;
  tga.colorMapEntrySize = 24;
  tga.colorMap = {1, 2, 3};
  tga.width = 16384;
  tga.height = 16384;
  tga.pixelDepth = 8;
  for (int packet = 0; packet < 16384 * 16384 / 128; ++packet) {
    tga.pixels.insert(tga.pixels.end(), {0xFF, 0});
  }
  WriteFileBytes(scratch.File("big.tga"), tga.Encode());
  ChildResult result = RunProgramWithAddressSpace(
      {TESK_TGA, "convert", scratch.File("big.tga"), scratch.File("out.tga")}, 600000 * 1024);
  EXPECT_TRUE(result.exited) << "signal " << result.status;
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.output.size() > 17 &&
              result.output.compare(result.output.size() - 17, 17, " : Out of memory\n") == 0 &&
              result.output.find('\n') == result.output.size() - 1)
      << result.output;
  EXPECT_FALSE(std::filesystem::exists(scratch.File("out.tga")));
}
#endif

TEST(TgaTool, HelpAndVersion) {
  ExpectHelpAndVersion(TESK_TGA, "tesk-tga");
}

TEST(TgaTool, WrongUsageNamesTheArgumentAtFaultAndWritesNothing) {
  ScratchDir scratch;
  std::string in = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  struct Case {
    std::vector<std::string> argv;
    std::string problem;
  };
  const Case cases[] = {
      {{TESK_TGA}, "missing command"},
      {{TESK_TGA, "show", in}, "unknown command 'show'"},
      {{TESK_TGA, "info"}, "info needs at least one FILE"},
      {{TESK_TGA, "info", in, "--all"}, "unknown option '--all'"},
      {{TESK_TGA, "info", "--"}, "info needs at least one FILE"},
      {{TESK_TGA, "--", "--version"}, "unknown command '--version'"},
      {{TESK_TGA, "convert", in}, "convert needs IN and OUT"},
      {{TESK_TGA, "convert", in, scratch.File("out.tga"), "--zip"}, "unknown option '--zip'"},
      {{TESK_TGA, "convert", in, scratch.File("out.tga"), "more.tga"},
       "unexpected argument 'more.tga'"},
      {{TESK_TGA, "convert", in, scratch.File("out.tga"), "--", "--rle"},
       "unexpected argument '--rle'"},
      {{TESK_TGA, "convert", in, scratch.File("out.png")},
       "OUT must end in .tga, not '" + scratch.File("out.png") + "'"},
      {{TESK_TGA, "convert", in, scratch.File("tga")},
       "OUT must end in .tga, not '" + scratch.File("tga") + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ExpectUsageError(c.argv, "tesk-tga", c.problem);
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

}  // namespace
