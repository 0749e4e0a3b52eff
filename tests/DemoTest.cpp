// The demonstration as a user meets it: the tesk binary on a real X server, with the committed
// images and with broken ones.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "effect/Lighting.h"
#include "io/CTGA.h"
#include "support/Child.h"
#include "support/Files.h"
#include "support/XWindow.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data";
const int kStartTimeoutMs = 10000;
const int kPromptExitMs = 3000;

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(getenv("DISPLAY"), nullptr) << "this test needs an X server"; }
};

// The demo's frames, rendered here from the same images, to find the one a screenshot shows.
// Frame n is shown no sooner than n pauses of 16 ms after the start, which bounds the search.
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

  // The number of the frame after `previous`, up to `last`, whose red, green and blue equal the
  // screenshot's exactly, or -1.
  long Find(const std::vector<uint32_t>& shown, long previous, long last) {
    if (shown.size() != frame_.size()) {
      return -1;
    }
    while (static_cast<long>(hashes_.size()) <= last) {
      Render(static_cast<long>(hashes_.size()));
      hashes_.push_back(Hash(frame_.begin(), frame_.end(), [](CColor c) { return c.Value(); }));
    }
    uint64_t wanted = Hash(shown.begin(), shown.end(), [](uint32_t v) { return v; });
    for (long n = previous + 1; n <= last; ++n) {
      if (hashes_[n] == wanted) {
        Render(n);  // the hash found it; the pixels decide
        if (Matches(shown)) {
          return n;
        }
      }
    }
    return -1;
  }

 private:
  void Render(long n) {
    RenderLightingInto(frame_.data(), kEffectWidth, AngleOfFrame(n), background_, light_, bump_);
  }
  // FNV-1a over the red, green and blue of each pixel.
  template <typename It, typename Rgb>
  static uint64_t Hash(It first, It last, Rgb rgb) {
    uint64_t hash = 14695981039346656037ull;
    for (; first != last; ++first) {
      hash = (hash ^ (rgb(*first) & 0xFFFFFF)) * 1099511628211ull;
    }
    return hash;
  }
  bool Matches(const std::vector<uint32_t>& shown) const {
    for (size_t i = 0; i < shown.size(); ++i) {
      if ((frame_[i].Value() & 0xFFFFFF) != shown[i]) {
        return false;
      }
    }
    return true;
  }

  CColor* background_;
  CColor* light_;
  CColor* bump_;
  std::vector<CColor> frame_;
  std::vector<uint64_t> hashes_;
};

// The window of a running demo that shows its frames. SDL may replace the first window it maps
// with another when the renderer starts, so the window is sought anew until one shows a frame.
class DemoWindow {
 public:
  explicit DemoWindow(const Process& demo)
      : demo_(demo), start_(std::chrono::steady_clock::now()) {}

  // Waits for a frame later than `previous` on the screen and gives its number, or -1.
  long AwaitFrameAfter(long previous) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline && demo_.Running()) {
      if (window_ == nullptr || !window_->Found()) {
        window_ = std::make_unique<XWindow>("Tesk", demo_.Pid(), 100);
        continue;
      }
      std::vector<uint32_t> shown = window_->Capture();
      if (shown.empty()) {
        window_.reset();  // gone: the one that replaced it is sought next
        continue;
      }
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start_);
      long n = frames_.Find(shown, previous, elapsed.count() / 16 + 1);
      if (n >= 0) {
        return n;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  // The window that showed the last frame found.
  const XWindow& Window() const { return *window_; }

 private:
  const Process& demo_;
  std::chrono::steady_clock::time_point start_;
  Frames frames_;
  std::unique_ptr<XWindow> window_;
};

TEST_F(DemoTest, TheWindowShowsExactlyTheRenderedFramesAndClosesOnRequest) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{TESK_BINARY},
        std::vector<std::string>{TESK_BINARY, "--help", "-x", "", "ünïcode", "background.tga"}}) {
    SCOPED_TRACE(argv.size() == 1 ? "no arguments" : "arguments");
    Process demo(argv, {}, kData);
    DemoWindow window(demo);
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
  DemoWindow window(demo);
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
    DemoWindow window(demo);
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
