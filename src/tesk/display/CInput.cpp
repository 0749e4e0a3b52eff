// The input state: each poll takes the events that are waiting and notes a request to quit.
#include "CInput.h"

#include <algorithm>
#include <atomic>

#include "CSDL.h"

class CInput CInput;

namespace {

const int kBatch = 64;

// Set by the watch below; SDL may call it on any thread that pushes an event.
std::atomic<bool> quitPushed(false);

// SDL shows a watch every event it is asked to queue before the queue can refuse it: once its
// 65,535 places are full it drops what comes, a window manager's close or SIGTERM's quit among
// them, and a flood of keys or wheel notches fills it within a frame.
int NoteQuit(void*, SDL_Event* event) {
  if (event->type == SDL_QUIT) {
    quitPushed = true;
  }
  return 0;
}

}  // namespace

CInput::CInput() : mouseX(0), mouseY(0), quit(false) {}

void CInput::Poll() {
  // SDL forgets its watches when it shuts down, and it may have been started again since the
  // last call, so the watch is renewed before the window system's events are read.
  CSDL.DelEventWatch(NoteQuit, nullptr);
  CSDL.AddEventWatch(NoteQuit, nullptr);
  CSDL.PumpEvents();
  // Only what is queued now: events pushed meanwhile by another thread wait for the next call.
  int pending = CSDL.PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_Event events[kBatch];
  while (pending > 0) {
    int taken = CSDL.PeepEvents(events, std::min(pending, kBatch), SDL_GETEVENT, SDL_FIRSTEVENT,
                                SDL_LASTEVENT);
    if (taken <= 0) {
      break;
    }
    for (int i = 0; i < taken; ++i) {
      Take(events[i]);
    }
    pending -= taken;
  }
  if (quitPushed.exchange(false)) {
    quit = true;
  }
}

void CInput::Take(const SDL_Event& event) {
  if (event.type == SDL_QUIT) {
    quit = true;
  } else if (event.type == SDL_MOUSEMOTION) {
    mouseX = event.motion.x;
    mouseY = event.motion.y;
  }
}

void CInput::Wait(Uint32 milliseconds) {
  CSDL.Delay(milliseconds);
}
