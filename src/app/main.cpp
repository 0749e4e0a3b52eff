#include "../display/CInput.h"
#include "../display/CScreen.h"

namespace {

const char* const kTitle = "Tesk";
const int kScreenWidth = 640;
const int kScreenHeight = 480;
const Uint32 kFramePauseMs = 16;

}  // namespace

// Opens the window, runs the frame loop until the window is closed, then tears down. Every
// failure ends the process inside the operation that failed, so there is no error path here.
int main(int, char**) {
  const CColor clearColor;  // opaque black

  CScreen.Open(kTitle, kScreenWidth, kScreenHeight);
  CScreen.CreateFramebuffer();
  CScreen.Clear(clearColor);

  while (!CInput.QuitRequested()) {
    CScreen.Present();
    CInput.Poll();
    CInput.Wait(kFramePauseMs);
  }

  CScreen.Close();
  return 0;
}
