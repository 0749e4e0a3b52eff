// The demonstration as a user meets it: the tesk binary on a real X server, with the committed
// images and with broken ones.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Lighting.h"
#include "io/CTGA.h"
#include "support/Child.h"
#include "support/Files.h"
#include "support/XWindow.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data";
const int kStartTimeoutMs = 10000;
const int kPromptExitMs = 3000;
const long kLatestFrameSought = 20000;

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(getenv("DISPLAY"), nullptr) << "this test needs an X server"; }
};

// The demo's frames, rendered here from the same images, to find the one a screenshot shows.
class Frames {
 public:
  Frames()
      : background_(LoadEffectImage((kData + "/background.tga").c_str())),
        light_(LoadEffectImage((kData + "/light.tga").c_str())),
        bump_(LoadEffectImage((kData + "/bump.tga").c_str())),
        frame_(kEffectWidth * kEffectHeight) {}
  ~Frames() {
    delete[] background_;
    delete[] light_;
    delete[] bump_;
  }

  // The first frame number from `first` on whose red, green and blue equal the screenshot's
  // exactly, or -1.
  long Find(const std::vector<uint32_t>& shown, long first) {
    float angle = AngleOfFrame(first);
    for (long n = first; n <= kLatestFrameSought; ++n, angle = NextAngle(angle)) {
      RenderLightingInto(frame_.data(), kEffectWidth, angle, background_, light_, bump_);
      if (Matches(shown)) {
        return n;
      }
    }
    return -1;
  }

 private:
  bool Matches(const std::vector<uint32_t>& shown) const {
    for (size_t i = 0; i < shown.size(); ++i) {
      if ((frame_[i].Value() & 0xFFFFFF) != shown[i]) {
        return false;
      }
    }
    return shown.size() == frame_.size();
  }

  CColor* background_;
  CColor* light_;
  CColor* bump_;
  std::vector<CColor> frame_;
};

// Returns once the window's content changes from one capture to the next: before its first frame
// it shows what the system painted, which is no frame (slow to come under wine or qemu).
void WaitForFrames(const XWindow& window) {
  std::vector<uint32_t> before = window.Capture();
  for (int attempt = 0; attempt < 200 && window.Capture() == before; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST_F(DemoTest, TheWindowShowsExactlyTheRenderedFramesAndClosesOnRequest) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{TESK_BINARY},
        std::vector<std::string>{TESK_BINARY, "--help", "-x", "", "ünïcode", "background.tga"}}) {
    SCOPED_TRACE(argv.size() == 1 ? "no arguments" : "arguments");
    Process demo(argv, {}, kData);
    XWindow window("Tesk", demo.Pid(), kStartTimeoutMs);
    ASSERT_TRUE(window.Found()) << demo.Result().output;
    EXPECT_EQ(window.Width(), 640);
    EXPECT_EQ(window.Height(), 480);

    Frames frames;
    WaitForFrames(window);
    long first = frames.Find(window.Capture(), 0);
    EXPECT_GE(first, 0) << "the screenshot is no frame of the effect";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long later = frames.Find(window.Capture(), first + 1);
    EXPECT_GT(later, first) << "a later screenshot is no later frame";
    std::printf("the screenshots showed frames %ld and %ld\n", first, later);

    window.RequestClose();
    ASSERT_TRUE(demo.WaitForExit(kPromptExitMs)) << "still running after the close request";
    EXPECT_TRUE(demo.Result().exited);
    EXPECT_EQ(demo.Result().status, 0);
    EXPECT_EQ(demo.Result().output, "");
  }
}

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
