#pragma once

#include <SDL.h>

// The input state: the last mouse position and whether the user asked to quit, updated from SDL's
// event queue once a frame.
class CInput {
 public:
  int mouseX;
  int mouseY;
  // Set by the first SDL_QUIT taken from the queue; never cleared.
  bool quit;

  CInput();

  // Takes a pending quit wherever it is queued (it sets `quit`) and every pending mouse motion
  // (the position moves to the latest), then at most one more event of any kind, which is
  // dropped unless it is one of those two.
  void Poll();
  // Whether a quit has been taken.
  bool QuitRequested() const { return quit; }
  // Blocks the calling thread for the given time.
  void Wait(Uint32 milliseconds);

 private:
  // Applies one event taken from the queue.
  void Take(const SDL_Event& event);
};

// The one instance; the name also names the class in qualified calls such as CInput::Poll.
extern class CInput CInput;
