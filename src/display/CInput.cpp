#include "CInput.h"

#include "CSDL.h"

class CInput CInput;

CInput::CInput() : mouseX(0), mouseY(0), quit(false) {}

namespace {

const int kMotionBatch = 64;

}  // namespace

void CInput::Poll() {
  CSDL.PumpEvents();
  SDL_Event event;
  // A close request counts at once, however much is queued ahead of it.
  if (CSDL.PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0) {
    quit = true;
  }
  // Pointer motion comes faster than frames; taken one a frame it would pile up without end, and
  // only the latest position is worth keeping.
  SDL_Event motions[kMotionBatch];
  int taken;
  while ((taken = CSDL.PeepEvents(motions, kMotionBatch, SDL_GETEVENT, SDL_MOUSEMOTION,
                                  SDL_MOUSEMOTION)) > 0) {
    Take(motions[taken - 1]);
  }
  // Anything else goes one event a call.
  if (CSDL.PollEvent(&event) != 0) {
    Take(event);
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
