// An allocator with no memory at all, put in front of the C library's with LD_PRELOAD: every
// allocation fails from the first, the C++ runtime's own among them.
#include <cerrno>
#include <cstddef>

extern "C" {

void* malloc(size_t) {
  errno = ENOMEM;
  return nullptr;
}

void* calloc(size_t, size_t) {
  errno = ENOMEM;
  return nullptr;
}

void* realloc(void*, size_t) {
  errno = ENOMEM;
  return nullptr;
}

void* aligned_alloc(size_t, size_t) {
  errno = ENOMEM;
  return nullptr;
}

void* memalign(size_t, size_t) {
  errno = ENOMEM;
  return nullptr;
}

int posix_memalign(void**, size_t, size_t) {
  return ENOMEM;
}

// Nothing was ever given out.
void free(void*) {}

}  // extern "C"
