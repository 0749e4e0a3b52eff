// The screen on real SDL2 and a real X server: what the buffer holds, what the renderer holds,
// and what the window shows, read back from the X server.
#include "tesk/display/CScreen.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#if !defined(_WIN32)
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
// Last: Xlib's macros, such as None, would clash with names in GoogleTest.
#include <SDL_syswm.h>
#endif

#include "support/Child.h"
#include "support/Sanitizer.h"
#include "support/ToolConventions.h"
#include "support/XWindow.h"
#include "tesk/display/CInput.h"

#if defined(TESK_ASAN)
// The sanitizer runtime's own count; not every compiler ships the header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Bytes of heap in use by the whole process, or -1 where the allocator does not say.
long long HeapBytesInUse() {
#if defined(TESK_ASAN)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
  return static_cast<long long>(mallinfo2().uordblks + mallinfo2().hblkhd);
#else
  return -1;
#endif
}

const int kWidth = 64;
const int kHeight = 48;

class CScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "these tests need an X server";
    CScreen.Open("CScreenTest", kWidth, kHeight);
  }
  void TearDown() override {
    if (open_) {
      CScreen.Close();
    }
  }

  // The renderer's target as ARGB8888, read through SDL.
  static std::vector<uint32_t> RendererPixels() {
    std::vector<uint32_t> pixels(kWidth * kHeight);
    EXPECT_EQ(SDL_RenderReadPixels(CScreen.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                   pixels.data(), kWidth * 4),
              0)
        << SDL_GetError();
    return pixels;
  }

  // The window as the X server shows it after `frame` has drawn and presented. The server may
  // show a frame a little later, and a presented back buffer is undefined, so each attempt draws
  // the whole frame again.
  static std::vector<uint32_t> WindowPixels(const std::vector<uint32_t>& expected,
                                            const std::function<void()>& frame) {
    XWindow window("CScreenTest", CurrentProcessId(), 5000);
    EXPECT_TRUE(window.Found());
    std::vector<uint32_t> pixels;
    for (int attempt = 0; attempt < 50 && pixels != expected; ++attempt) {
      frame();
      SDL_Delay(20);
      pixels = window.Capture();
    }
    return pixels;
  }

  bool open_ = true;
};

TEST_F(CScreenTest, OpenRecordsTheSizeAndLeavesNoFramebuffer) {
  EXPECT_EQ(CScreen.width, kWidth);
  EXPECT_EQ(CScreen.height, kHeight);
  EXPECT_EQ(CScreen.pixels, nullptr);
  int w = 0, h = 0;
  SDL_GetWindowSize(CScreen.window, &w, &h);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  EXPECT_STREQ(SDL_GetWindowTitle(CScreen.window), "CScreenTest");
  EXPECT_TRUE(SDL_GetWindowFlags(CScreen.window) & SDL_WINDOW_SHOWN);
  EXPECT_FALSE(SDL_GetWindowFlags(CScreen.window) & SDL_WINDOW_RESIZABLE);
  SDL_RendererInfo info;
  ASSERT_EQ(SDL_GetRendererInfo(CScreen.renderer, &info), 0);
  EXPECT_TRUE(info.flags & SDL_RENDERER_ACCELERATED);
  EXPECT_FALSE(info.flags & SDL_RENDERER_PRESENTVSYNC);
}

TEST_F(CScreenTest, AFreshFramebufferIsTransparentBlackAndMatchesTheScreen) {
  CScreen.CreateFramebuffer();
  ASSERT_NE(CScreen.pixels, nullptr);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    ASSERT_EQ(CScreen.pixels[i].Value(), 0x00000000u) << "pixel " << i;
  }
  Uint32 format = 0;
  int access = -1, w = 0, h = 0;
  ASSERT_EQ(SDL_QueryTexture(CScreen.texture, &format, &access, &w, &h), 0);
  EXPECT_EQ(format, static_cast<Uint32>(SDL_PIXELFORMAT_ARGB8888));
  EXPECT_EQ(access, SDL_TEXTUREACCESS_STATIC);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
}

TEST_F(CScreenTest, ClearWithAFramebufferWritesEveryPixelAndNoSDLState) {
  CScreen.CreateFramebuffer();
  SDL_SetRenderDrawColor(CScreen.renderer, 1, 2, 3, 4);
  SDL_RenderClear(CScreen.renderer);
  std::vector<uint32_t> before = RendererPixels();

  CScreen.Clear(CColor(0xFF, 0x80, 0x01, 0x7F));

  for (int i = 0; i < kWidth * kHeight; ++i) {
    ASSERT_EQ(CScreen.pixels[i].Value(), 0x7FFF8001u) << "pixel " << i;
  }
  Uint8 r, g, b, a;
  SDL_GetRenderDrawColor(CScreen.renderer, &r, &g, &b, &a);
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(RendererPixels(), before);
}

TEST_F(CScreenTest, ClearWithoutAFramebufferSetsTheDrawColourAndClearsTheRenderer) {
  // Components from the packed value: red 16-23, green 8-15, blue 0-7, alpha 24-31.
  CScreen.Clear(CColor(0xFF204080u));
  Uint8 r, g, b, a;
  SDL_GetRenderDrawColor(CScreen.renderer, &r, &g, &b, &a);
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{0x20, 0x40, 0x80, 0xFF}));
  for (uint32_t pixel : RendererPixels()) {
    ASSERT_EQ(pixel, 0xFF204080u);
  }
  std::vector<uint32_t> expected(kWidth * kHeight, 0x204080u);
  EXPECT_EQ(WindowPixels(expected,
                         [] {
                           CScreen.Clear(CColor(0xFF204080u));
                           CScreen.Present();
                         }),
            expected);
}

TEST_F(CScreenTest, PresentMakesTheWindowShowExactlyTheBuffer) {
  CScreen.CreateFramebuffer();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // A different value in every channel of every pixel, so no swap or flip can pass.
      CScreen.pixels[x + y * kWidth] = CColor(x * 4, y * 5, (x * 7 + y * 3) & 0xFF, 0xFF);
    }
  }
  std::vector<uint32_t> expected;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    expected.push_back(CScreen.pixels[i].Value() & 0xFFFFFF);
  }
  std::vector<uint32_t> shown = WindowPixels(expected, [] { CScreen.Present(); });
  ASSERT_EQ(shown.size(), expected.size());
  int differing = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != expected[i] && differing++ == 0) {
      ADD_FAILURE() << "first difference at (" << i % kWidth << ", " << i / kWidth << "): shown "
                    << std::hex << shown[i] << ", buffer " << expected[i];
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(CScreenTest, CloseReleasesEverythingInBothModes) {
  for (bool withFramebuffer : {false, true}) {
    SCOPED_TRACE(withFramebuffer ? "with framebuffer" : "without framebuffer");
    if (withFramebuffer) {
      CScreen.Open("CScreenTest", kWidth, kHeight);
      CScreen.CreateFramebuffer();
    }
    CScreen.Close();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    bool windowGone = false;
    for (int attempt = 0; attempt < 50 && !windowGone; ++attempt) {
      windowGone = !XWindow("CScreenTest", CurrentProcessId(), 0).Found();
      SDL_Delay(20);
    }
    EXPECT_TRUE(windowGone);
  }
  open_ = false;
}

TEST_F(CScreenTest, CloseLeavesTheScreenAsConstructed) {
  CScreen.CreateFramebuffer();
  CScreen.Close();
  EXPECT_EQ(CScreen.pixels, nullptr);
  EXPECT_EQ(CScreen.texture, nullptr);
  EXPECT_EQ(CScreen.renderer, nullptr);
  EXPECT_EQ(CScreen.window, nullptr);
  EXPECT_EQ(CScreen.width, 0);
  EXPECT_EQ(CScreen.height, 0);
  // A second Close releases nothing twice, and drawing after Close writes nowhere; in the
  // sanitizer build either would be reported as a double free or a use after free.
  CScreen.Close();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
  const CColor ink(255, 0, 0);
  CScreen.DrawRect(0, 0, 10, 10, ink);
  CScreen.FillRect(0, 0, 10, 10, ink);
  CScreen.DrawLine(0, 0, 10, 10, ink);
  CScreen.DrawCircle(5, 5, 3, ink);
  CScreen.FillCircle(5, 5, 3, ink);
  // The screen can be opened again, as new.
  CScreen.Open("CScreenTest", kWidth, kHeight);
  EXPECT_EQ(CScreen.pixels, nullptr);
  CScreen.CreateFramebuffer();
  CScreen.Clear(ink);
  CScreen.Present();
  EXPECT_EQ(CScreen.pixels[kWidth * kHeight - 1], ink);
}

TEST_F(CScreenTest, ASecondFramebufferReplacesTheFirstWithoutLeaking) {
  if (HeapBytesInUse() < 0) {
    GTEST_SKIP() << "this C library does not report the heap in use";
  }
  const int side = 512;  // a buffer of 1 MiB, far above the noise of SDL's own allocations
  const long long bufferBytes = side * side * 4;
  CScreen.Close();
  CScreen.Open("CScreenTest", side, side);
  // The first few may settle caches of SDL's and the driver's; eight more must not add up.
  for (int i = 0; i < 3; ++i) {
    CScreen.CreateFramebuffer();
    CScreen.Present();
  }
  long long before = HeapBytesInUse();
  for (int i = 0; i < 8; ++i) {
    CScreen.CreateFramebuffer();
    CScreen.Present();
  }
  EXPECT_LT(HeapBytesInUse() - before, 2 * bufferBytes) << "buffers or textures were kept";
  for (int i = 0; i < side * side; ++i) {
    ASSERT_EQ(CScreen.pixels[i].Value(), 0u) << "pixel " << i;
  }
  CScreen.Present();  // the new texture is the one in use
}

#if !defined(_WIN32)  // X's connection; on Windows a posted close is in the queue at once
// The window manager's close reaches the program as a message from the X server, read when SDL
// pumps its events: the first poll after it has arrived takes it as the quit.
TEST_F(CScreenTest, TheWindowManagersCloseCountsAtTheFirstPoll) {
  CInput = {};  // as constructed
  XWindow window("CScreenTest", CurrentProcessId(), 5000);
  ASSERT_TRUE(window.Found());
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_EQ(SDL_GetWindowWMInfo(CScreen.window, &info), SDL_TRUE) << SDL_GetError();
  pollfd connection{ConnectionNumber(info.info.x11.display), POLLIN, 0};
  // What the server sent about the new window is taken first, so that only the close is to come.
  for (int i = 0; i < 10; ++i) {
    CInput.Poll();
    SDL_Delay(10);
  }
  ASSERT_FALSE(CInput.QuitRequested());
  window.RequestClose();
  ASSERT_EQ(poll(&connection, 1, 5000), 1) << "the close did not arrive";
  SDL_Delay(50);  // the rest of what the server sends with it
  CInput.Poll();
  EXPECT_TRUE(CInput.QuitRequested());
}
#endif

// Close on a screen that was never opened has nothing of its own to release, and SDL is not its
// to shut down: what another part of the program started keeps running.
TEST(CScreenNeverOpened, CloseLeavesTheSubsystemsThatOthersStarted) {
  const Uint32 started = SDL_INIT_TIMER | SDL_INIT_EVENTS;
  ASSERT_EQ(SDL_InitSubSystem(started), 0) << SDL_GetError();
  ASSERT_EQ(CScreen.window, nullptr);
  CScreen.Close();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), started);
  EXPECT_EQ(CScreen.pixels, nullptr);
  SDL_QuitSubSystem(started);
}

#if !defined(_WIN32)  // limits on the address space are POSIX's
// The bytes of address space that the process has mapped, from Linux's /proc.
long long AddressSpaceInUse() {
  long long pages = -1;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm != nullptr) {
    if (std::fscanf(statm, "%lld", &pages) != 1) {
      pages = -1;
    }
    std::fclose(statm);
  }
  return pages < 0 ? -1 : pages * sysconf(_SC_PAGESIZE);
}

// A pixel buffer that cannot be had ends the process with one line and status 1, as SDL's
// failures do, not with the C++ runtime's report of an uncaught std::bad_alloc and an abort.
TEST(CScreenOutOfMemory, AFramebufferThatCannotBeAllocatedIsOneLine) {
  if (const char* why = WhyAddressSpaceCannotBeLimited()) {
    GTEST_SKIP() << why;
  }
  ASSERT_NE(getenv("DISPLAY"), nullptr) << "this test needs an X server";
  ASSERT_GT(AddressSpaceInUse(), 0) << "this system does not tell the address space in use";
  const long long side = 4096;  // 64 MiB of pixels
  ChildResult result = RunInChild([&] {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");  // its textures take their memory at once
    CScreen.Open("CScreenTest", kWidth, kHeight);
    CScreen.width = CScreen.height = static_cast<int>(side);
    // Room for the texture and some to spare, not for the pixel buffer as well.
    rlim_t room = static_cast<rlim_t>(AddressSpaceInUse() + side * side * 4 * 3 / 2);
    rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    CScreen.CreateFramebuffer();
    std::printf("made\n");
  });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Error in CScreen::CreateFramebuffer : Out of memory\n");
}
#endif

}  // namespace
