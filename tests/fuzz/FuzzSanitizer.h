#pragma once

// TESK_FUZZ_ASAN is 1 when the address sanitizer is in, with clang or with GCC.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESK_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TESK_FUZZ_ASAN)
#define TESK_FUZZ_ASAN 1
#endif

#if defined(TESK_FUZZ_ASAN)
#include <cstddef>

// The sanitizer runtime's own interface, declared here since GCC installs no header for the
// allocator's part of it.
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
void __lsan_ignore_object(const void* block);
}
#endif
