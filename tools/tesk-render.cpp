// tesk-render: renders frames of the demo's effect without a window and saves each as a TGA file.
//   tesk-render [--out DIR] [--rle] FRAME|FIRST-LAST ...
// Frame n (0 to INT64_MAX) is the picture that the demo shows after n steps of its angle. The
// images are read from the working directory, as the demo reads them; each frame goes to
// DIR/frame-NNNNNN.tga (DIR defaults to the working directory and is made when missing) and its
// path is printed. Errors are the toolkit's lines with status 1; wrong usage exits with status 2.
// While standard error is a terminal it shows the frames done and the frames a second.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "CommandLine.h"
#include "Directory.h"
#include "Progress.h"
#include "effect/Lighting.h"
#include "tesk/common/Platform.h"
#include "tesk/io/CTGA.h"

namespace {

const Tool kTool = {
    "tesk-render", "usage: tesk-render [--out DIR] [--rle] FRAME|FIRST-LAST ...\n",
    "Renders frames of the demo's effect without a window, from background.tga,\n"
    "light.tga and bump.tga in the working directory. Frame n is what the demo shows\n"
    "after n steps of its angle, from 0 to 9223372036854775807; it is saved as\n"
    "DIR/frame-NNNNNN.tga and its path printed. While standard error is a terminal,\n"
    "it shows the frames done of all and the frames a second there.\n"
    "  --out DIR    where the frames go (default: the working directory, made when\n"
    "               missing); DIR is taken as it stands, even when it begins with -\n"
    "  --rle        saves them run-length encoded\n"
    "  --           ends the options\n"
    "  -h, --help   prints this help\n"
    "  --version    prints the version\n"
    "A file that cannot be read or written prints one line and ends the program with\n"
    "status 1; wrong usage ends it with status 2.\n",
    "--out"};

// Frames are numbered alike on every platform, over the whole of int64_t.
struct Range {
  int64_t first;
  int64_t last;
};

// A frame number in decimal digits alone: no sign, no spaces, nothing past INT64_MAX.
bool ParseFrame(const std::string& text, int64_t& frame) {
  if (text.empty()) {
    return false;
  }
  frame = 0;
  for (char c : text) {
    int digit = c - '0';
    if (digit < 0 || digit > 9 || frame > (INT64_MAX - digit) / 10) {
      return false;
    }
    frame = frame * 10 + digit;
  }
  return true;
}

bool ParseRange(const std::string& text, Range& range) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    return ParseFrame(text, range.first) && (range.last = range.first, true);
  }
  return ParseFrame(text.substr(0, dash), range.first) &&
         ParseFrame(text.substr(dash + 1), range.last) && range.first <= range.last;
}

// The name of frame `n`'s file.
std::string FrameFileName(int64_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06" PRId64 ".tga", n);
  return name;
}

// The frame that the file `name` holds (named as FrameFileName names it), else -1.
int64_t FrameOfFile(const std::string& name) {
  const std::string prefix = "frame-", suffix = ".tga";
  int64_t n = -1;
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
      !ParseFrame(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), n)) {
    return -1;
  }
  return name == FrameFileName(n) ? n : -1;
}

// Byte counts past any free space that int64_t can report all stand as this one figure, so that
// frames times bytes never overflows however many frames are asked for.
const uint64_t kPastAnyDisk = uint64_t{1} << 63;

uint64_t AddBytes(uint64_t a, uint64_t b) {
  return a >= kPastAnyDisk - std::min(b, kPastAnyDisk) ? kPastAnyDisk : a + b;
}

uint64_t MultiplyBytes(uint64_t count, uint64_t bytes) {
  return bytes != 0 && count >= (kPastAnyDisk + bytes - 1) / bytes ? kPastAnyDisk : count * bytes;
}

// The ranges sorted and merged so that each frame is in one of them, and how many frames they
// hold: up to 2^63, which uint64_t holds.
std::vector<Range> DistinctFrames(std::vector<Range> ranges, uint64_t& count) {
  std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.first < b.first; });
  std::vector<Range> frames;
  count = 0;
  for (const Range& range : ranges) {
    if (!frames.empty() && range.first - 1 <= frames.back().last) {  // first - 1 cannot overflow
      count += static_cast<uint64_t>(std::max<int64_t>(0, range.last - frames.back().last));
      frames.back().last = std::max(frames.back().last, range.last);
    } else {
      count += static_cast<uint64_t>(range.last) - static_cast<uint64_t>(range.first) + 1;
      frames.push_back(range);
    }
  }
  return frames;
}

// Refuses, before anything is written, frames that the free space of `dir` cannot hold. A frame
// not there yet takes a whole frame (a run-length one at its largest: every row in raw packets);
// a frame there already, what the new one may outgrow it by, and one frame more while the
// temporary file that replaces it sits beside it.
void CheckFreeSpace(const std::string& dir, const std::vector<Range>& ranges, bool compress) {
  namespace fs = std::filesystem;
  const uint64_t rowBytes = kEffectWidth * 4 + (compress ? (kEffectWidth + 127) / 128 : 0);
  const uint64_t frameBytes = 18 + rowBytes * kEffectHeight;
  uint64_t count = 0;
  std::vector<Range> frames = DistinctFrames(ranges, count);
  uint64_t there = 0;   // frames already in DIR
  uint64_t growth = 0;  // what the new ones may outgrow them by
  std::error_code error;
  for (fs::directory_iterator it(fs::u8path(dir), error), end; !error && it != end;
       it.increment(error)) {
    int64_t n = FrameOfFile(it->path().filename().u8string());
    std::error_code sizeError;
    uintmax_t size = fs::file_size(it->path(), sizeError);
    if (n >= 0 && !sizeError && std::any_of(frames.begin(), frames.end(), [n](Range r) {
          return r.first <= n && n <= r.last;
        })) {
      ++there;
      growth = AddBytes(growth, frameBytes - std::min<uintmax_t>(size, frameBytes));
    }
  }
  uint64_t need = AddBytes(MultiplyBytes(count - there, frameBytes), growth);
  need = AddBytes(need, there > 0 ? frameBytes : 0);
  fs::path existing =
      fs::absolute(fs::u8path(dir), error);  // DIR, or the folder that it will be made in
  while (!fs::exists(existing, error) && existing.parent_path() != existing) {
    existing = existing.parent_path();
  }
  int64_t free = FreeDiskSpace(existing.u8string().c_str());
  if (free >= 0 && need > static_cast<uint64_t>(free)) {
    std::string bytes =
        need == kPastAnyDisk ? "more than " + std::to_string(INT64_MAX) : std::to_string(need);
    std::printf("%s : Not enough free space: %" PRIu64 " %s %s bytes, %" PRId64 " are free\n",
                dir.c_str(), count, count == 1 ? "frame needs" : "frames need", bytes.c_str(),
                free);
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
  bool outGiven = false;
  for (size_t i = 0; i < arguments.Count(); ++i) {
    Range range;
    bool option = arguments.IsOption(i);
    if (option && arguments[i] == "--out") {
      // An empty DIR would put the frames into the filesystem's root.
      if (i + 1 == arguments.Count() || arguments[i + 1].empty()) {
        return UsageError(kTool, "--out needs a directory");
      }
      if (outGiven) {
        return UsageError(kTool, "--out given twice");
      }
      outGiven = true;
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

// The frames rendered, a frame in more than one range as often as it is in them. Each range fits
// in the free space, as CheckFreeSpace has made sure, so no command line comes near overflowing.
uint64_t FramesToRender(const std::vector<Range>& ranges) {
  uint64_t count = 0;
  for (const Range& range : ranges) {
    count += static_cast<uint64_t>(range.last) - static_cast<uint64_t>(range.first) + 1;
  }
  return count;
}

void RenderFrames(const Request& request) {
  CColor* background = LoadEffectImage("background.tga");
  CColor* light = LoadEffectImage("light.tga");
  CColor* bump = LoadEffectImage("bump.tga");
  CheckFreeSpace(request.dir, request.ranges, request.compress);
  MakeDirectory(request.dir);
  std::vector<CColor> frame(kEffectWidth * kEffectHeight);
  Progress progress("frame", "frames", FramesToRender(request.ranges));
  for (const Range& range : request.ranges) {
    float angle = AngleOfFrame(range.first);
    // Counted so that a range that ends at INT64_MAX ends there.
    for (int64_t n = range.first;; ++n, angle = NextAngle(angle)) {
      RenderLightingInto(frame.data(), kEffectWidth, angle, background, light, bump);
      std::string path = JoinPath(request.dir, FrameFileName(n));
      CTGA.Save(path.c_str(), kEffectWidth, kEffectHeight, frame.data(), request.compress);
      progress.MakeWayForOutput();
      std::printf("%s\n", path.c_str());
      // A long render must not go on writing frames whose paths nobody sees.
      FlushOutput(kTool, Progress::HideActive);
      progress.Advance();
      if (n == range.last) {
        break;
      }
    }
  }
  progress.Finish();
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
