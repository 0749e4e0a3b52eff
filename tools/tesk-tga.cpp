// tesk-tga: a look into TGA files and a converter, on the toolkit's reader and writer.
//   tesk-tga info FILE...              prints each header as a person reads it
//   tesk-tga convert [--rle] IN OUT    loads IN and saves it as a 32-bit TGA file
// Errors are the toolkit's own lines with status 1; wrong usage exits with status 2.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "tesk/io/CFile.h"
#include "tesk/io/CTGA.h"

namespace {

const Tool kTool = {"tesk-tga",
                    "usage: tesk-tga info FILE...\n"
                    "       tesk-tga convert [--rle] IN OUT\n",
                    "Looks into TGA files and converts them, with Tesk's TGA reader and writer.\n"
                    "  info FILE...     prints each file's header, one block per file\n"
                    "  convert IN OUT   loads IN, any TGA file the reader accepts, and saves it\n"
                    "                   as 32-bit true colour to OUT, whose name ends in .tga\n"
                    "    --rle          saves it run-length encoded\n"
                    "  --               ends the options: a FILE, IN or OUT may then begin with -\n"
                    "  A FILE or IN of - is standard input, an OUT of - standard output.\n"
                    "  -h, --help       prints this help\n"
                    "  --version        prints the version\n"
                    "A file that cannot be read or written prints one line and ends the program\n"
                    "with status 1; wrong usage ends it with status 2.\n"};

// "-" stands for standard input as a file to read and for standard output as one to write, as in
// image tools; messages name them in words.
const char* const kStandardInput = "standard input";
const char* const kStandardOutput = "standard output";

bool IsStandardStream(const char* path) {
  return std::strcmp(path, "-") == 0;
}

// Both commands open their input here, in binary mode, so "-" means the same to info and to
// convert. Standard input is adopted under the name that messages show in place of the dash.
FileHandle* OpenToRead(const char* path) {
  return IsStandardStream(path) ? CFile.Adopt(stdin, kStandardInput, "rb") : CFile.Open(path, "rb");
}

const char* KindName(int imageType) {
  // Bit 8 marks run-length encoding and is cleared first, so a type and its compressed form share
  // a name: 10 becomes 2, "true-colour", and 9 becomes 1. Whatever is neither 1 nor 2 after that
  // is called greyscale.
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
  // The row is flipY and the column flipX, so both must be 0 or 1: flipY 1 with flipX 0 gives
  // "bottom left".
  return corners[header.flipY][header.flipX];
}

void PrintInfo(const char* path) {
  FileHandle* handle = OpenToRead(path);
  TGAHeader header;
  // The header is read and the handle closed before the first line is printed, so a file that
  // fails here leaves no half-written block.
  CTGA.ReadHeader(handle, header);
  CFile.Close(handle);
  std::printf("file: %s\n", IsStandardStream(path) ? kStandardInput : path);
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
    // A file that isn't colour-mapped may still carry a map, which is listed but marked: type 2
    // with 256 entries ends in " (not used)", while type 9, being 1 without the run-length bit,
    // does not.
    std::printf("colour map: %d entries of %d bits, first index %d%s\n", header.colorMapLength,
                header.colorMapEntrySize, header.colorMapFirst,
                (header.imageType & ~8) == 1 ? "" : " (not used)");
  }
  std::printf("image ID: %d bytes\n", header.idLength);
}

bool EndsInTga(const std::string& name) {
  // Without this test the subtraction below would wrap around for a shorter name, and substr would
  // throw.
  if (name.size() < 4) {
    return false;
  }
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending) {
    // Only the letters A to Z are lowered, whatever the locale, so "A.TGA" passes as well as
    // "a.tga".
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return ending == ".tga";
}

int InfoCommand(const Arguments& arguments) {
  std::vector<const char*> files;
  for (size_t i = 1; i < arguments.Count(); ++i) {
    if (arguments.IsOption(i)) {
      return UsageError(kTool, "unknown option " + Quoted(arguments[i]));
    }
    if (arguments[i].empty()) {
      return UsageError(kTool, "a FILE cannot be empty");
    }
    files.push_back(arguments[i].c_str());
  }
  if (files.empty()) {
    return UsageError(kTool, "info needs at least one FILE");
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) {
      std::printf("\n");
    }
    PrintInfo(files[i]);
  }
  return 0;
}

int ConvertCommand(const Arguments& arguments) {
  bool compress = false;
  std::vector<const char*> files;
  for (size_t i = 1; i < arguments.Count(); ++i) {
    if (arguments.IsOption(i) && arguments[i] == "--rle") {
      compress = true;
    } else if (arguments.IsOption(i)) {
      return UsageError(kTool, "unknown option " + Quoted(arguments[i]));
    } else if (files.size() == 2) {
      return UsageError(kTool, "unexpected argument " + Quoted(arguments[i]));
    } else if (arguments[i].empty()) {
      return UsageError(kTool, files.empty() ? "IN cannot be empty" : "OUT cannot be empty");
    } else {
      files.push_back(arguments[i].c_str());
    }
  }
  if (files.size() < 2) {
    return UsageError(kTool, "convert needs IN and OUT");
  }
  // Only TGA is written, so another ending would give a file that claims to be what it is not.
  if (!IsStandardStream(files[1]) && !EndsInTga(files[1])) {
    return UsageError(kTool, "OUT must end in .tga, not " + Quoted(files[1]));
  }
  // Standard output carries the image, so a failure is told where the user sees it.
  if (IsStandardStream(files[1])) {
    CFile.SendFailuresTo(stderr);
  }
  int width = 0;
  int height = 0;
  CColor* image = CTGA.LoadFrom(OpenToRead(files[0]), width, height);
  if (IsStandardStream(files[1])) {
    CTGA.SaveTo(CFile.Adopt(stdout, kStandardOutput, "wb"), width, height, image, compress);
  } else {
    CTGA.Save(files[1], width, height, image, compress);
  }
  delete[] image;
  return 0;
}

int Run(const Arguments& arguments) {
  // This must come before the comparisons below, which read argument 0.
  if (arguments.Count() == 0) {
    return UsageError(kTool, "missing command");
  }
  if (arguments[0] == "info") {
    return InfoCommand(arguments);
  }
  if (arguments[0] == "convert") {
    return ConvertCommand(arguments);
  }
  return UsageError(kTool, "unknown command " + Quoted(arguments[0]));
}

}  // namespace

int main(int argc, char** argv) {
  return RunTool(kTool, argc, argv, Run);
}
