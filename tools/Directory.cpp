// Making the folder that a tool writes its files into.
#include "Directory.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tesk/common/Platform.h"

void MakeDirectory(const std::string& dir) {
  // Such a folder would be made, or reached, under another name than the one written into.
  const char* problem = NamesDevice(dir.c_str())          ? ": a device name, not a directory"
                        : !KeepsNamesAsGiven(dir.c_str()) ? ": a name that ends in a dot or a space"
                                                          : nullptr;
  if (problem != nullptr) {
    std::printf("%s : Error while making directory%s\n", dir.c_str(), problem);
    std::exit(1);
  }
  std::error_code error;
  std::filesystem::path path = std::filesystem::u8path(dir);
  std::filesystem::create_directories(path, error);
  if (error || !std::filesystem::is_directory(path, error)) {
    std::printf("%s : Error while making directory\n", dir.c_str());
    std::exit(1);
  }
}
