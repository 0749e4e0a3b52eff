// glibc declares realpath only for X/Open, which a strict POSIX build then has to ask for.
#if !defined(_WIN32) && !defined(_XOPEN_SOURCE)
#define _XOPEN_SOURCE 700
#endif

#include "Platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif
#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#elif defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

namespace {

// Single bytes, the common case of the typed reads and writes, skip fread's loop as well.
#if defined(_WIN32)
int GetByte(FILE* stream) {
  return _getc_nolock(stream);
}
int PutByte(int byte, FILE* stream) {
  return _putc_nolock(byte, stream);
}
#else
int GetByte(FILE* stream) {
  return getc_unlocked(stream);  // POSIX
}
int PutByte(int byte, FILE* stream) {
  return putc_unlocked(byte, stream);
}
#endif

// Block transfers without the lock: the Windows CRT's since msvcr80 (and the UCRT), glibc's
// when its misc extensions are on (a GNU extension, not POSIX); plain ones elsewhere, such as
// MinGW's default msvcrt.dll, macOS and strict POSIX builds.
#if defined(_MSC_VER) || defined(_UCRT) || \
    (defined(__MSVCRT_VERSION__) && __MSVCRT_VERSION__ >= 0x800)
size_t ReadBlock(void* destination, size_t size, FILE* stream) {
  return _fread_nolock(destination, 1, size, stream);
}
size_t WriteBlock(const void* source, size_t size, FILE* stream) {
  return _fwrite_nolock(source, 1, size, stream);
}
#elif defined(__GLIBC__) && defined(__USE_MISC)
size_t ReadBlock(void* destination, size_t size, FILE* stream) {
  return fread_unlocked(destination, 1, size, stream);
}
size_t WriteBlock(const void* source, size_t size, FILE* stream) {
  return fwrite_unlocked(source, 1, size, stream);
}
#else
size_t ReadBlock(void* destination, size_t size, FILE* stream) {
  return std::fread(destination, 1, size, stream);
}
size_t WriteBlock(const void* source, size_t size, FILE* stream) {
  return std::fwrite(source, 1, size, stream);
}
#endif

}  // namespace

size_t ReadUnlocked(void* destination, size_t size, FILE* stream) {
  if (size == 1) {
    int byte = GetByte(stream);
    *static_cast<unsigned char*>(destination) = static_cast<unsigned char>(byte);
    return byte == EOF ? 0 : 1;
  }
  return ReadBlock(destination, size, stream);
}

size_t WriteUnlocked(const void* source, size_t size, FILE* stream) {
  if (size == 1) {
    return PutByte(*static_cast<const unsigned char*>(source), stream) == EOF ? 0 : 1;
  }
  return WriteBlock(source, size, stream);
}

int64_t RegularFileSize(FILE* stream) {
#if defined(_WIN32)
  struct _stat64 info;
  if (_fstat64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    return -1;
  }
#else
  struct stat info;
  if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
    return -1;
  }
#endif
  return info.st_size;
}

#if defined(_WIN32)

PathKind KindOfPath(const char* path, unsigned& mode) {
  struct _stat64 info;
  if (_stat64(path, &info) != 0) {
    return errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
  }
  if ((info.st_mode & _S_IFMT) != _S_IFREG) {
    return PathKind::kOther;
  }
  mode = info.st_mode & 0777;
  return PathKind::kRegularFile;
}

// Narrow paths reach no symbolic links here; a link is written through by the system itself.
bool IsSymbolicLink(const char*) {
  return false;
}

bool ResolvedPath(const char* path, std::string& resolved) {
  char* full = _fullpath(nullptr, path, 0);
  if (full == nullptr) {
    return false;
  }
  resolved = full;
  std::free(full);
  return true;
}

bool NamesDescriptor(const char*) {
  return false;
}

bool IsWritable(const char* path) {
  return _access(path, 2) == 0;
}

int CreateNewFile(const char* path) {
  int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    return errno;
  }
  _close(fd);
  return 0;
}

bool FlushToDisk(const char* path) {
  int fd = _open(path, _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    return false;
  }
  bool flushed = _commit(fd) == 0;
  return _close(fd) == 0 && flushed;
}

bool SetFileMode(const char* path, unsigned mode) {
  return _chmod(path, mode & (_S_IREAD | _S_IWRITE)) == 0;
}

bool RenameOver(const char* from, const char* to) {
  // rename() on Windows refuses an existing target; this replaces it and returns once it is done.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

int64_t FreeDiskSpace(const char* path) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(path, &available, nullptr, nullptr)) {
    return -1;
  }
  return static_cast<int64_t>(available.QuadPart);
}

#else

PathKind KindOfPath(const char* path, unsigned& mode) {
  struct stat info;
  if (stat(path, &info) != 0) {
    return errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
  }
  if (!S_ISREG(info.st_mode)) {
    return PathKind::kOther;
  }
  mode = info.st_mode & 07777;
  return PathKind::kRegularFile;
}

bool IsSymbolicLink(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

bool ResolvedPath(const char* path, std::string& resolved) {
  char* full = realpath(path, nullptr);
  if (full == nullptr) {
    return false;
  }
  resolved = full;
  std::free(full);
  return true;
}

bool NamesDescriptor(const char* path) {
  // Each link is followed by hand, since the descriptor's own name, not where it leads, tells.
  std::string name = path;
  for (int hop = 0; hop < 40; ++hop) {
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
    char target[4096];
    ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
    if (length <= 0) {
      return false;
    }
    target[length] = '\0';
    name = target[0] == '/' ? std::string(target)
                            : (slash == std::string::npos ? "" : folder) + target;
  }
  return false;
}

bool IsWritable(const char* path) {
  return access(path, W_OK) == 0;
}

int CreateNewFile(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    return errno;
  }
  close(fd);
  return 0;
}

bool FlushToDisk(const char* path) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) {
    return false;
  }
  bool flushed = fsync(fd) == 0;
  return close(fd) == 0 && flushed;
}

bool SetFileMode(const char* path, unsigned mode) {
  return chmod(path, static_cast<mode_t>(mode)) == 0;
}

bool RenameOver(const char* from, const char* to) {
  return std::rename(from, to) == 0;
}

int64_t FreeDiskSpace(const char* path) {
  struct statvfs info;
  if (statvfs(path, &info) != 0) {
    return -1;
  }
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

#endif

FILE* DuplicateStream(FILE* stream, const char* mode) {
  if (mode[0] != 'r') {
    std::fflush(stream);  // what is already written comes first
  }
#if defined(_WIN32)
  // The standard streams start in text mode, which would turn the bytes 0x0A into 0x0D 0x0A.
  int descriptor = _dup(_fileno(stream));
  if (descriptor < 0) {
    return nullptr;
  }
  _setmode(descriptor, _O_BINARY);
  FILE* duplicate = _fdopen(descriptor, mode);
  if (duplicate == nullptr) {
    _close(descriptor);
  }
#else
  int descriptor = dup(fileno(stream));
  if (descriptor < 0) {
    return nullptr;
  }
  FILE* duplicate = fdopen(descriptor, mode);
  if (duplicate == nullptr) {
    close(descriptor);
  }
#endif
  return duplicate;
}

bool CpuHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  return __builtin_cpu_supports("avx2");
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  // AVX2 is leaf 7's EBX bit 5; the system must also save the YMM registers (OSXSAVE, then XCR0
  // bits 1 and 2).
  int registers[4];
  __cpuid(registers, 0);
  if (registers[0] < 7) {
    return false;
  }
  __cpuid(registers, 1);
  const int osxsave = 1 << 27;
  if ((registers[2] & osxsave) == 0 || (_xgetbv(0) & 6) != 6) {
    return false;
  }
  __cpuidex(registers, 7, 0);
  return (registers[1] & (1 << 5)) != 0;
#else
  return false;
#endif
}

namespace {

#if (defined(__GNUC__) || defined(_MSC_VER)) && \
    (defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86))
// EAX, EBX, ECX and EDX of CPUID leaf `leaf`, subleaf 0; all 0 for a leaf above the highest.
void Cpuid(unsigned leaf, unsigned registers[4]) {
#if defined(_MSC_VER)
  int values[4];
  __cpuid(values, 0);
  const bool present = static_cast<unsigned>(values[0]) >= leaf;
  __cpuidex(values, static_cast<int>(leaf), 0);
  for (int i = 0; i < 4; ++i) {
    registers[i] = present ? static_cast<unsigned>(values[i]) : 0;
  }
#else
  if (!__get_cpuid_count(leaf, 0, &registers[0], &registers[1], &registers[2], &registers[3])) {
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
  }
#endif
}

// The register state that the system saves on a switch (XCR0); 0 where it offers no XGETBV.
unsigned long long SavedRegisterState() {
  unsigned registers[4];
  Cpuid(1, registers);
  const unsigned osxsave = 1u << 27;
  if ((registers[2] & osxsave) == 0) {
    return 0;
  }
#if defined(_MSC_VER)
  return _xgetbv(0);
#else
  // As an instruction rather than _xgetbv, which would need -mxsave for this whole file.
  unsigned low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return static_cast<unsigned long long>(high) << 32 | low;
#endif
}
#endif

}  // namespace

bool CpuHasAvx512() {
#if (defined(__GNUC__) || defined(_MSC_VER)) && \
    (defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86))
  // The system must save the SSE and AVX registers (XCR0 bits 1 and 2) and the mask registers and
  // both halves of the 512-bit ones (bits 5, 6 and 7).
  const unsigned long long saved = 0xE6;
  if ((SavedRegisterState() & saved) != saved) {
    return false;
  }
  // Leaf 7's EBX: F is bit 16, DQ 17, BW 30, VL 31.
  const unsigned needed = 1u << 16 | 1u << 17 | 1u << 30 | 1u << 31;
  unsigned registers[4];
  Cpuid(7, registers);
  return (registers[1] & needed) == needed;
#else
  return false;
#endif
}

bool CpuHasSse41() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  return __builtin_cpu_supports("sse4.1");
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  int registers[4];
  __cpuid(registers, 1);
  return (registers[2] & (1 << 19)) != 0;  // leaf 1's ECX bit 19
#else
  return false;
#endif
}
