// The one CTGA and the fatal path that the reader and the writer share.
#include <cstdio>
#include <cstdlib>

#include "CTGA.h"

class CTGA CTGA;

void CTGA::Fatal(const char* message, FileHandle* handle) {
  std::fprintf(CFile.FailureStream(), "TGA %s : %s\n", handle->path, message);
  CFile.Close(handle);
  std::exit(1);
}

void CTGA::Fatal(const char* message, const char* path) {
  std::fprintf(CFile.FailureStream(), "TGA %s : %s\n", path, message);
  std::exit(1);
}
