// What the TGA reader and writer both know of the layout of a TGA file.
#pragma once

// The image types' kinds, in the type's low bits; the bit above them marks run-length packets.
enum Kind { kColorMapped = 1, kTrueColor = 2, kGreyscale = 3 };
const int kRleBit = 8;
// The header holds 16 bits of the width and of the height.
const int kLargestSize = 65535;
