// Files on POSIX systems: blocks read straight from the file with one vectored read, and files
// saved whole, with the folder held open and everything in it reached relative to it, so that a
// path of any length that a plain write takes is saved too.

// glibc declares realpath only for X/Open, which a strict POSIX build then has to ask for.
#if !defined(_XOPEN_SOURCE)
#define _XOPEN_SOURCE 700
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CopyContents.h"
#include "FileTraits.h"
#include "Platform.h"

namespace {

// The most links that a path may pass through, as Linux's own limit.
const int kMostLinks = 40;

bool ResolvedPath(const char* path, std::string& resolved) {
  char* full = realpath(path, nullptr);
  if (full == nullptr) {
    return false;
  }
  resolved = full;
  std::free(full);
  return true;
}

// The contents of the symbolic link `path`; false when `path` is no link.
bool LinkContents(const std::string& path, std::string& contents) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      return false;
    }
    if (static_cast<size_t>(length) < buffer.size()) {
      contents.assign(buffer.data(), static_cast<size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The folder part of `path` ("." for none) and its last part.
void Split(const std::string& path, std::string& folder, std::string& name) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
    return;
  }
  folder = slash == 0 ? "/" : path.substr(0, slash);
  name = path.substr(slash + 1);
}

}  // namespace

int64_t ReadBlocksAt(FILE* stream, int64_t offset, void* const* blocks, size_t size, int count) {
#if defined(IOV_MAX)
  const int kBatch = std::min(IOV_MAX, 1024);
#else
  const int kBatch = 16;  // the least that POSIX allows
#endif
  int fd = fileno(stream);
  off_t kept = lseek(fd, 0, SEEK_CUR);
  if (kept < 0 || lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return kept < 0 ? -1 : 0;
  }
  int64_t total = 0;
  iovec pieces[1024];
  // Block `next` is read from its byte `done` on; a short read resumes where it stopped.
  for (int next = 0; next < count;) {
    size_t done = static_cast<size_t>(total - static_cast<int64_t>(next) * size);
    int batch = std::min(kBatch, count - next);
    for (int i = 0; i < batch; ++i) {
      pieces[i].iov_base = static_cast<char*>(blocks[next + i]) + (i == 0 ? done : 0);
      pieces[i].iov_len = size - (i == 0 ? done : 0);
    }
    ssize_t got = readv(fd, pieces, batch);
    if (got <= 0) {
      break;
    }
    total += got;
    next = size == 0 ? count : static_cast<int>(total / static_cast<int64_t>(size));
  }
  lseek(fd, kept, SEEK_SET);
  return total;
}

bool NamesDescriptor(const char* path) {
  // Each link is followed by hand, since the descriptor's own name, not where it leads, tells.
  std::string name = path;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    size_t slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    std::string resolved;
    if (ResolvedPath(folder.c_str(), resolved)) {
      bool procFd = resolved.compare(0, 6, "/proc/") == 0 && resolved.size() > 9 &&
                    resolved.compare(resolved.size() - 3, 3, "/fd") == 0;
      if (procFd || resolved == "/dev/fd") {  // Linux's, and the BSDs' and macOS's fdescfs
        return true;
      }
    }
    std::string target;
    if (!LinkContents(name, target) || target.empty()) {
      return false;
    }
    name = target[0] == '/' ? target : (slash == std::string::npos ? "" : folder) + target;
  }
  return false;
}

bool SaveLocation(const char* path, std::string& folder, std::string& name) {
  std::string at = path;
  // A link whose end does not exist yet is followed too: the file is made where it leads.
  for (int hop = 0;; ++hop) {
    std::string contents;
    if (!LinkContents(at, contents)) {
      break;
    }
    if (hop == kMostLinks || contents.empty()) {
      return false;
    }
    std::string linkFolder, linkName;
    Split(at, linkFolder, linkName);
    at = contents[0] == '/' ? contents : linkFolder + "/" + contents;
  }
  Split(at, folder, name);
  return !name.empty() && name != "." && name != "..";
}

SaveFolder::~SaveFolder() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
}

bool SaveFolder::Open(const std::string& path) {
  path_ = path;
  descriptor_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return descriptor_ >= 0;
}

bool SaveFolder::LetsGoOfEntries() const {
  return !FolderKeepsEntries(descriptor_);
}

ExistingFile SaveFolder::Describe(const std::string& name) const {
  ExistingFile file;
  struct stat info;
  if (fstatat(descriptor_, name.c_str(), &info, 0) != 0) {
    file.kind = errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
    return file;
  }
  if (!S_ISREG(info.st_mode)) {
    file.kind = PathKind::kOther;
    return file;
  }
  file.kind = PathKind::kRegularFile;
  file.mode = info.st_mode & 07777;
  file.owner = info.st_uid;
  file.group = info.st_gid;
  file.writable = faccessat(descriptor_, name.c_str(), W_OK, 0) == 0;
  file.shared = info.st_nlink > 1;
  // In a sticky folder only the file's owner, the folder's and the superuser may rename it.
  struct stat folder;
  uid_t self = geteuid();
  file.renamable = fstat(descriptor_, &folder) != 0 || (folder.st_mode & S_ISVTX) == 0 ||
                   self == 0 || self == info.st_uid || self == folder.st_uid;
  return file;
}

int SaveFolder::CreateNew(const std::string& name, int& error) const {
  int descriptor = openat(descriptor_, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  error = descriptor < 0 ? errno : 0;
  return descriptor;
}

bool SaveFolder::GiveTraits(int descriptor, const std::string& name,
                            const ExistingFile& file) const {
  struct stat info;
  if (fstat(descriptor, &info) != 0) {
    return false;
  }
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  uid_t owner = static_cast<uid_t>(file.owner);
  gid_t group = static_cast<gid_t>(file.group);
  if ((info.st_uid != owner || info.st_gid != group) && fchown(descriptor, owner, group) != 0) {
    return false;
  }
  // The system may drop a bit that this process may not set, such as set-group-ID for a group
  // that it is no member of: the file would then not be given its whole mode.
  if (fchmod(descriptor, static_cast<mode_t>(file.mode)) != 0 || fstat(descriptor, &info) != 0 ||
      (info.st_mode & 07777) != file.mode) {
    return false;
  }
  return CopyExtendedAttributes(path_ + "/" + name, descriptor);
}

bool SaveFolder::GiveNewFileTraits(int descriptor) const {
  // The umask can only be read by setting it; no other thread creates files meanwhile.
  mode_t mask = umask(077);
  umask(mask);
  return fchmod(descriptor, 0666 & ~mask) == 0;
}

bool SaveFolder::Rename(const std::string& from, const std::string& to) const {
  return renameat(descriptor_, from.c_str(), descriptor_, to.c_str()) == 0;
}

bool SaveFolder::CopyOver(int descriptor, const std::string& name) const {
  int target = openat(descriptor_, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (target < 0) {
    return false;
  }
  auto readSome = [descriptor](char* bytes, size_t size) -> int64_t {
    ssize_t got;
    do {
      got = read(descriptor, bytes, size);
    } while (got < 0 && errno == EINTR);
    return got;
  };
  auto writeSome = [target](const char* bytes, size_t size) -> int64_t {
    ssize_t written;
    do {
      written = write(target, bytes, size);
    } while (written < 0 && errno == EINTR);
    return written;
  };
  // Room for the whole new contents first: a disk that runs out midway would leave the file
  // half old and half new.
  struct stat source;
  if (fstat(descriptor, &source) != 0 || !ReserveRoom(target, source.st_size)) {
    close(target);
    return false;
  }
  int64_t size = 0;
  bool copied = lseek(descriptor, 0, SEEK_SET) == 0 && CopyContents(readSome, writeSome, size);
  // Written over, then cut to the new length, within the room reserved above.
  copied = copied && ftruncate(target, static_cast<off_t>(size)) == 0 && fsync(target) == 0;
  return close(target) == 0 && copied;
}

bool SaveFolder::Remove(const std::string& name) const {
  return unlinkat(descriptor_, name.c_str(), 0) == 0;
}
