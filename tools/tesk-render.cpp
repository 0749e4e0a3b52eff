// tesk-render: renders frames of the demo's effect without a window and saves each as a TGA file.
//   tesk-render [--out DIR] [--rle] FRAME|FIRST-LAST ...
// Frame n is the picture that the demo shows after n steps of its angle. The images are read from
// the working directory, as the demo reads them; each frame goes to DIR/frame-NNNNNN.tga
// (DIR defaults to the working directory) and its path is printed. Errors are the toolkit's lines
// with status 1; wrong usage exits with status 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Lighting.h"
#include "io/CTGA.h"

namespace {

struct Range {
  long first;
  long last;
};

int Usage() {
  std::printf("usage: tesk-render [--out DIR] [--rle] FRAME|FIRST-LAST ...\n");
  return 2;
}

bool ParseFrame(const char* text, long& frame) {
  char* end = nullptr;
  frame = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && text[0] != '-' && text[0] != '+' && frame <= 0x7FFFFFFF;
}

bool ParseRange(const std::string& text, Range& range) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    return ParseFrame(text.c_str(), range.first) && (range.last = range.first, true);
  }
  return ParseFrame(text.substr(0, dash).c_str(), range.first) &&
         ParseFrame(text.substr(dash + 1).c_str(), range.last) && range.first <= range.last;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".";
  bool compress = false;
  std::vector<Range> ranges;
  for (int i = 1; i < argc; ++i) {
    Range range;
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--rle") == 0) {
      compress = true;
    } else if (ParseRange(argv[i], range)) {
      ranges.push_back(range);
    } else {
      return Usage();
    }
  }
  if (ranges.empty()) {
    return Usage();
  }

  CColor* background = LoadEffectImage("background.tga");
  CColor* light = LoadEffectImage("light.tga");
  CColor* bump = LoadEffectImage("bump.tga");
  std::vector<CColor> frame(kEffectWidth * kEffectHeight);
  for (const Range& range : ranges) {
    float angle = AngleOfFrame(range.first);
    for (long n = range.first; n <= range.last; ++n, angle = NextAngle(angle)) {
      RenderLightingInto(frame.data(), kEffectWidth, angle, background, light, bump);
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%06ld.tga", n);
      std::string path = dir + name;
      CTGA.Save(path.c_str(), kEffectWidth, kEffectHeight, frame.data(), compress);
      std::printf("%s\n", path.c_str());
    }
  }
  delete[] bump;
  delete[] light;
  delete[] background;
  return 0;
}
