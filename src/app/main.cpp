// The demonstration: opens the screen, loads the three images, and runs the frame loop of the
// bump-lighting effect until the window is closed.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "../effect/Lighting.h"
#include "../tesk/common/Platform.h"
#include "../tesk/display/CInput.h"
#include "../tesk/display/CScreen.h"

namespace {

const char* const kTitle = "Tesk";
const Uint32 kFramePauseMs = 16;
const char* const kHelp =
    "usage: tesk [--help | --version]\n"
    "Opens a 640 x 480 window titled \"Tesk\" and shows in it a bump-mapping effect\n"
    "computed on the CPU, from background.tga, light.tga and bump.tga in the working\n"
    "directory. Close the window to end it.\n"
    "  --help       prints this help\n"
    "  --version    prints the version\n"
    "Any other argument is ignored.\n";

// Whether the arguments ask for the help or the version, which are then printed: they need no
// window and no display. Every other argument is ignored, as the demo always ignored them.
bool PrintedHelpOrVersion(int argc, char** argv) {
  for (const std::string& argument : ProgramArguments(argc, argv)) {
    if (argument == "--help") {
      std::fputs(kHelp, stdout);
      return true;
    }
    if (argument == "--version") {
      std::printf("tesk %s\n", TESK_VERSION);
      return true;
    }
  }
  return false;
}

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

int main(int argc, char** argv) {
  // Its one line reaches whoever started it, on Windows too, where it has no console of its own.
  ShowOutputOfDesktopProgram(kTitle);
  if (PrintedHelpOrVersion(argc, argv)) {
    return 0;
  }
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
