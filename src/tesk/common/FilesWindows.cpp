// Files on Windows: blocks read through the stream (no vectored read), and files saved whole,
// where a folder is reached by its path.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "CopyContents.h"
#include "Platform.h"
#include "WideText.h"

namespace {

// The attributes that a file keeps when it is replaced: what Explorer shows and what backups read.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::wstring Wide(const std::string& text) {
  return Widen(text.c_str());
}

// The full path of the existing file `path`, as the system resolves it, links followed; false
// when there is no such file.
bool FinalPath(const std::wstring& path, std::string& end) {
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  if (length == 0 || length >= buffer.size()) {
    return false;
  }
  end = Narrow(buffer.data());
  return !end.empty();
}

// The number of names that the file `path` has.
DWORD LinkCount(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return 1;
  }
  BY_HANDLE_FILE_INFORMATION information;
  DWORD links = GetFileInformationByHandle(file, &information) ? information.nNumberOfLinks : 1;
  CloseHandle(file);
  return links;
}

}  // namespace

// Windows has no vectored read into separate blocks at an offset of a C stream's file.
int64_t ReadBlocksAt(FILE*, int64_t, void* const*, size_t, int) {
  return -1;
}

// Narrow paths reach no descriptors by name here.
bool NamesDescriptor(const char*) {
  return false;
}

bool SaveLocation(const char* path, std::string& folder, std::string& name) {
  std::string at = path;
  // An existing file is saved where the system finds it, through any link on the way: the file it
  // leads to is replaced and the link stays. A path that asks for a device (\\.\) is not opened.
  std::string end;
  if (at.compare(0, 4, "\\\\.\\") != 0 && FinalPath(Wide(at), end)) {
    at = end;
  }
  size_t separator = at.find_last_of("/\\");
  if (separator != std::string::npos) {
    folder = at.substr(0, separator + 1);  // "C:\" keeps its separator, as the root must
    name = at.substr(separator + 1);
  } else if (at.size() >= 2 && at[1] == ':') {
    folder = at.substr(0, 2);  // the drive's own folder, as in C:name
    name = at.substr(2);
  } else {
    folder = ".";
    name = at;
  }
  return !name.empty() && name != "." && name != "..";
}

SaveFolder::~SaveFolder() = default;

bool SaveFolder::Open(const std::string& path) {
  path_ = path;
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SaveFolder::LetsGoOfEntries() const {
  return true;
}

ExistingFile SaveFolder::Describe(const std::string& name) const {
  ExistingFile file;
  std::wstring path = Wide(JoinPath(path_, name));
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    DWORD failure = GetLastError();
    bool missing = failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND;
    file.kind = missing ? PathKind::kMissing : PathKind::kOther;
    return file;
  }
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    file.kind = PathKind::kOther;
    return file;
  }
  file.kind = PathKind::kRegularFile;
  file.writable = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  file.attributes = data.dwFileAttributes & kKeptAttributes;
  file.shared = LinkCount(path) > 1;
  return file;
}

int SaveFolder::CreateNew(const std::string& name, int& error) const {
  // Shared for deletion alone: nobody else opens it while it is written, and it can be renamed
  // while open.
  HANDLE file = CreateFileW(Wide(JoinPath(path_, name)).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD failure = GetLastError();
    error = failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS ? EEXIST
            : failure == ERROR_ACCESS_DENIED                                ? EACCES
                                                                            : EIO;
    return -1;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(file);
    error = EMFILE;
    return -1;
  }
  error = 0;
  return descriptor;
}

// Gives the open file `descriptor` the attributes `attributes`, the temporary file's hidden one
// among them gone.
static bool SetAttributes(int descriptor, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool SaveFolder::GiveTraits(int descriptor, const std::string&, const ExistingFile& file) const {
  return SetAttributes(descriptor, file.attributes);
}

bool SaveFolder::GiveNewFileTraits(int descriptor) const {
  return SetAttributes(descriptor, 0);
}

bool SaveFolder::Rename(const std::string& from, const std::string& to) const {
  // rename() on Windows refuses an existing target; this replaces it and returns once it is done.
  return MoveFileExW(Wide(JoinPath(path_, from)).c_str(), Wide(JoinPath(path_, to)).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool SaveFolder::CopyOver(int descriptor, const std::string& name) const {
  int target = _wopen(Wide(JoinPath(path_, name)).c_str(), _O_WRONLY | _O_BINARY);
  if (target < 0) {
    return false;
  }
  auto readSome = [descriptor](char* bytes, size_t size) -> int64_t {
    return _read(descriptor, bytes, static_cast<unsigned>(size));
  };
  auto writeSome = [target](const char* bytes, size_t size) -> int64_t {
    return _write(target, bytes, static_cast<unsigned>(std::min<size_t>(size, 1 << 30)));
  };
  int64_t size = 0;
  bool copied = _lseeki64(descriptor, 0, SEEK_SET) == 0 && CopyContents(readSome, writeSome, size);
  copied = copied && _chsize_s(target, size) == 0 && _commit(target) == 0;
  return _close(target) == 0 && copied;
}

bool SaveFolder::Remove(const std::string& name) const {
  return _wremove(Wide(JoinPath(path_, name)).c_str()) == 0;
}

bool FlushDescriptor(int descriptor) {
  return _commit(descriptor) == 0;
}

void CloseDescriptor(int descriptor) {
  _close(descriptor);
}

FILE* StreamOnDuplicate(int descriptor, const char* mode) {
  // The standard streams start in text mode, which would turn the bytes 0x0A into 0x0D 0x0A.
  int duplicate = _dup(descriptor);
  if (duplicate < 0) {
    return nullptr;
  }
  _setmode(duplicate, _O_BINARY);
  FILE* stream = _fdopen(duplicate, mode);
  if (stream == nullptr) {
    _close(duplicate);
  }
  return stream;
}
