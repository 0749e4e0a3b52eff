// The TGA reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../common/CColor.h"
#include "CFile.h"

// The header of a TGA file, field by field in file order, the descriptor split into its parts.
struct TGAHeader {
  uint8_t idLength;
  uint8_t colorMapType;
  uint8_t imageType;
  uint16_t colorMapFirst;
  uint16_t colorMapLength;
  uint8_t colorMapEntrySize;
  uint16_t xOrigin;
  uint16_t yOrigin;
  uint16_t width;
  uint16_t height;
  uint8_t pixelDepth;
  uint8_t alphaBits;
  int flipX;  // 1: the pixels of each row are stored right to left
  int flipY;  // 1: the rows are stored bottom to top
};

// Where a run-length decode stands: the packets read so far and the one under way.
struct TGARleState {
  size_t total;       // bytes of the whole image
  size_t claimed;     // bytes that the packets read so far cover
  int bytesPerPixel;  // 1 to 4
  int left;           // pixels of the current packet not yet delivered
  bool run;           // the current packet repeats `value`
  uint8_t value[4];   // the current run's pixel
};

// One image of CTGA::SaveAll, with the arguments of CTGA::Save.
struct TGAImage {
  const char* path;
  int width;
  int height;
  const CColor* pixels;
  bool compress;
};

// TGA images: a strict reader of colour-mapped, true-colour and greyscale files, raw or
// run-length encoded, of 8 to 32 bits from any corner; a writer of 32-bit true-colour files.
// A malformed file ends the process with "TGA <path> : Wrong format", memory that cannot be had
// with "TGA <path> : Out of memory"; an I/O failure with the file layer's line.
class CTGA {
 public:
  // Loads a file as a new[]-allocated pixel image, row 0 at the top, and reports its size.
  CColor* Load(const char* path, int& width, int& height);
  // Loads the image from a file opened for reading, front to back, and closes it: what Load does
  // once it has opened its path. The stream need not seek.
  CColor* LoadFrom(FileHandle* handle, int& width, int& height);
  // Saves a width x height pixel image as a 32-bit TGA file, run-length encoded if `compress`.
  // A regular file (or a new one) is written to a temporary file beside it, which replaces it only
  // once complete: a save that fails or is killed leaves the old file as it was.
  void Save(const char* path, int width, int height, const CColor* pixels, bool compress);
  // Saves `count` images as Save saves each, but together: every one is written whole to its
  // temporary file before any takes its file's place, so that a failure on the way (a file that
  // may not be replaced, a full disk) changes none of them.
  void SaveAll(const TGAImage* images, int count);
  // Writes the header and the pixels to an open file, then closes it.
  void SaveTo(FileHandle* handle, int width, int height, const CColor* pixels, bool compress);

  // Reads the 18 header bytes into `header`, validating each field as soon as it is in.
  void ReadHeader(FileHandle* handle, TGAHeader& header);
  // The colour map of a colour-mapped image (delete[] it), else skips the map and gives null.
  CColor* ReadColorMap(FileHandle* handle, const TGAHeader& header);
  // Decodes the pixel data into a new pixel image. Memory follows the pixels that the file really
  // holds, whatever the header claims; an index outside the colour map is "Wrong format" once all
  // of the pixel data has been read.
  CColor* ReadPixels(FileHandle* handle, const TGAHeader& header, const CColor* colorMap);
  // Delivers the next `size` bytes (whole pixels) of the run-length packets into `destination`;
  // a packet that would reach past the image is "Wrong format".
  void ReadRle(FileHandle* handle, TGARleState& state, uint8_t* destination, size_t size);

  // Prints "TGA <handle's path> : <message>", closes the file and exits with status 1.
  [[noreturn]] void Fatal(const char* message, FileHandle* handle);
  // Prints "TGA <path> : <message>" and exits with status 1, for a file that is not open.
  [[noreturn]] void Fatal(const char* message, const char* path);

  // Writes the 18 header bytes.
  void WriteHeader(FileHandle* handle, int width, int height, bool compress);
  // Writes the rows bottom to top, raw or as run-length packets.
  void WritePixels(FileHandle* handle, int width, int height, const CColor* pixels, bool compress);
  // Writes one row as raw and run packets; no packet reaches beyond the row.
  void WriteRleRow(FileHandle* handle, const CColor* row, int count);
};

// The one instance; the name also names the class in qualified calls such as CTGA::Load.
extern class CTGA CTGA;
