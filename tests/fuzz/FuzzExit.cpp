#include "FuzzExit.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "FuzzSanitizer.h"

namespace {

// Where an exit jumps to; null while no body runs.
std::jmp_buf* returnPoint = nullptr;
int exitStatus = 0;

#if defined(TESK_FUZZ_ASAN)
// The blocks allocated while a body runs and not freed yet. The sanitizer's hooks must not
// allocate, hence a fixed table; a body holds a handful of blocks at a time.
const int kMostLive = 4096;
const volatile void* live[kMostLive];
int liveCount = 0;
bool tracking = false;

void OnMalloc(const volatile void* block, size_t) {
  if (!tracking) {
    return;
  }
  if (liveCount == kMostLive) {
    std::fprintf(stderr, "fuzz harness: more than %d blocks live in one input\n", kMostLive);
    std::abort();
  }
  live[liveCount++] = block;
}

void OnFree(const volatile void* block) {
  if (!tracking) {
    return;
  }
  for (int i = liveCount - 1; i >= 0; --i) {
    if (live[i] == block) {
      live[i] = live[--liveCount];
      return;
    }
  }
}

void StartTracking() {
  static bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  (void)installed;
  liveCount = 0;
  tracking = true;
}

void StopTracking(bool exited) {
  tracking = false;
  if (exited) {
    for (int i = 0; i < liveCount; ++i) {
      __lsan_ignore_object(const_cast<const void*>(live[i]));
    }
  }
  liveCount = 0;
}
#else
void StartTracking() {}
void StopTracking(bool) {}
#endif

}  // namespace

// The linker's names for the wrapped function and the original.
extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (returnPoint != nullptr) {
    std::jmp_buf* target = returnPoint;
    returnPoint = nullptr;
    exitStatus = status;
    std::longjmp(*target, 1);
  }
  __real_exit(status);
}

bool RunCatchingExit(const std::function<void()>& body, int& status) {
  std::jmp_buf target;
  if (setjmp(target) != 0) {
    StopTracking(true);
    status = exitStatus;
    return false;
  }
  StartTracking();
  returnPoint = &target;
  body();
  returnPoint = nullptr;
  StopTracking(false);
  return true;
}
