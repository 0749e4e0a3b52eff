// Loads the TGA file named on the command line. The reader ends the process on a bad file, so
// the harness is a program of its own, run once per input by AFL++'s fork server; an input
// that makes it crash or trips a sanitizer is a finding, an exit with status 1 is not.
#include <cstdint>
#include <cstdio>

#include "tesk/io/CTGA.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: tga-load-fuzz FILE\n");
    return 2;
  }
  int width = 0;
  int height = 0;
  CColor* image = CTGA.Load(argv[1], width, height);
  // Touch every pixel, so that a short image is an out-of-bounds read the sanitizers see.
  unsigned sum = 0;
  for (int64_t i = 0; i < int64_t{width} * height; ++i) {
    sum += image[i].Value();
  }
  delete[] image;
  return sum == 1 ? 3 : 0;  // keeps the loop from being optimised away
}
