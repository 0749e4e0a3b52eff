// The binary file layer: C streams behind calls that end the process on any failure.
#include "CFile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "../common/Platform.h"

class CFile CFile;

namespace {

const char* const kOpening = "Error while opening file";
const char* const kOpeningDevice = "Error while opening file: a device name, not a file";
const char* const kClosing = "Error while closing file";
const char* const kSeeking = "Error while seeking file";
const char* const kTelling = "Error while telling file";
const char* const kReading = "Error while reading file";
const char* const kWriting = "Error while writing file";

// Where failure lines go; null for standard output.
FILE* failures = nullptr;

// The stream's buffer: larger than the C library's default, so that an image moves in a few
// system calls.
const size_t kStreamBuffer = 64 * 1024;

template <typename T>
T ReadValue(FileHandle* handle) {
  T value;
  CFile.Read(handle, &value, sizeof value);
  return value;
}

template <typename T>
void WriteValue(FileHandle* handle, T value) {
  CFile.Write(handle, &value, sizeof value);
}

// A handle on an open stream, with the layer's buffer and a copy of the name.
FileHandle* NewHandle(FILE* stream, const char* name, const char* mode) {
  FileHandle* handle = new FileHandle;
  handle->stream = stream;
  handle->reading = mode[0] == 'r';
  // Without the buffer, or if the stream refuses it, the stream keeps its default one.
  handle->buffer = static_cast<char*>(std::malloc(kStreamBuffer));
  if (handle->buffer != nullptr) {
    std::setvbuf(stream, handle->buffer, _IOFBF, kStreamBuffer);
  }
  handle->path = static_cast<char*>(std::malloc(std::strlen(name) + 1));
  if (handle->path == nullptr) {
    CFile.Fatal(kOpening, name);
  }
  std::strcpy(handle->path, name);
  return handle;
}

}  // namespace

FileHandle* CFile::Open(const char* path, const char* mode) {
  return Open(path, mode, path);
}

FileHandle* CFile::Open(const char* path, const char* mode, const char* name) {
  // Windows would open the device that such a name stands for, in any folder, and silently so.
  if (NamesDevice(path)) {
    Fatal(kOpeningDevice, name);
  }
  FILE* stream = OpenFile(path, mode);
  if (stream == nullptr) {
    Fatal(kOpening, name);
  }
  return NewHandle(stream, name, mode);
}

FileHandle* CFile::Adopt(FILE* stream, const char* name, const char* mode) {
  FILE* duplicate = DuplicateStream(stream, mode);
  if (duplicate == nullptr) {
    Fatal(kOpening, name);
  }
  return NewHandle(duplicate, name, mode);
}

FileHandle* CFile::Adopt(int descriptor, const char* name, const char* mode) {
  FILE* duplicate = StreamOnDuplicate(descriptor, mode);
  if (duplicate == nullptr) {
    Fatal(kOpening, name);
  }
  return NewHandle(duplicate, name, mode);
}

void CFile::Close(FileHandle* handle) {
  if (handle->reading && RegularFileSize(handle->stream) >= 0) {
    SettleReadOffset(handle->stream);
  }
  if (std::fclose(handle->stream) == EOF) {
    Fatal(kClosing, handle->path);
  }
  std::free(handle->buffer);
  std::free(handle->path);
  delete handle;
}

void CFile::Seek(FileHandle* handle, int32_t offset, int origin) {
  if (std::fseek(handle->stream, offset, origin) != 0) {
    FatalClose(kSeeking, handle);
  }
}

void CFile::Skip(FileHandle* handle, int32_t size) {
  if (size == 0) {
    return;
  }
  if (RegularFileSize(handle->stream) >= 0) {
    Seek(handle, size, SEEK_CUR);
    return;
  }
  uint8_t skipped[4096];
  for (int32_t left = size; left > 0;) {
    int32_t part = std::min<int32_t>(left, sizeof skipped);
    Read(handle, skipped, part);
    left -= part;
  }
}

int32_t CFile::Tell(FileHandle* handle) {
  int64_t position = StreamPosition(handle->stream);
  // A position that the 32-bit result cannot hold would be a wrong answer, not a smaller one.
  if (position < 0 || position > INT32_MAX) {
    FatalClose(kTelling, handle);
  }
  return static_cast<int32_t>(position);
}

size_t CFile::Read(FileHandle* handle, void* destination, size_t size) {
  size_t count = ReadUnlocked(destination, size, handle->stream);
  if (count != size) {
    FatalClose(kReading, handle);
  }
  return count;
}

void CFile::ReadBlocks(FileHandle* handle, void* const* blocks, size_t size, int count) {
  int64_t position = RegularFileSize(handle->stream) >= 0 ? StreamPosition(handle->stream) : -1;
  int64_t total = static_cast<int64_t>(size) * count;
  // The stream is set after the blocks with fseek, whose offset is a long.
  int64_t got = position < 0 || total > LONG_MAX - position
                    ? -1
                    : ReadBlocksAt(handle->stream, position, blocks, size, count);
  if (got < 0) {
    for (int i = 0; i < count; ++i) {
      Read(handle, blocks[i], size);
    }
    return;
  }
  if (got != total) {
    FatalClose(kReading, handle);
  }
  // The stream goes on after the blocks.
  if (std::fseek(handle->stream, static_cast<long>(position + total), SEEK_SET) != 0) {
    FatalClose(kSeeking, handle);
  }
}

size_t CFile::Write(FileHandle* handle, const void* source, size_t size) {
  size_t count = WriteUnlocked(source, size, handle->stream);
  if (count != size) {
    FatalClose(kWriting, handle);
  }
  return count;
}

int64_t CFile::Remaining(FileHandle* handle) {
  int64_t position = StreamPosition(handle->stream);
  int64_t size = position < 0 ? -1 : RegularFileSize(handle->stream);
  if (size < 0) {
    return -1;
  }
  return std::max<int64_t>(0, size - position);
}

void CFile::SendFailuresTo(FILE* stream) {
  failures = stream;
}

FILE* CFile::FailureStream() const {
  return failures != nullptr ? failures : stdout;
}

void CFile::Fatal(const char* message, const char* path) {
  std::fprintf(FailureStream(), "%s : %s\n", path, message);
  std::exit(1);
}

void CFile::FatalClose(const char* message, FileHandle* handle) {
  std::fprintf(FailureStream(), "%s : %s\n", handle->path, message);
  // The close of a write that failed flushes what it could not write, and fails again for the
  // same reason (the Windows runtime says so): that is no second failure to report.
  if (std::strcmp(message, kWriting) == 0) {
    std::fclose(handle->stream);
    std::exit(1);
  }
  Close(handle);
  std::exit(1);
}

uint8_t CFile::ReadUInt8(FileHandle* handle) {
  return ReadValue<uint8_t>(handle);
}
int8_t CFile::ReadInt8(FileHandle* handle) {
  return ReadValue<int8_t>(handle);
}
uint16_t CFile::ReadUInt16(FileHandle* handle) {
  return ReadValue<uint16_t>(handle);
}
int16_t CFile::ReadInt16(FileHandle* handle) {
  return ReadValue<int16_t>(handle);
}
uint32_t CFile::ReadUInt32(FileHandle* handle) {
  return ReadValue<uint32_t>(handle);
}
int32_t CFile::ReadInt32(FileHandle* handle) {
  return ReadValue<int32_t>(handle);
}
uint64_t CFile::ReadUInt64(FileHandle* handle) {
  return ReadValue<uint64_t>(handle);
}
int64_t CFile::ReadInt64(FileHandle* handle) {
  return ReadValue<int64_t>(handle);
}
float CFile::ReadFloat(FileHandle* handle) {
  return ReadValue<float>(handle);
}
double CFile::ReadDouble(FileHandle* handle) {
  return ReadValue<double>(handle);
}

void CFile::WriteUInt8(FileHandle* handle, uint8_t value) {
  WriteValue(handle, value);
}
void CFile::WriteInt8(FileHandle* handle, int8_t value) {
  WriteValue(handle, value);
}
void CFile::WriteUInt16(FileHandle* handle, uint16_t value) {
  WriteValue(handle, value);
}
void CFile::WriteInt16(FileHandle* handle, int16_t value) {
  WriteValue(handle, value);
}
void CFile::WriteUInt32(FileHandle* handle, uint32_t value) {
  WriteValue(handle, value);
}
void CFile::WriteInt32(FileHandle* handle, int32_t value) {
  WriteValue(handle, value);
}
void CFile::WriteUInt64(FileHandle* handle, uint64_t value) {
  WriteValue(handle, value);
}
void CFile::WriteInt64(FileHandle* handle, int64_t value) {
  WriteValue(handle, value);
}
void CFile::WriteFloat(FileHandle* handle, float value) {
  WriteValue(handle, value);
}
void CFile::WriteDouble(FileHandle* handle, double value) {
  WriteValue(handle, value);
}
