#pragma once

#include <cstdint>
#include <string>

#include "Files.h"

// A file system of `bytes` (a tmpfs) over a fresh directory, so that a test meets a full disk. It
// is mounted in a mount namespace of the test program's own, which each test has to itself, seen
// there and by the programs it starts, and unmounted at the end. Making one takes the privilege
// to mount (root, as in a container); without it Made() is false.
class SmallDisk {
 public:
  explicit SmallDisk(int64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Made() const { return made_; }
  const std::string& Path() const { return dir_.Path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  ScratchDir dir_;
  bool made_ = false;
};
