#include "SmallDisk.h"

#include <sched.h>
#include <sys/mount.h>

namespace {

// Mounts made from now on stay within this program and its children.
bool InOwnMountNamespace() {
  static bool own =
      unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return own;
}

}  // namespace

SmallDisk::SmallDisk(int64_t bytes) {
  std::string options = "size=" + std::to_string(bytes);
  made_ = InOwnMountNamespace() &&
          mount("tesk-small-disk", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (made_) {
    umount(dir_.Path().c_str());
  }
}
