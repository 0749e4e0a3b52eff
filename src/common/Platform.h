#pragma once

// What C libraries, compilers and processors do differently, behind one set of calls, so that
// the rest of the code builds alike with GCC, Clang, MinGW-w64 and MSVC, on Linux, Windows and
// macOS.

#include <cstddef>
#include <cstdint>
#include <cstdio>

// fread and fwrite of `size` single bytes, without the stream's lock where the C library offers
// that: the stream must be used by one thread only.
size_t ReadUnlocked(void* destination, size_t size, FILE* stream);
size_t WriteUnlocked(const void* source, size_t size, FILE* stream);

// The size in bytes of the regular file behind `stream`; -1 for a pipe, a device, or a size that
// cannot be known.
int64_t RegularFileSize(FILE* stream);

// A new stream with the fopen mode `mode` ("rb" or "wb") on a duplicate of `stream`'s
// descriptor, in binary mode, so that closing it leaves `stream` open; a stream to write is flushed
// first. Null if the descriptor cannot be duplicated.
FILE* DuplicateStream(FILE* stream, const char* mode);

// Whether this processor, and the system's saving of its registers, runs AVX2 instructions.
bool CpuHasAvx2();
// Whether this processor runs SSE4.1 instructions.
bool CpuHasSse41();
