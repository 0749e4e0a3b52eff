// The input state against SDL's real event queue. SDL's dummy video driver is used so that no
// window-system event can slip into the queue between the events a test pushes.
#include "display/CInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "display/CSDL.h"

namespace {

class CInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    CSDL.Init(SDL_INIT_VIDEO);
    EmptyQueue();
    CInput = {};  // as constructed
  }
  void TearDown() override { CSDL.Quit(); }

  // SDL_PollEvent leaves a sentinel behind that makes the next poll report an empty queue, so
  // every scenario starts from a queue emptied of it too.
  static void EmptyQueue() {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  static void Push(Uint32 type) {
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  static void PushMotion(int x, int y) {
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = 99;
    event.motion.yrel = 99;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  static int Pending() {
    SDL_Event events[16];
    return SDL_PeepEvents(events, 16, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
};

TEST_F(CInputTest, StartsWithoutQuitAtTheOrigin) {
  EXPECT_FALSE(CInput.QuitRequested());
  EXPECT_EQ(CInput.mouseX, 0);
  EXPECT_EQ(CInput.mouseY, 0);
}

TEST_F(CInputTest, PollOnAnEmptyQueueChangesNothing) {
  CInput.mouseX = 7;
  CInput.mouseY = 9;
  CInput.Poll();
  EXPECT_EQ(CInput.mouseX, 7);
  EXPECT_EQ(CInput.mouseY, 9);
  EXPECT_FALSE(CInput.QuitRequested());
}

TEST_F(CInputTest, AQuitBehindNEventsTakesEffectOnPollNPlusOne) {
  for (int n : {0, 1, 3}) {
    SCOPED_TRACE(n);
    CInput = {};  // as constructed
    EmptyQueue();
    for (int i = 0; i < n; ++i) {
      Push(i % 2 ? SDL_KEYDOWN : SDL_WINDOWEVENT);
    }
    Push(SDL_QUIT);
    for (int i = 0; i < n; ++i) {
      CInput.Poll();
      EXPECT_FALSE(CInput.QuitRequested()) << "after poll " << i + 1;
      EXPECT_EQ(Pending(), n - i) << "one event per poll";
    }
    CInput.Poll();
    EXPECT_TRUE(CInput.QuitRequested());
    EXPECT_EQ(Pending(), 0);
  }
}

TEST_F(CInputTest, MouseMotionMovesThePositionToItsAbsoluteCoordinates) {
  PushMotion(120, 45);
  PushMotion(-3, 479);
  CInput.Poll();
  EXPECT_EQ(CInput.mouseX, 120);
  EXPECT_EQ(CInput.mouseY, 45);
  CInput.Poll();
  EXPECT_EQ(CInput.mouseX, -3);
  EXPECT_EQ(CInput.mouseY, 479);
  EXPECT_FALSE(CInput.QuitRequested());
}

TEST_F(CInputTest, KeyAndButtonEventsAreConsumedAndChangeNothing) {
  PushMotion(5, 6);
  CInput.Poll();
  for (Uint32 type :
       {SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL}) {
    EmptyQueue();
    Push(type);
    CInput.Poll();
    EXPECT_EQ(Pending(), 0) << type;
    EXPECT_EQ(CInput.mouseX, 5);
    EXPECT_EQ(CInput.mouseY, 6);
    EXPECT_FALSE(CInput.QuitRequested());
  }
}

TEST_F(CInputTest, QuitNeverClears) {
  Push(SDL_QUIT);
  CInput.Poll();
  EmptyQueue();
  Push(SDL_KEYDOWN);
  PushMotion(1, 2);
  for (int i = 0; i < 4; ++i) {
    CInput.Poll();
    EXPECT_TRUE(CInput.QuitRequested());
  }
  EXPECT_EQ(CInput.mouseX, 1);
}

TEST_F(CInputTest, WaitBlocksForTheGivenTime) {
  Uint64 start = SDL_GetTicks64();
  CInput.Wait(30);
  EXPECT_GE(SDL_GetTicks64() - start, 30u);
}

}  // namespace
