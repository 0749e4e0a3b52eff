// The tesk-render command as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Lighting.h"
#include "io/CTGA.h"
#include "support/Child.h"
#include "support/Files.h"
#include "support/ToolConventions.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data";

TEST(RenderTool, SavesEachChosenFrameAsTheDemoRendersIt) {
  ScratchDir out;
  ChildResult result = RunProgram({TESK_RENDER, "--out", out.Path(), "7", "2-3"}, {}, kData);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, out.File("frame-000007.tga\n") + out.File("frame-000002.tga\n") +
                               out.File("frame-000003.tga\n"));

  CColor* background = LoadEffectImage((kData + "/background.tga").c_str());
  CColor* light = LoadEffectImage((kData + "/light.tga").c_str());
  CColor* bump = LoadEffectImage((kData + "/bump.tga").c_str());
  std::vector<CColor> expected(kEffectWidth * kEffectHeight);
  for (long n : {2, 3, 7}) {
    SCOPED_TRACE(n);
    RenderLightingInto(expected.data(), kEffectWidth, AngleOfFrame(n), background, light, bump);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06ld.tga", n);
    int w = 0, h = 0;
    CColor* saved = CTGA.Load(out.File(name).c_str(), w, h);
    ASSERT_EQ(w, kEffectWidth);
    ASSERT_EQ(h, kEffectHeight);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saved));
    delete[] saved;
  }
  delete[] background;
  delete[] light;
  delete[] bump;
}

TEST(RenderTool, ARangeOfOneFrameIsThatFrame) {
  ScratchDir range, single;
  ChildResult ranged = RunProgram({TESK_RENDER, "--out", range.Path(), "4-4"}, {}, kData);
  ASSERT_EQ(ranged.status, 0) << ranged.output;
  EXPECT_EQ(ranged.output, range.File("frame-000004.tga\n"));
  ASSERT_EQ(RunProgram({TESK_RENDER, "--out", single.Path(), "4"}, {}, kData).status, 0);
  auto files = [](const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  };
  EXPECT_EQ(files(range.Path()), std::vector<std::string>{"frame-000004.tga"});
  EXPECT_TRUE(ReadFileBytes(range.File("frame-000004.tga")) ==
              ReadFileBytes(single.File("frame-000004.tga")));
}

TEST(RenderTool, FramesAfterTheEndOfTheOptions) {
  ScratchDir out;
  ChildResult result =
      RunProgram({TESK_RENDER, "--out", out.Path(), "--rle", "--", "1"}, {}, kData);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, out.File("frame-000001.tga\n"));
  EXPECT_EQ(ReadFileBytes(out.File("frame-000001.tga"))[2], 10);
}

TEST(RenderTool, RleAndTheWorkingDirectoryByDefault) {
  ScratchDir scratch;
  for (const char* name : {"background.tga", "light.tga", "bump.tga"}) {
    WriteFileBytes(scratch.File(name), ReadFileBytes(kData + "/" + name));
  }
  ChildResult result = RunProgram({TESK_RENDER, "--rle", "0"}, {}, scratch.Path());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "./frame-000000.tga\n");
  EXPECT_EQ(ReadFileBytes(scratch.File("frame-000000.tga"))[2], 10);
}

TEST(RenderTool, OutMakesTheDirectoryWithItsMissingParents) {
  ScratchDir scratch;
  std::string dir = scratch.File("frames/still");
  ChildResult result = RunProgram({TESK_RENDER, "0", "--out", dir}, {}, kData);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, dir + "/frame-000000.tga\n");
  EXPECT_EQ(ReadFileBytes(dir + "/frame-000000.tga").size(),
            18u + kEffectWidth * kEffectHeight * 4);
}

TEST(RenderTool, ErrorsAreTheToolkitsLines) {
  ScratchDir empty;
  ChildResult missing =
      RunProgram({TESK_RENDER, "--out", empty.File("out"), "0"}, {}, empty.Path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "background.tga : Error while opening file\n");
  EXPECT_FALSE(std::filesystem::exists(empty.File("out")));  // nothing made before the images load

  WriteFileBytes(empty.File("file"), Bytes(1, 0));
  ChildResult blocked = RunProgram({TESK_RENDER, "--out", empty.File("file/out"), "0"}, {}, kData);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.output, empty.File("file/out") + " : Error while making directory\n");
}

#if !defined(_WIN32)
// The paths are the tool's report of its work: where they cannot be written the render stops at
// the first, rather than fill a disk with frames nobody is told of.
TEST(RenderTool, ALostPathStopsTheRender) {
  ScratchDir out;
  ExpectLostOutputReported({TESK_RENDER, "--out", out.Path(), "0-2"}, "tesk-render", kData);
  EXPECT_TRUE(std::filesystem::exists(out.File("frame-000000.tga")));
  EXPECT_FALSE(std::filesystem::exists(out.File("frame-000001.tga")));
}

// Under every limit on its memory the tool either renders the frame or ends with one line: the
// reader's for the images, its own for the frame.
TEST(RenderTool, OutOfMemoryIsOneLine) {
  if (const char* why = WhyAddressSpaceCannotBeLimited()) {
    GTEST_SKIP() << why;
  }
  ScratchDir out;
  ExpectOutOfMemoryIsOneLine({TESK_RENDER, "--out", out.Path(), "0"}, "tesk-render",
                             out.File("frame-000000.tga\n"), size_t(8) << 20, size_t(128) << 10,
                             kData);
}
#endif

TEST(RenderTool, HelpAndVersion) {
  ExpectHelpAndVersion(TESK_RENDER, "tesk-render");
}

TEST(RenderTool, WrongUsageNamesTheArgumentAtFaultAndWritesNothing) {
  ScratchDir empty;
  struct Case {
    std::vector<std::string> argv;
    std::string problem;
  };
  const Case cases[] = {
      {{TESK_RENDER}, "no frame given"},
      {{TESK_RENDER, "--rle"}, "no frame given"},
      {{TESK_RENDER, "x"}, "not a frame or a range of frames: 'x'"},
      {{TESK_RENDER, "0", "5-3"}, "not a frame or a range of frames: '5-3'"},
      {{TESK_RENDER, "-1"}, "not a frame or a range of frames: '-1'"},
      {{TESK_RENDER, "3-"}, "not a frame or a range of frames: '3-'"},
      {{TESK_RENDER, "+5"}, "not a frame or a range of frames: '+5'"},
      {{TESK_RENDER, "0", "--zip"}, "unknown option '--zip'"},
      {{TESK_RENDER, "0", "--out"}, "--out needs a directory"},
      {{TESK_RENDER, "--out", "", "0"}, "--out needs a directory"},  // not the root
      {{TESK_RENDER, "0", "--", "--rle"}, "not a frame or a range of frames: '--rle'"},
      {{TESK_RENDER, "--", "0", "--out", "x"}, "not a frame or a range of frames: '--out'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ExpectUsageError(c.argv, "tesk-render", c.problem, empty.Path());
  }
  EXPECT_TRUE(std::filesystem::is_empty(empty.Path()));
}

}  // namespace
