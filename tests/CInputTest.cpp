// The input state against SDL's real event queue. SDL's dummy video driver is used so that no
// window-system event can slip into the queue between the events a test pushes.
#include "tesk/display/CInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "tesk/display/CSDL.h"

#if defined(TESK_WATCHES_SEEN)
// SDL keeps no count of its watches that can be read, so the link hands every call of ours that
// adds or removes one to these, which keep the count before they pass the call on.
std::multiset<SDL_EventFilter> watches;

extern "C" void __real_SDL_AddEventWatch(SDL_EventFilter filter, void* userdata);
extern "C" void __real_SDL_DelEventWatch(SDL_EventFilter filter, void* userdata);

extern "C" void __wrap_SDL_AddEventWatch(SDL_EventFilter filter, void* userdata) {
  watches.insert(filter);
  __real_SDL_AddEventWatch(filter, userdata);
}

extern "C" void __wrap_SDL_DelEventWatch(SDL_EventFilter filter, void* userdata) {
  auto found = watches.find(filter);
  if (found != watches.end()) {
    watches.erase(found);
  }
  __real_SDL_DelEventWatch(filter, userdata);
}
#endif

namespace {

const int kQueueCapacity = 65535;  // SDL's; it refuses what comes beyond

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
  // The events of these types still queued; without events to fill SDL only counts them.
  static int Pending(Uint32 first = SDL_FIRSTEVENT, Uint32 last = SDL_LASTEVENT) {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, first, last);
  }
  static int Pending(SDL_EventType type) { return Pending(type, type); }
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

TEST_F(CInputTest, AQuitCountsOnTheNextPollWhateverIsQueuedAheadOfIt) {
  struct Case {
    const char* name;
    int others;   // key and window events ahead of the quit
    int motions;  // mouse motions ahead of the quit
  };
  const Case cases[] = {{"empty queue", 0, 0},
                        {"one event", 1, 0},
                        {"a few events", 3, 0},
                        {"a flood of motion", 2, 5000},
                        {"a flood of everything", 500, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CInput = {};  // as constructed
    EmptyQueue();
    for (int i = 0; i < c.motions / 2; ++i) {
      PushMotion(i, -i);
    }
    for (int i = 0; i < c.others; ++i) {
      Push(i % 2 ? SDL_KEYDOWN : SDL_WINDOWEVENT);
    }
    for (int i = c.motions / 2; i < c.motions; ++i) {
      PushMotion(i, -i);
    }
    Push(SDL_QUIT);
    CInput.Poll();
    EXPECT_TRUE(CInput.QuitRequested());
    EXPECT_EQ(Pending(SDL_QUIT), 0);
  }
}

TEST_F(CInputTest, EveryPendingEventIsTakenInOnePoll) {
  for (int i = 0; i < 300; ++i) {
    Push(i % 3 == 0 ? SDL_KEYDOWN : i % 3 == 1 ? SDL_WINDOWEVENT : SDL_MOUSEWHEEL);
  }
  CInput.Poll();
  EXPECT_EQ(Pending(), 0);
  EXPECT_FALSE(CInput.QuitRequested());
}

// SDL's queue refuses events once it holds 65,535. A quit that comes then, pushed by the window
// system's close or raised by SIGTERM, counts all the same, at the first poll, as it does on an
// empty queue.
TEST_F(CInputTest, AQuitCountsAtTheFirstPollEvenWhenTheFullQueueRefusesIt) {
  struct Case {
    const char* name;
    Uint32 filler;  // 0: the queue stays empty
    bool bySignal;
  };
  std::vector<Case> cases = {{"empty queue, pushed", 0, false}, {"empty queue, SIGTERM", 0, true}};
  for (Uint32 filler : {SDL_KEYDOWN, SDL_TEXTINPUT, SDL_MOUSEWHEEL, SDL_MOUSEBUTTONDOWN,
                        SDL_MOUSEMOTION, SDL_WINDOWEVENT}) {
    cases.push_back({"full queue, pushed", filler, false});
    cases.push_back({"full queue, SIGTERM", filler, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", filled with events of type " + std::to_string(c.filler));
    CInput = {};  // as constructed
    EmptyQueue();
    CInput.Poll();  // a frame before, as in any frame loop
    if (c.filler != 0) {
      SDL_Event event;
      SDL_zero(event);
      event.type = c.filler;
      event.motion.x = 321;  // where the pointer went, for mouse motion
      int pushed = 0;
      while (SDL_PushEvent(&event) == 1) {
        ++pushed;
      }
      ASSERT_EQ(pushed, kQueueCapacity);
    }
    if (c.bySignal) {
      // SDL's handler notes it; the next pump of events pushes the quit.
      ASSERT_EQ(std::raise(SIGTERM), 0);
    } else {
      SDL_Event quit;
      SDL_zero(quit);
      quit.type = SDL_QUIT;
      EXPECT_EQ(SDL_PushEvent(&quit), c.filler != 0 ? -1 : 1);
    }
    CInput.Poll();
    EXPECT_TRUE(CInput.QuitRequested());
    EXPECT_EQ(Pending(), 0);
    EXPECT_EQ(CInput.mouseX, c.filler == SDL_MOUSEMOTION ? 321 : 0);
  }
}

TEST_F(CInputTest, EveryPendingMotionIsTakenAndTheLatestPositionKept) {
  for (int i = 0; i < 3000; ++i) {
    PushMotion(i, 2 * i);
    if (i == 1000) {
      Push(SDL_KEYDOWN);
    }
  }
  CInput.Poll();
  EXPECT_EQ(CInput.mouseX, 2999);
  EXPECT_EQ(CInput.mouseY, 5998);
  EXPECT_EQ(Pending(), 0);
  EXPECT_FALSE(CInput.QuitRequested());
}

TEST_F(CInputTest, MouseMotionMovesThePositionToItsAbsoluteCoordinates) {
  PushMotion(120, 45);
  CInput.Poll();
  EXPECT_EQ(CInput.mouseX, 120);
  EXPECT_EQ(CInput.mouseY, 45);
  PushMotion(-3, 479);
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

// The quit that SDL showed the watch is taken with the one it queued, once: an input state set
// back as constructed does not learn of it again.
TEST_F(CInputTest, AQuitIsTakenOnceAndNotAgainAfterTheStateIsReset) {
  Push(SDL_QUIT);
  CInput.Poll();
  EXPECT_TRUE(CInput.QuitRequested());
  CInput = {};
  CInput.Poll();
  EXPECT_FALSE(CInput.QuitRequested()) << "the quit was reported again";
}

#if defined(TESK_WATCHES_SEEN)
// Each poll renews the watch in place: a long run keeps one, not one more for every frame, which
// SDL would call for every event.
TEST_F(CInputTest, EveryPollKeepsOneWatch) {
  watches.clear();  // those of earlier tests went with their SDL_Quit
  for (int i = 0; i < 100; ++i) {
    CInput.Poll();
  }
  ASSERT_FALSE(watches.empty());
  for (SDL_EventFilter filter : watches) {
    EXPECT_EQ(watches.count(filter), 1u) << "watches pile up from poll to poll";
  }
}
#endif

TEST_F(CInputTest, WaitBlocksForTheGivenTime) {
  Uint64 start = SDL_GetTicks64();
  CInput.Wait(30);
  EXPECT_GE(SDL_GetTicks64() - start, 30u);
}

}  // namespace
