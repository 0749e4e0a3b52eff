// The demonstration: opens the screen, loads the three images, and runs the frame loop of the
// bump-lighting effect until the window is closed.
#include <cstdio>
#include <new>

#include "../common/Platform.h"
#include "../display/CInput.h"
#include "../display/CScreen.h"
#include "../effect/Lighting.h"

namespace {

const char* const kTitle = "Tesk";
const Uint32 kFramePauseMs = 16;

// Opens the window, loads the effect's images, renders and presents frames until the window is
// closed, then tears down. Every failure ends the process inside the operation that failed, so
// there is no error path here.
void Run() {
  const CColor clearColor;  // opaque black

  CScreen.Open(kTitle, kEffectWidth, kEffectHeight);
  CScreen.CreateFramebuffer();
  CScreen.Clear(clearColor);
  CColor* background = LoadEffectImage("background.tga");
  CColor* light = LoadEffectImage("light.tga");
  CColor* bump = LoadEffectImage("bump.tga");
  float angle = 0.0f;

  while (!CInput.QuitRequested()) {
    RenderLightingInto(CScreen.pixels, CScreen.width, angle, background, light, bump);
    angle = NextAngle(angle);
    CScreen.Present();
    CInput.Poll();
    CInput.Wait(kFramePauseMs);
  }

  CScreen.Close();
  delete[] bump;
  delete[] light;
  delete[] background;
}

}  // namespace

int main(int, char**) {
  // Its one line reaches whoever started it, on Windows too, where it has no console of its own.
  ShowOutputOfDesktopProgram(kTitle);
  // The layers report their own allocations that fail; this catches any that one leaves to the
  // standard failure, which would otherwise abort the process with the C++ runtime's text.
  try {
    Run();
  } catch (const std::bad_alloc&) {
    std::printf("tesk : Out of memory\n");
    return 1;
  }
  return 0;
}
