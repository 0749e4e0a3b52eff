// Reads that the system cuts short, as a signal, a network or a FUSE file system may: the vectored
// read of the file layer is linked here to one that returns at most a few bytes a call, and every
// block must still come out whole and in its place.
#include <gtest/gtest.h>
#include <sys/uio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/TgaBytes.h"
#include "tesk/io/CFile.h"
#include "tesk/io/CTGA.h"

extern "C" ssize_t __real_readv(int descriptor, const struct iovec* pieces, int count);

// At most 7 bytes a call, from the first piece only.
extern "C" ssize_t __wrap_readv(int descriptor, const struct iovec* pieces, int count) {
  if (count < 1) {
    return __real_readv(descriptor, pieces, count);
  }
  struct iovec first = pieces[0];
  first.iov_len = std::min<size_t>(first.iov_len, 7);
  return __real_readv(descriptor, &first, 1);
}

namespace {

TEST(CFileShortReads, EveryBlockComesOutWholeAndTheStreamGoesOnAfterThem) {
  ScratchDir scratch;
  std::string path = scratch.File("blocks.bin");
  Bytes bytes(5 + 10 * 13 + 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  WriteFileBytes(path, bytes);
  FileHandle* handle = CFile.Open(path.c_str(), "rb");
  uint8_t head[5];
  CFile.Read(handle, head, sizeof head);
  std::vector<Bytes> blocks(10, Bytes(13));
  std::vector<void*> places;
  for (Bytes& block : blocks) {
    places.push_back(block.data());
  }
  CFile.ReadBlocks(handle, places.data(), 13, 10);
  for (size_t b = 0; b < blocks.size(); ++b) {
    EXPECT_TRUE(blocks[b] == Bytes(bytes.begin() + 5 + b * 13, bytes.begin() + 5 + (b + 1) * 13))
        << "block " << b;
  }
  EXPECT_EQ(CFile.ReadUInt8(handle), bytes[5 + 130]);
  CFile.Close(handle);
}

TEST(CFileShortReads, ARawImageStoredBottomToTopKeepsItsRows) {
  ScratchDir scratch;
  std::string path = scratch.File("rows.tga");
  const int width = 5, height = 4;
  std::vector<CColor> image;
  for (int i = 0; i < width * height; ++i) {
    image.push_back(CColor(i, 2 * i, 3 * i, 255 - i));
  }
  CTGA.Save(path.c_str(), width, height, image.data(), false);  // rows bottom to top, raw
  int w = 0, h = 0;
  CColor* loaded = CTGA.Load(path.c_str(), w, h);
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), loaded));
  delete[] loaded;
}

}  // namespace
