// The programs' icon: a mark drawn from formulas at each size, and the Windows icon file.
#pragma once

#include <vector>

#include "tesk/common/CColor.h"

// The sizes drawn: those of the desktop's icon themes, of which the Windows icon holds the ones
// that Explorer and the taskbar ask for.
const int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
const int kWindowsIconSizes[] = {16, 24, 32, 48, 256};

// The mark at `size` x `size` pixels, row 0 at the top: a bold gold T, lit from the upper left as
// the demo lights its lettering, on a dark blue tile with rounded corners, transparent around the
// tile. Below 64 pixels the letter's edges fall on whole pixels, so that it stays sharp.
std::vector<CColor> DrawIcon(int size);

// One image of a Windows icon file.
struct IconImage {
  int size;  // width and height, at most 256
  const CColor* pixels;
};

// Writes `images` as a Windows icon file at `path`: each as a 32-bit bitmap with its alpha and
// the mask that older systems read, in the order given. The file takes the place of what was at
// `path` only once it is complete.
void SaveIcon(const char* path, const IconImage* images, int count);
