// What POSIX systems do, Linux and macOS, and the browser's emulation of them: paths and arguments
// as they come, a terminal that shows the bytes as its locale reads them, and open files reached
// through their descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "Platform.h"

int64_t RegularFileSize(FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
    return -1;
  }
  return info.st_size;
}

int64_t StreamPosition(FILE* stream) {
  return ftello(stream);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') {
    return folder + name;
  }
  return folder + '/' + name;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// A terminal shows the bytes as its locale reads them.
void ShowUtf8OnConsole() {}

FILE* OpenFile(const char* path, const char* mode) {
  return std::fopen(path, mode);
}

bool NamesDevice(const char*) {
  return false;
}

bool KeepsNamesAsGiven(const char*) {
  return true;
}

int64_t FreeDiskSpace(const char* path) {
  struct statvfs info;
  if (statvfs(path, &info) != 0) {
    return -1;
  }
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

bool IsTerminal(FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

FILE* DuplicateStream(FILE* stream, const char* mode) {
  if (mode[0] != 'r') {
    std::fflush(stream);  // what is already written comes first
  }
  return StreamOnDuplicate(fileno(stream), mode);
}

// A program of the desktop starts with the standard output it was given, as any other does.
void ShowOutputOfDesktopProgram(const char*) {}

unsigned NewFileMode() {
  // The umask can only be read by setting it; no other thread creates files meanwhile.
  mode_t mask = umask(077);
  umask(mask);
  return 0666 & ~static_cast<unsigned>(mask);
}

bool SetDescriptorMode(int descriptor, unsigned mode) {
  return fchmod(descriptor, static_cast<mode_t>(mode)) == 0;
}

bool FlushDescriptor(int descriptor) {
  return fsync(descriptor) == 0;
}

void CloseDescriptor(int descriptor) {
  close(descriptor);
}

FILE* StreamOnDuplicate(int descriptor, const char* mode) {
  int duplicate = dup(descriptor);
  if (duplicate < 0) {
    return nullptr;
  }
  FILE* stream = fdopen(duplicate, mode);
  if (stream == nullptr) {
    close(duplicate);
  }
  return stream;
}
