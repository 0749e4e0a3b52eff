// Extended attributes and inode flags, as Linux has them.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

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
