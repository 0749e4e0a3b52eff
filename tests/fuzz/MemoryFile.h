#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file in memory with no name in any folder, reached through its /proc path, so that code that
// opens files by name reads and writes it without a trip to the disk. Linux only.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // A name that fopen opens as this file, from its start.
  const char* Path() const { return path_.c_str(); }
  // Makes the content exactly these bytes.
  void Replace(const uint8_t* data, size_t size);
  // The whole content.
  std::vector<uint8_t> Contents() const;

 private:
  int fd_;
  std::string path_;
};
