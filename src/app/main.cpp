// The demonstration: opens the screen, loads the three images, and runs the frame loop of the
// bump-lighting effect until the window is closed.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "../effect/Lighting.h"
#include "../tesk/common/Platform.h"
#include "../tesk/display/CInput.h"
#include "../tesk/display/CSDL.h"
#include "../tesk/display/CScreen.h"

namespace {

const char* const kTitle = "Tesk";
const Uint32 kFramePauseMs = 16;
const char* const kHelp =
    "usage: tesk [--help | --version]\n"
    "Opens a 640 x 480 window titled \"Tesk\" and shows in it a bump-mapping effect\n"
    "computed on the CPU, from background.tga, light.tga and bump.tga in the working\n"
    "directory or, where it lacks them, in share/tesk beside the program's own bin\n"
    "folder, or in the program's folder itself. Close the window to end it.\n"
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

const char* const kImages[] = {"background.tga", "light.tga", "bump.tga"};

bool HoldsImages(const std::string& folder) {
  for (const char* name : kImages) {
    FILE* file = OpenFile((folder + name).c_str(), "rb");
    if (file == nullptr) {
      return false;
    }
    std::fclose(file);
  }
  return true;
}

// The folder that holds `folder` (which ends in a separator), ending in a separator; empty for a
// folder at the top.
std::string ParentFolder(const std::string& folder) {
  const size_t end = folder.find_last_of("/\\", folder.size() - 2);
  return end == std::string::npos ? "" : folder.substr(0, end + 1);
}

// Where the images are read from, as a prefix of their names: the working directory when it holds
// all three; else the data folder of an installed tree, found from the program's own place
// (share/tesk beside its bin/, or the program's folder itself, as in the Windows zip); else the
// working directory still, so that the image it lacks names itself in the error.
std::string ImageFolder() {
  if (HoldsImages("")) {
    return "";
  }
  const std::string program = CSDL.BasePath();
  if (program.size() < 2) {
    return "";
  }
  const std::string prefix = ParentFolder(program);
  if (!prefix.empty() && HoldsImages(prefix + "share/tesk/")) {
    return prefix + "share/tesk/";
  }
  return HoldsImages(program) ? program : "";
}

// Opens the window, loads the effect's images, renders and presents frames until the window is
// closed, then tears down. Every failure ends the process inside the operation that failed, so
// there is no error path here.
void Run() {
  const CColor clearColor;  // opaque black

  CScreen.Open(kTitle, kEffectWidth, kEffectHeight);
  CScreen.CreateFramebuffer();
  CScreen.Clear(clearColor);
  const std::string folder = ImageFolder();
  CColor* background = LoadEffectImage((folder + kImages[0]).c_str());
  CColor* light = LoadEffectImage((folder + kImages[1]).c_str());
  CColor* bump = LoadEffectImage((folder + kImages[2]).c_str());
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
