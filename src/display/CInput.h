#pragma once

#include <SDL.h>

// The input state: the last mouse position and whether the user asked to quit, updated from at
// most one SDL event per poll.
class CInput {
 public:
  int mouseX;
  int mouseY;
  // Set by the first SDL_QUIT taken from the queue; never cleared.
  bool quit;

  CInput();

  // Takes at most one pending event: a quit sets `quit`, a mouse motion moves the position, any
  // other event is dropped.
  void Poll();
  // Whether a quit has been taken.
  bool QuitRequested() const { return quit; }
  // Blocks the calling thread for the given time.
  void Wait(Uint32 milliseconds);
};

// The one instance; the name also names the class in qualified calls such as CInput::Poll.
extern class CInput CInput;
