// Open files by their descriptors, on POSIX systems and in the browser's emulation of them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform.h"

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
