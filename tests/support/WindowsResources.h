// What Explorer reads from a Windows program's resources: the version information of its
// properties' Details tab, and the icon it shows for the file.
#pragma once

#include <string>
#include <vector>

#include "tesk/common/CColor.h"

// The version information, its strings in UTF-8 from the first translation that it lists.
struct VersionResource {
  bool found = false;
  std::string fixedFileVersion;     // "a.b.c.d", from the fixed part
  std::string fixedProductVersion;  // the same
  std::string fileVersion;
  std::string productVersion;
  std::string productName;
  std::string fileDescription;
  std::string legalCopyright;
  std::string originalFilename;
};

// The program's version information, as GetFileVersionInfoW and VerQueryValueW give it.
VersionResource ReadVersionResource(const std::string& path);

// The sizes of the images of the program's first icon group, the icon Explorer shows, in its
// order; empty when the program has none.
std::vector<int> IconSizes(const std::string& path);

// The program's first icon at `size` x `size` pixels, as Windows chooses its image and draws it
// over `ground` (DrawIconEx); empty when the program has no icon.
std::vector<CColor> DrawProgramIcon(const std::string& path, int size, CColor ground);
