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
      {{TESK_RENDER, "0", "--zip"}, "unknown option '--zip'"},
      {{TESK_RENDER, "0", "--out"}, "--out needs a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ExpectUsageError(c.argv, "tesk-render", c.problem, empty.Path());
  }
  EXPECT_TRUE(std::filesystem::is_empty(empty.Path()));
}

}  // namespace
