// The main of every fuzz target. Without arguments it is AFL++'s persistent target: up to
// kInputsPerProcess inputs in one process, each handed over in shared memory; run by a fork
// server without shared memory, or outside AFL++, it takes one input from standard input. With
// file names it runs each file in turn: how the test suite replays seeds and findings, and how
// AFL++'s fork server runs it with @@, one process per input.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzSanitizer.h"
#include "FuzzTarget.h"

#ifndef __AFL_FUZZ_TESTCASE_LEN
// Not built by AFL++'s compiler: one pass over standard input.
namespace {
unsigned char standardInput[1 << 20];
int passes = 0;
size_t ReadStandardInput() {
  return std::fread(standardInput, 1, sizeof standardInput, stdin);
}
}  // namespace
#define __AFL_FUZZ_INIT()
#define __AFL_INIT()
#define __AFL_FUZZ_TESTCASE_BUF standardInput
#define __AFL_FUZZ_TESTCASE_LEN ReadStandardInput()
#define __AFL_LOOP(count) ((void)(count), passes++ == 0)
#endif

__AFL_FUZZ_INIT();

namespace {

// A fresh process now and then keeps the cost of one input from growing with the ones before.
const int kInputsPerProcess = 10000;
// What fatal paths leave on the heap is tolerated up to this much; beyond it the process ends
// early and the fork server starts a clean one.
const size_t kHeapLimit = size_t{256} << 20;

size_t HeapInUse() {
#if defined(TESK_FUZZ_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// The file that holds the input under way, when it came from one.
const char* inputFile = nullptr;

int ReplayFiles(int count, char** paths) {
  for (int i = 0; i < count; ++i) {
    inputFile = paths[i];
    std::ifstream stream(paths[i], std::ios::binary);
    if (!stream) {
      std::fprintf(stderr, "cannot read %s\n", paths[i]);
      return 2;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                               std::istreambuf_iterator<char>());
    FuzzOne(FuzzInput(bytes.data(), bytes.size(), paths[i]));
  }
  return 0;
}

}  // namespace

void FuzzCheck(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "fuzz check failed%s%s: %s\n", inputFile ? " on " : "",
                 inputFile ? inputFile : "", property);
    std::abort();
  }
}

int LowestFreeDescriptor() {
  int fd = dup(STDIN_FILENO);
  FuzzCheck(fd >= 0, "a descriptor is free");
  close(fd);
  return fd;
}

int main(int argc, char** argv) {
#if defined(__AFL_COMPILER)
  // With file names, AFL++ must write each input into the file: no shared memory.
  __afl_sharedmem_fuzzing = argc > 1 ? 0 : 1;
#endif
  // The fork server starts here, with or without file names.
  __AFL_INIT();
  if (argc > 1) {
    // One pass: under AFL++, one input per process (the loop's coverage map is in use only
    // within the loop).
    int status = 0;
    while (__AFL_LOOP(1)) {
      status = ReplayFiles(argc - 1, argv + 1);
    }
    return status;
  }
  MemoryFile file;
  const unsigned char* data = __AFL_FUZZ_TESTCASE_BUF;
  while (__AFL_LOOP(kInputsPerProcess)) {
    size_t size = __AFL_FUZZ_TESTCASE_LEN;
    FuzzOne(FuzzInput(data, size, file));
    if (HeapInUse() > kHeapLimit) {
      break;
    }
  }
  return 0;
}
