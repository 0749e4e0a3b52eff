#pragma once

// TESK_ASAN is defined where the address sanitizer is in the build, under GCC's name for it or
// Clang's.
#if defined(__SANITIZE_ADDRESS__)
#define TESK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESK_ASAN 1
#endif
#endif
