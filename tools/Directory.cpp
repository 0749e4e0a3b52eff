// Making the folder that a tool writes its files into.
#include "Directory.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

void MakeDirectory(const std::string& dir) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::u8path(dir);
  std::filesystem::create_directories(path, error);
  if (error || !std::filesystem::is_directory(path, error)) {
    std::printf("%s : Error while making directory\n", dir.c_str());
    std::exit(1);
  }
}
