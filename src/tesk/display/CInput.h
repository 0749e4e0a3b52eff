// The input state: the quit request and the mouse position.
#pragma once

#include <SDL.h>

// The input state: the last mouse position and whether the user asked to quit, updated from SDL's
// event queue once a frame.
class CInput {
 public:
  int mouseX;
  int mouseY;
  // Set by the first quit that Poll learns of; never cleared.
  bool quit;

  CInput();

  // Takes every pending event: a quit sets `quit`, mouse motion moves the position to the latest,
  // anything else is dropped. A quit that SDL pushed since the last call counts even when its
  // queue, being full, refused it.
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
