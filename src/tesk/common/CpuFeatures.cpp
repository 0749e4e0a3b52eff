// What the processor runs: these follow the compiler and the processor, not the system.
#include "Platform.h"

#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#elif defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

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

bool CpuHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  return __builtin_cpu_supports("avx2");
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  // AVX2 is leaf 7's EBX bit 5; the system must also save the YMM registers (XCR0 bits 1 and 2).
  if ((SavedRegisterState() & 6) != 6) {
    return false;
  }
  unsigned registers[4];
  Cpuid(7, registers);
  return (registers[1] & (1u << 5)) != 0;
#else
  return false;
#endif
}

bool Avx512Usable(unsigned leaf7Ebx, unsigned long long savedState) {
  // The system must save the SSE and AVX registers (XCR0 bits 1 and 2) and the mask registers and
  // both halves of the 512-bit ones (bits 5, 6 and 7).
  const unsigned long long saved = 0xE6;
  // Leaf 7's EBX: F is bit 16, DQ 17, BW 30, VL 31.
  const unsigned needed = 1u << 16 | 1u << 17 | 1u << 30 | 1u << 31;
  return (savedState & saved) == saved && (leaf7Ebx & needed) == needed;
}

bool CpuHasAvx512() {
#if (defined(__GNUC__) || defined(_MSC_VER)) && \
    (defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86))
  unsigned registers[4];
  Cpuid(7, registers);
  return Avx512Usable(registers[1], SavedRegisterState());
#else
  return false;
#endif
}

bool CpuHasSse41() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  return __builtin_cpu_supports("sse4.1");
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  unsigned registers[4];
  Cpuid(1, registers);
  return (registers[2] & (1u << 19)) != 0;  // leaf 1's ECX bit 19
#else
  return false;
#endif
}
