// The demonstration as a user meets it: the tesk binary on a real X server, with the committed
// images and with broken ones.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/Child.h"
#include "support/DemoWindow.h"
#include "support/Files.h"
#include "support/XWindow.h"
#include "tesk/io/CTGA.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data";
const int kStartTimeoutMs = 10000;
const int kPromptExitMs = 3000;

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(getenv("DISPLAY"), nullptr) << "this test needs an X server"; }
};

TEST_F(DemoTest, TheWindowShowsExactlyTheRenderedFramesAndClosesOnRequest) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{TESK_BINARY},
        std::vector<std::string>{TESK_BINARY, "-h", "--helpful", "-x", "", "ünïcode",
                                 "background.tga"}}) {
    SCOPED_TRACE(argv.size() == 1 ? "no arguments" : "arguments");
    Process demo(argv, {}, kData);
    DemoWindow window(demo, kData);
    long first = window.AwaitFrameAfter(-1);
    ASSERT_GE(first, 0) << "no frame of the effect was shown; the demo said: "
                        << demo.Result().output;
    EXPECT_EQ(window.Window().Width(), 640);
    EXPECT_EQ(window.Window().Height(), 480);
    long later = window.AwaitFrameAfter(first);
    EXPECT_GT(later, first) << "no later frame was shown";
    std::printf("the screenshots showed frames %ld and %ld\n", first, later);

    window.Window().RequestClose();
    ASSERT_TRUE(demo.WaitForExit(kPromptExitMs)) << "still running after the close request";
    EXPECT_TRUE(demo.Result().exited);
    EXPECT_EQ(demo.Result().status, 0);
    EXPECT_EQ(demo.Result().output, "");
  }
}

TEST_F(DemoTest, AFloodOfPointerMotionDoesNotHoldUpTheClose) {
  Process demo({TESK_BINARY}, {}, kData);
  DemoWindow window(demo, kData);
  ASSERT_GE(window.AwaitFrameAfter(-1), 0) << demo.Result().output;
  // Far more moves than frames: taken one a frame, they would keep the close waiting for
  // minutes.
  for (int i = 0; i < 5000; ++i) {
    window.Window().MovePointer(i * 7 % 640, i * 13 % 480);
  }
  auto requested = std::chrono::steady_clock::now();
  window.Window().RequestClose();
  ASSERT_TRUE(demo.WaitForExit(kPromptExitMs)) << "still running after the close request";
  std::printf("closed %lld ms after the request\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - requested)
                                         .count()));
  EXPECT_TRUE(demo.Result().exited);
  EXPECT_EQ(demo.Result().status, 0);
}

#if !defined(_WIN32)  // the floods are sent through X's XTest extension
// SDL's queue holds 65,535 events and drops any pushed while it is full. A close must end the
// demo however much input is queued ahead of it, from the window manager or from SIGTERM. Each
// flood is more than the queue holds: a key press and its release are two or three events (down,
// the text, and up unless SDL takes it for a repeat), a wheel notch is one. The key presses come
// at once, so that SDL reads them all, and overfills its queue, in one pump of its events; that
// takes it seconds (for each release it looks through all that is queued for a press that would
// make it a repeat): about 5 s natively on a current x86-64 machine, 20 to 30 s under qemu-user.
TEST_F(DemoTest, TheCloseEndsTheDemoAfterAFloodOfKeysOrWheelNotches) {
  struct Case {
    const char* flood;
    void (XWindow::*send)(int) const;
    int count;
    const char* close;
    bool bySignal;
    int timeoutMs;
  };
  const Case cases[] = {
      {"key presses", &XWindow::TypeKeys, 40000, "the window manager's close", false, 90000},
      {"wheel notches", &XWindow::TurnWheel, 70000, "the window manager's close", false, 10000},
      {"wheel notches", &XWindow::TurnWheel, 70000, "SIGTERM", true, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " " + c.flood + ", then " + c.close);
    Process demo({TESK_BINARY}, {}, kData);
    DemoWindow window(demo, kData);
    ASSERT_GE(window.AwaitFrameAfter(-1), 0) << demo.Result().output;
    (window.Window().*c.send)(c.count);
    auto requested = std::chrono::steady_clock::now();
    if (c.bySignal) {
      demo.Signal(SIGTERM);
    } else {
      window.Window().RequestClose();
    }
    if (!demo.WaitForExit(c.timeoutMs)) {
      ADD_FAILURE() << "still running " << c.timeoutMs << " ms after the close request";
      continue;
    }
    std::printf("%d %s, then %s: ended %lld ms after the request\n", c.count, c.flood, c.close,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - requested)
                                           .count()));
    EXPECT_TRUE(demo.Result().exited);
    EXPECT_EQ(demo.Result().status, 0);
    EXPECT_EQ(demo.Result().output, "");
  }
}
#endif

#if !defined(_WIN32)  // Windows sends no signals to other processes
TEST_F(DemoTest, EndsWithStatusZeroOnSigterm) {
  Process demo({TESK_BINARY}, {}, kData);
  XWindow window("Tesk", demo.Pid(), kStartTimeoutMs);
  ASSERT_TRUE(window.Found()) << demo.Result().output;
  demo.Signal(SIGTERM);
  ASSERT_TRUE(demo.WaitForExit(kPromptExitMs));
  EXPECT_TRUE(demo.Result().exited);
  EXPECT_EQ(demo.Result().status, 0);
}
#endif

// --version and --help print and end before any window, so that no display is needed; any other
// argument is ignored, as ever.
TEST(DemoOptions, VersionAndHelpNeedNoWindowNorDisplay) {
#if defined(_WIN32)
  const std::vector<std::string> noDisplay;  // Windows' desktop is always there
#else
  const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY"};
#endif
  ChildResult version = RunProgram({TESK_BINARY, "--version"}, noDisplay);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string("tesk ") + TESK_VERSION + "\n");
  ChildResult help = RunProgram({TESK_BINARY, "ignored", "--help"}, noDisplay);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("usage: tesk ", 0), 0u) << help.output;
  std::istringstream lines(help.output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
  }
}

// The demo installed in a tree of its own, copied with the libraries beside it (SDL2.dll on
// Windows), and started from a working directory without the images, as a menu, a shortcut or a
// shell in the user's home starts it.
class InstalledDemo : public DemoTest {
 protected:
  // Copies the demo into `folder` of `tree` and gives its path there.
  static std::string InstallProgram(const ScratchDir& tree, const std::string& folder) {
    const std::filesystem::path built = std::filesystem::u8path(TESK_BINARY);
    const std::filesystem::path into = std::filesystem::u8path(tree.File(folder));
    std::filesystem::create_directories(into);
    for (const auto& entry : std::filesystem::directory_iterator(built.parent_path())) {
      if (entry.path().extension() == ".dll") {
        std::filesystem::copy_file(entry.path(), into / entry.path().filename());
      }
    }
    std::filesystem::copy_file(built, into / built.filename());
    return (into / built.filename()).u8string();
  }
  // Copies the named committed images into the folder `into`, made when missing.
  static void CopyImages(const std::string& into, const std::vector<std::string>& names) {
    std::filesystem::create_directories(std::filesystem::u8path(into));
    for (const std::string& name : names) {
      std::filesystem::copy_file(kData + "/" + name, into + kPathSeparator + name);
    }
  }
  const std::string share_ = std::string("share") + kPathSeparator + "tesk";
  ScratchDir home_;  // the working directory
};

TEST_F(InstalledDemo, FindsTheImagesOfItsTreeFromAnyWorkingDirectory) {
  struct Layout {
    const char* name;
    std::string programFolder;
    std::string imageFolder;
  };
  for (const Layout& layout :
       {Layout{"bin and share", "bin", share_}, Layout{"images beside it", "tesk", "tesk"}}) {
    SCOPED_TRACE(layout.name);
    ScratchDir tree;
    const std::string program = InstallProgram(tree, layout.programFolder);
    CopyImages(tree.File(layout.imageFolder), {"background.tga", "light.tga", "bump.tga"});
    Process demo({program}, {}, home_.Path());
    DemoWindow window(demo, kData);
    ASSERT_GE(window.AwaitFrameAfter(-1), 0)
        << "no frame of the effect was shown; the demo said: " << demo.Result().output;
    window.Window().RequestClose();
    ASSERT_TRUE(demo.WaitForExit(kPromptExitMs));
    EXPECT_EQ(demo.Result().status, 0);
  }
}

// What the working directory holds comes first, and a place that lacks an image is passed over
// for one that has all three; where none has, the line is the one the demo always printed.
TEST_F(InstalledDemo, TheWorkingDirectoryComesFirstAndTheLineStaysWhereNoneHasThem) {
  ScratchDir tree;
  const std::string program = InstallProgram(tree, "bin");
  CopyImages(tree.File(share_), {"background.tga", "light.tga"});
  EXPECT_EQ(RunProgram({program}, {}, home_.Path()).output,
            "background.tga : Error while opening file\n");
  CopyImages(home_.Path(), {"background.tga", "light.tga"});
  EXPECT_EQ(RunProgram({program}, {}, home_.Path()).output,
            "bump.tga : Error while opening file\n");

  Bytes bump = ReadFileBytes(kData + "/bump.tga");
  bump[16] = 15;  // pixel depth
  WriteFileBytes(home_.File("bump.tga"), bump);
  CopyImages(tree.File(share_), {"bump.tga"});
  ChildResult result = RunProgram({program}, {}, home_.Path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "TGA bump.tga : Wrong format\n");
}

// A working directory with some of the images, each the committed one unless given.
class BrokenImages : public DemoTest {
 protected:
  void Copy(const std::string& name) {
    std::filesystem::copy_file(kData + "/" + name, scratch_.File(name));
  }
  ChildResult Run(const std::vector<std::string>& environment = {}) {
    return RunProgram({TESK_BINARY}, environment, scratch_.Path());
  }
  ScratchDir scratch_;
};

TEST_F(BrokenImages, AMissingLightImageStopsAfterTheWindowAndTheBackground) {
  Copy("background.tga");
  Copy("bump.tga");
  ChildResult result = Run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "light.tga : Error while opening file\n");
  // The images are read only once SDL runs...
  result = Run({"SDL_VIDEODRIVER=no-such-driver"});
  EXPECT_EQ(result.output.rfind("Error in CSDL::Init : ", 0), 0u) << result.output;
  // ... and the background before the light.
  WriteFileBytes(scratch_.File("background.tga"), Bytes(18, 0));
  EXPECT_EQ(Run().output, "TGA background.tga : Wrong format\n");
}

TEST_F(BrokenImages, AMalformedBumpImageIsTheReadersLine) {
  Copy("background.tga");
  Copy("light.tga");
  Bytes bump = ReadFileBytes(kData + "/bump.tga");
  bump[16] = 15;  // pixel depth
  WriteFileBytes(scratch_.File("bump.tga"), bump);
  ChildResult result = Run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "TGA bump.tga : Wrong format\n");
}

TEST_F(BrokenImages, AnImageOfAnotherSizeIsRefused) {
  Copy("background.tga");
  Copy("bump.tga");
  std::vector<CColor> small(320 * 240, CColor(255, 255, 255));
  CTGA.Save(scratch_.File("light.tga").c_str(), 320, 240, small.data(), false);
  ChildResult result = Run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "TGA light.tga : Image is 320 x 240, the demo needs 640 x 480\n");
}

}  // namespace
