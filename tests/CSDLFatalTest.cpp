// Every SDL failure ends the process with one line on standard output and status 1. Each case
// runs in a child process and provokes the failure through real SDL.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/Child.h"
#include "tesk/display/CSDL.h"

namespace {

// The child's whole output must be this one line: the prefix, SDL's own text, a newline.
void ExpectFatalLine(const ChildResult& result, const std::string& prefix) {
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(result.output.compare(0, prefix.size(), prefix), 0) << result.output;
  std::string text = result.output.substr(prefix.size());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "more than one line: " << result.output;
  EXPECT_GT(text.size(), 1u) << "SDL's error text is missing";
}

TEST(CSDLFatal, DemoWithAnUnknownVideoDriverStopsInInit) {
  ChildResult result = RunProgram({TESK_BINARY}, {"SDL_VIDEODRIVER=no-such-driver"});
  ExpectFatalLine(result, "Error in CSDL::Init : ");
}

#if !defined(_WIN32)  // a display to reach is X11's and Wayland's
TEST(CSDLFatal, DemoWithoutADisplayToReachStopsInInitNamingTheOnesItTried) {
  const std::string advice = "or choose a video driver with SDL_VIDEODRIVER\n";
  struct Case {
    std::vector<std::string> environment;
    std::string line;
  };
  const Case cases[] = {
      {{"DISPLAY", "WAYLAND_DISPLAY"},
       "Error in CSDL::Init : No display to show a window on: set DISPLAY or WAYLAND_DISPLAY, " +
           advice},
      {{"DISPLAY=", "WAYLAND_DISPLAY="},
       "Error in CSDL::Init : No display to show a window on: set DISPLAY or WAYLAND_DISPLAY, " +
           advice},
      {{"DISPLAY=:9999", "WAYLAND_DISPLAY"},
       "Error in CSDL::Init : Cannot reach the display :9999 (DISPLAY): start it, name one that "
       "runs, " +
           advice},
      {{"DISPLAY", "WAYLAND_DISPLAY=tesk-nowhere-0"},
       "Error in CSDL::Init : Cannot reach the display tesk-nowhere-0 (WAYLAND_DISPLAY): start it, "
       "name one that runs, " +
           advice},
      {{"DISPLAY=:9999", "WAYLAND_DISPLAY=tesk-nowhere-0"},
       "Error in CSDL::Init : Cannot reach the display :9999 (DISPLAY) nor tesk-nowhere-0 "
       "(WAYLAND_DISPLAY): start it, name one that runs, " +
           advice},
  };
  for (const Case& c : cases) {
    std::vector<std::string> environment = c.environment;
    environment.push_back("SDL_VIDEODRIVER");
    SCOPED_TRACE(environment[0] + " " + environment[1]);
    ChildResult result = RunProgram({TESK_BINARY}, environment, "", 5000);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    // SDL itself may warn on standard error; standard output holds the one line.
    EXPECT_EQ(result.output, c.line);
  }
  // Chosen on purpose, SDL's invisible drivers are the user's business.
  ChildResult result = RunInChild([] {
    unsetenv("DISPLAY");
    SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
    CSDL.Init(SDL_INIT_VIDEO);
    std::printf("%s\n", SDL_GetCurrentVideoDriver());
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "offscreen\n");
}
#endif

#if !defined(_WIN32)  // there SDL gives the dummy driver's windows an accelerated renderer
TEST(CSDLFatal, DemoWithoutAnAcceleratedRendererStopsInCreateRenderer) {
  // SDL's dummy video driver has windows but only a software renderer.
  ChildResult result = RunProgram({TESK_BINARY}, {"SDL_VIDEODRIVER=dummy"});
  ExpectFatalLine(result, "Error in CSDL::CreateRenderer : ");
}
#endif

// An open SDL with a real software renderer, for provoking the remaining guarded calls.
SDL_Renderer* SoftwareRenderer() {
  SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
  CSDL.Init(SDL_INIT_VIDEO);
  SDL_Window* window = CSDL.CreateWindow("t", 0, 0, 8, 8, 0);
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

TEST(CSDLFatal, EveryGuardedCallNamesItselfWithSDLsText) {
  struct Case {
    const char* name;
    std::function<void()> provoke;
  };
  const Case cases[] = {
      {"CSDL::CreateWindow",
       [] {
         // Without an initialised video subsystem SDL tries to start it, and the driver fails.
         SDL_setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
         CSDL.CreateWindow("t", 0, 0, 8, 8, SDL_WINDOW_SHOWN);
       }},
      {"CSDL::CreateTexture",
       [] { CSDL.CreateTexture(SoftwareRenderer(), SDL_PIXELFORMAT_ARGB8888, 0, 0, 0); }},
      {"CSDL::UpdateTexture",
       [] {
         SoftwareRenderer();
         int pixel = 0;
         CSDL.UpdateTexture(nullptr, nullptr, &pixel, 4);
       }},
      {"CSDL::RenderCopy",
       [] {
         SDL_Renderer* renderer = SoftwareRenderer();
         CSDL.RenderCopy(renderer, nullptr, nullptr, nullptr);
       }},
      {"CSDL::SetRenderDrawColor",
       [] {
         SoftwareRenderer();
         CSDL.SetRenderDrawColor(nullptr, 1, 2, 3, 4);
       }},
      {"CSDL::RenderClear",
       [] {
         SoftwareRenderer();
         CSDL.RenderClear(nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFatalLine(RunInChild(c.provoke), std::string("Error in ") + c.name + " : ");
  }
}

TEST(CSDLFatal, AnEmptyErrorTextStillGivesTheLine) {
  ChildResult result = RunInChild([] {
    SDL_ClearError();
    CSDL.Fatal("CSDL::Init");
  });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Error in CSDL::Init : \n");
}

TEST(CSDL, PollingAnEmptyQueueReturnsZeroAndGoesOn) {
  ChildResult result = RunInChild([] {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    CSDL.Init(SDL_INIT_VIDEO);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event event;
    std::printf("%d\n", CSDL.PollEvent(&event));
    CSDL.Quit();
  });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "0\n");
}

}  // namespace
