// The TGA reader, many inputs to a process: each input is loaded as a file and every pixel of the
// image is read, so that a short image is an out-of-bounds read the sanitizers see. An input that
// the reader refuses ends in its exit with status 1, which here returns to the loop; any other
// status, a file left open, a crash or a sanitizer report is a finding.
#include <cstdint>

#include "FuzzExit.h"
#include "FuzzTarget.h"
#include "tesk/io/CTGA.h"

namespace {

volatile unsigned pixelSum;  // keeps the read of the pixels from being optimised away

}  // namespace

void FuzzOne(const FuzzInput& input) {
  const char* path = input.Path();
  int descriptor = LowestFreeDescriptor();
  int status = 0;
  bool loaded = RunCatchingExit(
      [&] {
        int width = 0;
        int height = 0;
        CColor* image = CTGA.Load(path, width, height);
        unsigned sum = 0;
        for (int64_t i = 0; i < int64_t{width} * height; ++i) {
          sum += image[i].Value();
        }
        pixelSum = sum;
        delete[] image;
      },
      status);
  FuzzCheck(loaded || status == 1, "the reader exits with status 1 and no other");
  FuzzCheck(LowestFreeDescriptor() == descriptor, "the reader closes the file, whatever the end");
}
