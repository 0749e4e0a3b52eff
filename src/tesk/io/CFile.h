// The binary file layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One open file: the C stream, a copy of the path that names it in messages, the stream's
// buffer, and whether it is read.
struct FileHandle {
  FILE* stream;
  char* path;
  char* buffer;
  bool reading;
};

// The only way to files. No operation returns an error: every failure prints
// "<path> : <message>" on standard output and exits with status 1, so a call that returns has
// done all that was asked. Values travel as their little-endian in-memory bytes. A stream is used
// by the one thread that opened it, so transfers skip the C library's per-call stream lock.
class CFile {
 public:
  // Opens `path`, in UTF-8, with the fopen mode `mode`. On Windows a name that the system gives a
  // device (aux.tga, NUL, COM1, ...) is refused, since opening it would reach the device.
  FileHandle* Open(const char* path, const char* mode);
  // Opens `path` as Open does, but names it `name` in every message: a file written under another
  // name, such as a temporary one, fails under the name that its user knows.
  FileHandle* Open(const char* path, const char* mode, const char* name);

  // A handle on an already open stream, such as stdin or stdout, named `name` in messages. It
  // works on a duplicate of the stream's descriptor, in binary mode and with `mode` ("rb" or "wb"),
  // so that Close leaves the stream itself open; what was written to the stream is flushed first,
  // and nothing must have been read from it yet.
  FileHandle* Adopt(FILE* stream, const char* name, const char* mode);
  // A handle, as Adopt's, on a duplicate of the open descriptor `descriptor`.
  FileHandle* Adopt(int descriptor, const char* name, const char* mode);
  // Closes the stream and releases the handle. A stream read from a file that can seek leaves
  // the file's shared offset just after what was used, as head does, rather than where the
  // stream's buffer stopped: a program that reads the same standard input next goes on from there.
  void Close(FileHandle* handle);
  // Moves the position; `origin` is SEEK_SET, SEEK_CUR or SEEK_END.
  void Seek(FileHandle* handle, int32_t offset, int origin);
  // Moves `size` bytes forward: on a regular file with Seek from the current position; on a
  // stream that cannot seek, such as a pipe, by reading them, so that an early end is a read
  // failure. A skip of 0 bytes does nothing.
  void Skip(FileHandle* handle, int32_t size);
  // The position, in bytes from the start; a position beyond 32 bits is a telling failure.
  int32_t Tell(FileHandle* handle);
  // Reads exactly `size` bytes; an early end of file is a failure like any other.
  size_t Read(FileHandle* handle, void* destination, size_t size);
  // Reads `count` blocks of exactly `size` bytes each, in turn, as that many Reads do; on a regular
  // file in one system call that fills each block straight from the file, without the copy through
  // the stream's buffer.
  void ReadBlocks(FileHandle* handle, void* const* blocks, size_t size, int count);
  // Writes exactly `size` bytes.
  size_t Write(FileHandle* handle, const void* source, size_t size);
  // The bytes from the position to the end of a regular file; -1 for a stream of unknown length,
  // such as a pipe or a device.
  int64_t Remaining(FileHandle* handle);

  // Where the failure lines of the file layer and of the TGA reader and writer go: standard
  // output, as the file layer's callers expect, unless a program whose standard output carries
  // data, such as an image, sends them to standard error so that none lands in the data.
  void SendFailuresTo(FILE* stream);
  FILE* FailureStream() const;

  // Prints "<path> : <message>" and exits with status 1, closing nothing.
  [[noreturn]] void Fatal(const char* message, const char* path);
  // Prints the same line for the handle's path, closes the file, and exits with status 1. After a
  // failed write the close says nothing more, since it fails again as it flushes what was not
  // written.
  [[noreturn]] void FatalClose(const char* message, FileHandle* handle);

  // Typed reads and writes: each moves exactly the value's width with one Read or Write.
  uint8_t ReadUInt8(FileHandle* handle);
  int8_t ReadInt8(FileHandle* handle);
  uint16_t ReadUInt16(FileHandle* handle);
  int16_t ReadInt16(FileHandle* handle);
  uint32_t ReadUInt32(FileHandle* handle);
  int32_t ReadInt32(FileHandle* handle);
  uint64_t ReadUInt64(FileHandle* handle);
  int64_t ReadInt64(FileHandle* handle);
  float ReadFloat(FileHandle* handle);
  double ReadDouble(FileHandle* handle);

  void WriteUInt8(FileHandle* handle, uint8_t value);
  void WriteInt8(FileHandle* handle, int8_t value);
  void WriteUInt16(FileHandle* handle, uint16_t value);
  void WriteInt16(FileHandle* handle, int16_t value);
  void WriteUInt32(FileHandle* handle, uint32_t value);
  void WriteInt32(FileHandle* handle, int32_t value);
  void WriteUInt64(FileHandle* handle, uint64_t value);
  void WriteInt64(FileHandle* handle, int64_t value);
  void WriteFloat(FileHandle* handle, float value);
  void WriteDouble(FileHandle* handle, double value);
};

// The one instance; the name also names the class in qualified calls such as CFile::Open.
extern class CFile CFile;
