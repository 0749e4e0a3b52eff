// Extended attributes, inode flags and room reserved ahead, as Linux has them.

// fallocate is Linux's own, which glibc declares for GNU code; a strict POSIX build has to ask.
#if !defined(_GNU_SOURCE)
#define _GNU_SOURCE
#endif
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "FileTraits.h"

namespace {

// The value of attribute `name` of `path`, not through a link; false when it cannot be read.
bool AttributeValue(const std::string& path, const char* name, std::vector<char>& value) {
  for (;;) {
    ssize_t size = lgetxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) {
      return false;
    }
    value.resize(static_cast<size_t>(size));
    size = lgetxattr(path.c_str(), name, value.data(), value.size());
    if (size >= 0) {
      value.resize(static_cast<size_t>(size));
      return true;
    }
    if (errno != ERANGE) {  // grown between the two calls: asked again
      return false;
    }
  }
}

}  // namespace

bool CopyExtendedAttributes(const std::string& from, int to) {
  std::vector<char> names;
  for (;;) {
    ssize_t size = llistxattr(from.c_str(), nullptr, 0);
    if (size < 0) {
      return errno == ENOTSUP;  // a file system without them: nothing to keep
    }
    names.resize(static_cast<size_t>(size));
    size = llistxattr(from.c_str(), names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<size_t>(size));
      break;
    }
    if (errno != ERANGE) {
      return false;
    }
  }
  std::vector<char> value;
  for (size_t at = 0; at < names.size(); at += std::char_traits<char>::length(&names[at]) + 1) {
    const char* name = &names[at];
    if (!AttributeValue(from, name, value) ||
        fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  return true;
}

bool FolderKeepsEntries(int folder) {
  int flags = 0;
  if (ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) {
    return false;  // a file system without such flags
  }
  return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool ReserveRoom(int file, int64_t size) {
  struct stat info;
  if (size <= 0 || fstat(file, &info) != 0) {
    return true;
  }
  if (fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
    return true;
  }
  if (errno != ENOSPC && errno != EDQUOT) {
    return true;  // a file system that reserves nothing: the copy goes on as a plain write would
  }
  // What was reserved past the end before the disk ran out goes back; if even that fails, the
  // file keeps its size and contents, and only the room stays taken.
  const int kept = errno;
  [[maybe_unused]] const int truncated = ftruncate(file, info.st_size);
  errno = kept;
  return false;
}
