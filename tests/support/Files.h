#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The separator with which the tools join a folder and a name: the system's own.
#if defined(_WIN32)
const char kPathSeparator = '\\';
#else
const char kPathSeparator = '/';
#endif

// Paths are UTF-8 here as in the tools: on Windows they are given to the system as such, whatever
// the ANSI code page.

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  // The full path of `name` inside the directory, joined as the tools join paths.
  std::string File(const std::string& name) const { return path_ + kPathSeparator + name; }

 private:
  std::string path_;
  bool owned_ = true;
};

using Bytes = std::vector<uint8_t>;

void WriteFileBytes(const std::string& path, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& path);

// Whether something is at `path`.
bool PathExists(const std::string& path);

// The names of what a directory holds, sorted.
std::vector<std::string> DirectoryEntries(const std::string& dir);

// In a child process: reports at exit, after the fatal line, whether `fd` was closed by then, as
// the line "closed" or "open".
void ReportAtExitWhetherClosed(int fd);
// The descriptor that the next file opened will get: the lowest one free.
int NextFreeDescriptor();
