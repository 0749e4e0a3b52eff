#include "CInput.h"

#include "CSDL.h"

class CInput CInput;

CInput::CInput() : mouseX(0), mouseY(0), quit(false) {}

void CInput::Poll() {
  SDL_Event event;
  if (CSDL.PollEvent(&event) == 0) {
    return;
  }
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
