// The C library's stream transfers without the stream's lock, where the library offers them: they
// follow the C library (the Windows runtimes, glibc, the others), not the system.
#include <cstdio>

#include "Platform.h"

namespace {

// Single bytes, the common case of the typed reads and writes, skip fread's loop as well.
#if defined(_WIN32)  // the Windows C runtimes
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
