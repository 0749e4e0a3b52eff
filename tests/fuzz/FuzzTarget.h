#pragma once

#include <cstddef>
#include <cstdint>

#include "MemoryFile.h"

// One input of a fuzz target: its bytes, and a file that holds exactly them.
class FuzzInput {
 public:
  // An input read from the file at `path`.
  FuzzInput(const uint8_t* data, size_t size, const char* path)
      : data(data), size(size), path_(path), file_(nullptr) {}
  // An input in memory, put into `file` only if the target asks for a file.
  FuzzInput(const uint8_t* data, size_t size, MemoryFile& file)
      : data(data), size(size), path_(nullptr), file_(&file) {}

  const uint8_t* data;
  size_t size;

  // The name of a file that holds the bytes.
  const char* Path() const {
    if (path_ == nullptr) {
      file_->Replace(data, size);
      path_ = file_->Path();
    }
    return path_;
  }

 private:
  mutable const char* path_;
  MemoryFile* file_;
};

// Each target defines it: runs the code under test on one input and checks what it must hold,
// ending the process through FuzzCheck when something does not.
void FuzzOne(const FuzzInput& input);

// Reports a broken property on standard error and aborts, which AFL++ records as a crash.
void FuzzCheck(bool holds, const char* property);

// The lowest file descriptor not in use: unchanged across an input unless it left a file open.
int LowestFreeDescriptor();
