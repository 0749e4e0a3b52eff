// tesk-render: renders frames of the demo's effect without a window and saves each as a TGA file.
//   tesk-render [--out DIR] [--rle] FRAME|FIRST-LAST ...
// Frame n is the picture that the demo shows after n steps of its angle. The images are read from
// the working directory, as the demo reads them; each frame goes to DIR/frame-NNNNNN.tga
// (DIR defaults to the working directory and is made when missing) and its path is printed.
// Errors are the toolkit's lines with status 1; wrong usage exits with status 2.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "CommandLine.h"
#include "app/Lighting.h"
#include "common/Platform.h"
#include "io/CTGA.h"

namespace {

const Tool kTool = {
    "tesk-render", "usage: tesk-render [--out DIR] [--rle] FRAME|FIRST-LAST ...\n",
    "Renders frames of the demo's effect without a window, from background.tga, light.tga and\n"
    "bump.tga in the working directory. Frame n is what the demo shows after n steps of its\n"
    "angle; it is saved as DIR/frame-NNNNNN.tga and its path printed.\n"
    "  --out DIR    where the frames go (default: the working directory; made when missing)\n"
    "  --rle        saves them run-length encoded\n"
    "  --           ends the options\n"
    "  -h, --help   prints this help\n"
    "  --version    prints the version\n"
    "A file that cannot be read or written prints one line and ends the program with\n"
    "status 1; wrong usage ends it with status 2.\n"};

struct Range {
  long first;
  long last;
};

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

// Makes `dir` and its missing parents; a failure ends the program in the file layer's form.
void MakeDirectory(const std::string& dir) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::u8path(dir);
  std::filesystem::create_directories(path, error);
  if (error || !std::filesystem::is_directory(path, error)) {
    std::printf("%s : Error while making directory\n", dir.c_str());
    std::exit(1);
  }
}

// The frame that the file `name` holds (frame-NNNNNN.tga, as the frames are named), else -1.
long FrameOfFile(const std::string& name) {
  long n = -1;
  char expected[32];
  if (std::sscanf(name.c_str(), "frame-%ld.tga", &n) != 1 || n < 0) {
    return -1;
  }
  std::snprintf(expected, sizeof expected, "frame-%06ld.tga", n);
  return name == expected ? n : -1;
}

// Refuses, before anything is written, frames that the free space of `dir` cannot hold. A frame
// not there yet takes a whole frame (a run-length one at its largest: every row in raw packets);
// a frame there already, what the new one may outgrow it by, and one frame more while the
// temporary file that replaces it sits beside it.
void CheckFreeSpace(const std::string& dir, std::vector<Range> ranges, bool compress) {
  namespace fs = std::filesystem;
  const int64_t rowBytes = kEffectWidth * 4 + (compress ? (kEffectWidth + 127) / 128 : 0);
  const int64_t frameBytes = 18 + rowBytes * kEffectHeight;
  std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.first < b.first; });
  std::vector<Range> frames;  // the same frames, each once
  int64_t count = 0;
  for (const Range& range : ranges) {
    if (!frames.empty() && range.first <= int64_t{frames.back().last} + 1) {
      count += std::max(0L, range.last - frames.back().last);
      frames.back().last = std::max(frames.back().last, range.last);
    } else {
      count += int64_t{range.last} - range.first + 1;
      frames.push_back(range);
    }
  }
  int64_t need = count * frameBytes;
  bool replacing = false;
  std::error_code error;
  for (fs::directory_iterator it(fs::u8path(dir), error), end; !error && it != end;
       it.increment(error)) {
    long n = FrameOfFile(it->path().filename().u8string());
    std::error_code sizeError;
    uintmax_t size = fs::file_size(it->path(), sizeError);
    if (n >= 0 && !sizeError && std::any_of(frames.begin(), frames.end(), [n](Range r) {
          return r.first <= n && n <= r.last;
        })) {
      need -= static_cast<int64_t>(std::min<uintmax_t>(size, frameBytes));
      replacing = true;
    }
  }
  need += replacing ? frameBytes : 0;
  fs::path existing =
      fs::absolute(fs::u8path(dir), error);  // DIR, or the folder that it will be made in
  while (!fs::exists(existing, error) && existing.parent_path() != existing) {
    existing = existing.parent_path();
  }
  int64_t free = FreeDiskSpace(existing.u8string().c_str());
  if (free >= 0 && need > free) {
    std::printf("%s : Not enough free space: %" PRId64 " frames need %" PRId64 " bytes, %" PRId64
                " are free\n",
                dir.c_str(), count, need, free);
    std::exit(1);
  }
}

// What the command line asks for.
struct Request {
  std::string dir = ".";
  bool compress = false;
  std::vector<Range> ranges;
};

// Reads the command line into `request`; returns 0, or the usage error's status.
int ReadRequest(const Arguments& arguments, Request& request) {
  for (size_t i = 0; i < arguments.Count(); ++i) {
    Range range;
    bool option = arguments.IsOption(i);
    if (option && arguments[i] == "--out") {
      // An empty DIR would put the frames into the filesystem's root.
      if (i + 1 == arguments.Count() || arguments[i + 1].empty()) {
        return UsageError(kTool, "--out needs a directory");
      }
      request.dir = arguments[++i];
    } else if (option && arguments[i] == "--rle") {
      request.compress = true;
    } else if (ParseRange(arguments[i], range)) {
      request.ranges.push_back(range);
    } else if (option && !(arguments[i][1] >= '0' && arguments[i][1] <= '9')) {
      return UsageError(kTool, "unknown option " + Quoted(arguments[i]));
    } else {
      return UsageError(kTool, "not a frame or a range of frames: " + Quoted(arguments[i]));
    }
  }
  if (request.ranges.empty()) {
    return UsageError(kTool, "no frame given");
  }
  return 0;
}

void RenderFrames(const Request& request) {
  CColor* background = LoadEffectImage("background.tga");
  CColor* light = LoadEffectImage("light.tga");
  CColor* bump = LoadEffectImage("bump.tga");
  CheckFreeSpace(request.dir, request.ranges, request.compress);
  MakeDirectory(request.dir);
  std::vector<CColor> frame(kEffectWidth * kEffectHeight);
  for (const Range& range : request.ranges) {
    float angle = AngleOfFrame(range.first);
    for (long n = range.first; n <= range.last; ++n, angle = NextAngle(angle)) {
      RenderLightingInto(frame.data(), kEffectWidth, angle, background, light, bump);
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06ld.tga", n);
      std::string path = JoinPath(request.dir, name);
      CTGA.Save(path.c_str(), kEffectWidth, kEffectHeight, frame.data(), request.compress);
      std::printf("%s\n", path.c_str());
      // A long render must not go on writing frames whose paths nobody sees.
      FlushOutput(kTool);
    }
  }
  delete[] bump;
  delete[] light;
  delete[] background;
}

int Run(const Arguments& arguments) {
  Request request;
  int status = ReadRequest(arguments, request);
  if (status == 0) {
    RenderFrames(request);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return RunTool(kTool, argc, argv, Run);
}
