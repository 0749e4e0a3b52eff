/*
 * Keeps one memfd_create descriptor for the object's whole life; a create, write, stat or read
 * that fails or falls short aborts the process, so callers get no error to handle.
 */
#include "MemoryFile.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

MemoryFile::MemoryFile() : fd_(memfd_create("fuzz-file", 0)) {
  if (fd_ < 0) {
    Fail("memfd_create");
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
  close(fd_);
}

void MemoryFile::Replace(const uint8_t* data, size_t size) {
  // Truncating first drops the tail of a longer old content: 3 bytes over 10 leave 3. With size 0
  // nothing is written, so `data` may be null.
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
      (size > 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))) {
    Fail("writing the memory file");
  }
}

std::vector<uint8_t> MemoryFile::Contents() const {
  struct stat info;
  if (fstat(fd_, &info) != 0) {
    Fail("fstat");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  if (!bytes.empty() &&
      pread(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    Fail("reading the memory file");
  }
  return bytes;
}
