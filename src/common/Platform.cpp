#include "Platform.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif
#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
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
