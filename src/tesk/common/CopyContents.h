// Copying the contents of one open file onto another, through the system's own read and write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Copies what `read` gives, a megabyte at a time, until it gives 0, into `write`, which may take
// part of what it is given. Each returns the bytes it read or wrote, 0 or less on a failure (and
// `read` 0 at the end). `copied` gets the bytes copied; false on a failure.
template <typename Read, typename Write>
bool CopyContents(Read read, Write write, int64_t& copied) {
  std::vector<char> buffer(1 << 20);
  copied = 0;
  for (;;) {
    int64_t got = read(buffer.data(), buffer.size());
    if (got <= 0) {
      return got == 0;
    }
    for (int64_t done = 0; done < got;) {
      int64_t written = write(buffer.data() + done, static_cast<size_t>(got - done));
      if (written <= 0) {
        return false;
      }
      done += written;
    }
    copied += got;
  }
}
