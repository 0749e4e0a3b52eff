// The Windows zip as its user meets it, unzipped into a folder of its own: Explorer shows the
// demo's icon and each program's version, the demo started there shows the effect's frames, and
// the tools run from there, with nothing else set up.
// Usage: WindowsZipTest [GoogleTest options] FOLDER
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/Child.h"
#include "support/DemoWindow.h"
#include "support/EffectFrames.h"
#include "support/Files.h"
#include "support/IconLook.h"
#include "support/WindowsResources.h"
#include "tesk/io/CTGA.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data";
const char* const kImages[] = {"background.tga", "bump.tga", "light.tga"};
// Under wine a program's first start in a fresh folder takes a few seconds.
const int kStartTimeoutMs = 30000;

std::string folder;  // the unzipped folder, from the command line

std::string InFolder(const std::string& name) {
  return folder + "\\" + name;
}

// Nothing to find DLLs elsewhere by: wine adds the folders of WINEPATH to PATH, and the system's
// own folders are searched without it.
const std::vector<std::string> kNoDllPaths = {"WINEPATH", "PATH"};

// Runs a program of the folder there, as a user in a console would.
ChildResult RunFromFolder(const std::vector<std::string>& argv) {
  return RunProgram(argv, kNoDllPaths, folder, kStartTimeoutMs);
}

TEST(WindowsZip, TheDemoStartedInItsFolderShowsTheEffectsFramesAndCloses) {
  Process demo({InFolder("tesk.exe")}, kNoDllPaths, folder);
  DemoWindow window(demo, kData, kStartTimeoutMs);
  long first = window.AwaitFrameAfter(-1);
  ASSERT_GE(first, 0) << "no frame of the effect was shown; the demo said: "
                      << demo.Result().output;
  long later = window.AwaitFrameAfter(first);
  EXPECT_GT(later, first) << "no later frame was shown";
  std::printf("the screenshots showed frames %ld and %ld\n", first, later);
  window.Window().RequestClose();
  ASSERT_TRUE(demo.WaitForExit(kStartTimeoutMs)) << "still running after the close request";
  EXPECT_EQ(demo.Result().status, 0);
  EXPECT_EQ(demo.Result().output, "");
}

// As Explorer shows the unzipped programs: the demo with its icon, drawn as a mark at the sizes of
// a file list and the taskbar, and each program with the project's version in its properties.
TEST(WindowsZip, ExplorerShowsTheDemosIconAndEachProgramsVersion) {
  std::string demo = InFolder("tesk.exe");
  EXPECT_EQ(IconSizes(demo), (std::vector<int>{16, 24, 32, 48, 256}));
  for (int size : {16, 32, 48}) {
    for (CColor ground : {kLightGround, kDarkGround}) {
      SCOPED_TRACE(std::to_string(size) + " pixels on " +
                   (ground == kLightGround ? "a light" : "a dark") + " ground");
      EXPECT_EQ(WhyIconDoesNotRead(DrawProgramIcon(demo, size, ground), size, ground), "");
    }
  }
  for (std::string name : {"tesk", "tesk-tga", "tesk-render", "tesk-make-images"}) {
    SCOPED_TRACE(name);
    VersionResource version = ReadVersionResource(InFolder(name + ".exe"));
    ASSERT_TRUE(version.found) << "no version information";
    EXPECT_EQ(version.fileVersion, TESK_VERSION);
    EXPECT_EQ(version.productVersion, TESK_VERSION);
    EXPECT_EQ(version.productName, "Tesk");
    EXPECT_EQ(version.originalFilename, name + ".exe");
  }
}

TEST(WindowsZip, TeskTgaDescribesTheImagesAsTheBuiltOneDoes) {
  for (const char* image : kImages) {
    SCOPED_TRACE(image);
    ChildResult zipped = RunFromFolder({InFolder("tesk-tga.exe"), "info", image});
    ChildResult built = RunProgram({TESK_TGA, "info", image}, {}, kData);
    EXPECT_EQ(zipped.status, 0);
    ASSERT_EQ(built.status, 0);
    EXPECT_EQ(zipped.output, built.output);
  }
}

TEST(WindowsZip, TeskRenderRendersTheDemosFrame) {
  ScratchDir out;
  ChildResult result = RunFromFolder({InFolder("tesk-render.exe"), "--out", out.Path(), "40"});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, out.File("frame-000040.tga") + "\n");
  int width = 0;
  int height = 0;
  CColor* pixels = CTGA.Load(out.File("frame-000040.tga").c_str(), width, height);
  std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < frame.size(); ++i) {
    frame[i] = pixels[i].Value() & 0xFFFFFF;
  }
  delete[] pixels;
  EffectFrames frames(kData);
  EXPECT_EQ(frames.Find(frame, 39, 40), 40) << "the frame is not the demo's frame 40";
}

TEST(WindowsZip, TeskMakeImagesRemakesTheImagesBesideIt) {
  ScratchDir made;
  ChildResult result = RunFromFolder({InFolder("tesk-make-images.exe"), made.Path()});
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* image : kImages) {
    SCOPED_TRACE(image);
    Bytes shipped = ReadFileBytes(InFolder(image));
    EXPECT_EQ(shipped, ReadFileBytes(kData + "/" + image));
    EXPECT_EQ(ReadFileBytes(made.File(image)), shipped);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: WindowsZipTest [GoogleTest options] FOLDER\n");
    return 2;
  }
  folder = argv[1];
  return RUN_ALL_TESTS();
}
