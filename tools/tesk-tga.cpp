// tesk-tga: a look into TGA files and a converter, on the toolkit's reader and writer.
//   tesk-tga info FILE               prints the header as a person reads it
//   tesk-tga convert IN OUT [--rle]  loads IN and saves it as a 32-bit TGA file
// Errors are the toolkit's own lines with status 1; wrong usage exits with status 2.
#include <cstdio>
#include <cstring>

#include "io/CFile.h"
#include "io/CTGA.h"

namespace {

int Usage() {
  std::printf("usage: tesk-tga info FILE\n       tesk-tga convert IN OUT [--rle]\n");
  return 2;
}

const char* KindName(int imageType) {
  switch (imageType & ~8) {
    case 1:
      return "colour-mapped";
    case 2:
      return "true-colour";
    default:
      return "greyscale";
  }
}

const char* Corner(const TGAHeader& header) {
  static const char* const corners[2][2] = {{"top left", "top right"},
                                            {"bottom left", "bottom right"}};
  return corners[header.flipY][header.flipX];
}

int Info(const char* path) {
  FileHandle* handle = CFile.Open(path, "rb");
  TGAHeader header;
  CTGA.ReadHeader(handle, header);
  CFile.Close(handle);
  std::printf("file: %s\n", path);
  std::printf("kind: %s\n", KindName(header.imageType));
  std::printf("compressed: %s\n", (header.imageType & 8) ? "yes (run-length)" : "no");
  std::printf("width: %d\n", header.width);
  std::printf("height: %d\n", header.height);
  std::printf("bits per pixel: %d\n", header.pixelDepth);
  std::printf("origin: %s\n", Corner(header));
  std::printf("alpha bits: %d\n", header.alphaBits);
  if (header.colorMapLength == 0) {
    std::printf("colour map: none\n");
  } else {
    std::printf("colour map: %d entries of %d bits, first index %d%s\n", header.colorMapLength,
                header.colorMapEntrySize, header.colorMapFirst,
                (header.imageType & ~8) == 1 ? "" : " (not used)");
  }
  std::printf("image ID: %d bytes\n", header.idLength);
  return 0;
}

int Convert(const char* in, const char* out, bool compress) {
  int width = 0;
  int height = 0;
  CColor* image = CTGA.Load(in, width, height);
  CTGA.Save(out, width, height, image, compress);
  delete[] image;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "info") == 0) {
    return Info(argv[2]);
  }
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "convert") == 0) {
    bool compress = argc == 5;
    if (compress && std::strcmp(argv[4], "--rle") != 0) {
      return Usage();
    }
    return Convert(argv[2], argv[3], compress);
  }
  return Usage();
}
