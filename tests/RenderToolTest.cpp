// The tesk-render command as a user runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Lighting.h"
#include "io/CTGA.h"
#include "support/Child.h"
#include "support/Files.h"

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

TEST(RenderTool, ErrorsAreTheToolkitsLinesAndUsageIsStatusTwo) {
  ScratchDir empty;
  ChildResult missing = RunProgram({TESK_RENDER, "0"}, {}, empty.Path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "background.tga : Error while opening file\n");

  ChildResult unwritable = RunProgram({TESK_RENDER, "--out", empty.File("none"), "0"}, {}, kData);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.output,
            empty.File("none") + "/frame-000000.tga : Error while opening file\n");

  for (const std::vector<std::string>& argv :
       std::vector<std::vector<std::string>>{{TESK_RENDER},
                                             {TESK_RENDER, "x"},
                                             {TESK_RENDER, "5-3"},
                                             {TESK_RENDER, "-1"},
                                             {TESK_RENDER, "3-"},
                                             {TESK_RENDER, "--out"},
                                             {TESK_RENDER, "--rle"}}) {
    ChildResult result = RunProgram(argv, {}, empty.Path());
    EXPECT_EQ(result.status, 2) << argv.back();
    EXPECT_EQ(result.output.rfind("usage: tesk-render", 0), 0u) << result.output;
  }
}

}  // namespace
