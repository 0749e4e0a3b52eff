#include "../display/CInput.h"
#include "../display/CScreen.h"
#include "Lighting.h"

namespace {

const char* const kTitle = "Tesk";
const Uint32 kFramePauseMs = 16;

}  // namespace

// Opens the window, loads the effect's images, renders and presents frames until the window is
// closed, then tears down. Every failure ends the process inside the operation that failed, so
// there is no error path here.
int main(int, char**) {
  const CColor clearColor;  // opaque black

  CScreen.Open(kTitle, kEffectWidth, kEffectHeight);
  CScreen.CreateFramebuffer();
  CScreen.Clear(clearColor);
  CColor* background = LoadEffectImage("background.tga");
  CColor* light = LoadEffectImage("light.tga");
  CColor* bump = LoadEffectImage("bump.tga");
  float angle = 0.0f;

  while (!CInput.QuitRequested()) {
    RenderLighting(angle, background, light, bump);
    angle = NextAngle(angle);
    CScreen.Present();
    CInput.Poll();
    CInput.Wait(kFramePauseMs);
  }

  CScreen.Close();
  delete[] bump;
  delete[] light;
  delete[] background;
  return 0;
}
