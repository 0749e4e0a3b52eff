// The file layer's reads, writes and positions on real files.
#include "tesk/io/CFile.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <cfloat>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/Files.h"

namespace {

class CFileTest : public ::testing::Test {
 protected:
  // The bytes that `write` puts into a fresh file.
  Bytes Written(const std::function<void(FileHandle*)>& write) {
    std::string path = scratch_.File("written.bin");
    FileHandle* handle = CFile.Open(path.c_str(), "wb");
    write(handle);
    CFile.Close(handle);
    return ReadFileBytes(path);
  }
  // Opens a file holding `bytes` for reading.
  FileHandle* Holding(const Bytes& bytes) {
    std::string path = scratch_.File("read.bin");
    WriteFileBytes(path, bytes);
    return CFile.Open(path.c_str(), "rb");
  }

  ScratchDir scratch_;
};

TEST_F(CFileTest, TypedWritesStoreTheValuesLittleEndian) {
  struct Case {
    const char* what;
    std::function<void(FileHandle*)> write;
    Bytes bytes;
  };
  const Case cases[] = {
      {"UInt8 255", [](FileHandle* h) { CFile.WriteUInt8(h, 255); }, {0xFF}},
      {"Int8 -1", [](FileHandle* h) { CFile.WriteInt8(h, -1); }, {0xFF}},
      {"UInt16 0x1234", [](FileHandle* h) { CFile.WriteUInt16(h, 0x1234); }, {0x34, 0x12}},
      {"Int16 -2", [](FileHandle* h) { CFile.WriteInt16(h, -2); }, {0xFE, 0xFF}},
      {"UInt32 258", [](FileHandle* h) { CFile.WriteUInt32(h, 258); }, {0x02, 0x01, 0x00, 0x00}},
      {"Int32 -2", [](FileHandle* h) { CFile.WriteInt32(h, -2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"UInt64",
       [](FileHandle* h) { CFile.WriteUInt64(h, 0x0102030405060708ull); },
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {"Int64 min",
       [](FileHandle* h) { CFile.WriteInt64(h, INT64_MIN); },
       {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"Float 1.0", [](FileHandle* h) { CFile.WriteFloat(h, 1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
      {"Double 1.0",
       [](FileHandle* h) { CFile.WriteDouble(h, 1.0); },
       {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"Write of 3 bytes",
       [](FileHandle* h) {
         const uint8_t run[] = {9, 8, 7};
         EXPECT_EQ(CFile.Write(h, run, 3), 3u);
       },
       {9, 8, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written(c.write), c.bytes) << c.what;
  }
}

TEST_F(CFileTest, TypedReadsTakeTheBytesInOrder) {
  FileHandle* h = Holding({0xFF, 0xFF, 0x34, 0x12, 0xFE, 0xFF, 0x02, 0x01, 0x00, 0x00, 0xFE,
                           0xFF, 0xFF, 0xFF, 8,    7,    6,    5,    4,    3,    2,    1,
                           0,    0,    0,    0,    0,    0,    0,    0x80, 0x00, 0x00, 0x80,
                           0x3F, 0,    0,    0,    0,    0,    0,    0xF0, 0x3F, 0xFF});
  EXPECT_EQ(CFile.ReadUInt8(h), 255);
  EXPECT_EQ(CFile.ReadInt8(h), -1);
  EXPECT_EQ(CFile.ReadUInt16(h), 0x1234);
  EXPECT_EQ(CFile.ReadInt16(h), -2);
  EXPECT_EQ(CFile.ReadUInt32(h), 258u);
  EXPECT_EQ(CFile.ReadInt32(h), -2);
  EXPECT_EQ(CFile.ReadUInt64(h), 0x0102030405060708ull);
  EXPECT_EQ(CFile.ReadInt64(h), INT64_MIN);
  EXPECT_EQ(CFile.ReadFloat(h), 1.0f);
  EXPECT_EQ(CFile.ReadDouble(h), 1.0);
  uint8_t last = 0;
  EXPECT_EQ(CFile.Read(h, &last, 0), 0u);  // a read of nothing succeeds and moves nothing
  EXPECT_EQ(CFile.Read(h, &last, 1), 1u);
  EXPECT_EQ(last, 0xFF);
  CFile.Close(h);
}

TEST_F(CFileTest, EveryTypedWriteReadsBackThroughItsRead) {
  std::string path = scratch_.File("round.bin");
  FileHandle* h = CFile.Open(path.c_str(), "wb");
  CFile.WriteUInt8(h, 200);
  CFile.WriteInt8(h, -128);
  CFile.WriteUInt16(h, 65535);
  CFile.WriteInt16(h, -32768);
  CFile.WriteUInt32(h, 4000000000u);
  CFile.WriteInt32(h, INT32_MIN);
  CFile.WriteUInt64(h, UINT64_MAX);
  CFile.WriteInt64(h, -1234567890123ll);
  CFile.WriteFloat(h, -FLT_MIN);
  CFile.WriteDouble(h, DBL_MAX);
  CFile.Close(h);
  EXPECT_EQ(ReadFileBytes(path).size(), 42u);

  h = CFile.Open(path.c_str(), "rb");
  EXPECT_EQ(CFile.ReadUInt8(h), 200);
  EXPECT_EQ(CFile.ReadInt8(h), -128);
  EXPECT_EQ(CFile.ReadUInt16(h), 65535);
  EXPECT_EQ(CFile.ReadInt16(h), -32768);
  EXPECT_EQ(CFile.ReadUInt32(h), 4000000000u);
  EXPECT_EQ(CFile.ReadInt32(h), INT32_MIN);
  EXPECT_EQ(CFile.ReadUInt64(h), UINT64_MAX);
  EXPECT_EQ(CFile.ReadInt64(h), -1234567890123ll);
  EXPECT_EQ(CFile.ReadFloat(h), -FLT_MIN);
  EXPECT_EQ(CFile.ReadDouble(h), DBL_MAX);
  CFile.Close(h);
}

TEST_F(CFileTest, SeekAndTellMoveThroughTheFile) {
  FileHandle* h = Holding(Bytes(40, 0x5A));
  EXPECT_EQ(CFile.Tell(h), 0);
  CFile.Seek(h, 18, SEEK_SET);
  EXPECT_EQ(CFile.Tell(h), 18);
  CFile.Seek(h, 5, SEEK_CUR);
  EXPECT_EQ(CFile.Tell(h), 23);
  CFile.Seek(h, -4, SEEK_END);
  EXPECT_EQ(CFile.Tell(h), 36);
  CFile.Seek(h, 0, SEEK_CUR);
  EXPECT_EQ(CFile.ReadUInt32(h), 0x5A5A5A5Au);
  CFile.Close(h);
}

TEST_F(CFileTest, RemainingCountsToTheEndOfARegularFileOnly) {
  FileHandle* h = Holding(Bytes(40, 1));
  EXPECT_EQ(CFile.Remaining(h), 40);
  CFile.ReadUInt32(h);
  EXPECT_EQ(CFile.Remaining(h), 36);
  CFile.Seek(h, 100, SEEK_SET);  // past the end: nothing remains, and nothing negative
  EXPECT_EQ(CFile.Remaining(h), 0);
  CFile.Close(h);
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // a pipe named by path is POSIX's, not node's
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string pipePath = "/dev/fd/" + std::to_string(fds[0]);
  FileHandle* stream = CFile.Open(pipePath.c_str(), "rb");
  EXPECT_EQ(CFile.Remaining(stream), -1);
  CFile.Close(stream);
  close(fds[0]);
  close(fds[1]);
#endif
#if defined(_WIN32)
  const char* nullDevice = "\\\\.\\NUL";  // a bare NUL is refused as a device's name
#else
  const char* nullDevice = "/dev/null";
#endif
  // A device tells position 0 and has no size to count from: unknown, not empty.
  FileHandle* device = CFile.Open(nullDevice, "rb");
  EXPECT_EQ(CFile.Remaining(device), -1);
  CFile.Close(device);
}

#if !defined(__EMSCRIPTEN__)  // its file system fails a seek from the end of a file past 4 GiB
// Positions past 31 bits and sizes past 32, which long does not hold on Windows: a 5 GiB file,
// sparse so that it takes no room, read from 1.5 GiB before its end.
TEST_F(CFileTest, RemainingCountsInAFilePastFourGiB) {
  std::string path = scratch_.File("large.bin");
  WriteFileBytes(path, {});
  std::filesystem::resize_file(path, uint64_t{5} << 30);
  FileHandle* h = CFile.Open(path.c_str(), "rb");
  CFile.Seek(h, -(int32_t{3} << 29), SEEK_END);
  EXPECT_EQ(CFile.Remaining(h), int64_t{3} << 29);
  CFile.Close(h);
}
#endif

// On a regular file a skip is a seek, which may pass the end as a seek may; on a pipe it reads
// what it skips, in pieces when there is much of it.
TEST_F(CFileTest, SkipSeeksAFileAndReadsAStream) {
  Bytes bytes;
  for (int i = 0; i < 10000; ++i) {
    bytes.push_back(static_cast<uint8_t>(i * 7));
  }
  FileHandle* h = Holding(bytes);
  CFile.Skip(h, 0);
  EXPECT_EQ(CFile.Tell(h), 0);
  CFile.Skip(h, 9000);
  EXPECT_EQ(CFile.ReadUInt8(h), bytes[9000]);
  CFile.Skip(h, 5000);  // a read would have failed: the file ends at 10000
  EXPECT_EQ(CFile.Tell(h), 14001);
  CFile.Close(h);
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // a pipe named by path is POSIX's, not node's
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fds[1]);
  std::string pipePath = "/dev/fd/" + std::to_string(fds[0]);
  FileHandle* stream = CFile.Open(pipePath.c_str(), "rb");
  CFile.Skip(stream, 0);
  EXPECT_EQ(CFile.ReadUInt8(stream), bytes[0]);
  CFile.Skip(stream, 9000);
  EXPECT_EQ(CFile.ReadUInt8(stream), bytes[9001]);
  CFile.Skip(stream, 996);
  EXPECT_EQ(CFile.ReadUInt16(stream), bytes[9998] | bytes[9999] << 8);
  CFile.Close(stream);
  close(fds[0]);
#endif
}

// Blocks are filled in turn wherever they lie, and the stream goes on right after them: on a
// regular file, read past the stream's buffer after a read that filled it, and through a pipe.
TEST_F(CFileTest, ReadBlocksFillsEachBlockInTurnAndTheStreamGoesOn) {
  Bytes bytes;
  for (int i = 0; i < 300000; ++i) {
    bytes.push_back(static_cast<uint8_t>(i * 7 + (i >> 8)));
  }
  // `count` blocks of `size` bytes, the first of the file into the last block, as an image's rows
  // go; then the next `after` bytes through Read, past the end of what the stream had buffered.
  auto expectBlocks = [&](FileHandle* h, size_t first, int count, size_t size, size_t after) {
    Bytes area(count * size);
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i) {
      blocks.push_back(area.data() + (count - 1 - i) * size);
    }
    CFile.ReadBlocks(h, blocks.data(), size, count);
    for (int i = 0; i < count; ++i) {
      const uint8_t* block = static_cast<const uint8_t*>(blocks[i]);
      ASSERT_TRUE(Bytes(block, block + size) ==
                  Bytes(bytes.begin() + first + i * size, bytes.begin() + first + (i + 1) * size))
          << "block " << i;
    }
    Bytes next(after);
    CFile.Read(h, next.data(), after);
    size_t end = first + count * size;
    EXPECT_TRUE(next == Bytes(bytes.begin() + end, bytes.begin() + end + after));
  };
  FileHandle* h = Holding(bytes);
  EXPECT_EQ(CFile.ReadUInt8(h), bytes[0]);  // the stream's buffer now holds what follows
  expectBlocks(h, 1, 100, 2500, 2);         // beyond the buffer
  EXPECT_EQ(CFile.Tell(h), 1 + 250000 + 2);
  CFile.Seek(h, 5, SEEK_SET);
  expectBlocks(h, 5, 10, 100, 100000);  // within the buffer, then the file read on past it
  CFile.Close(h);
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // a pipe named by path is POSIX's, not node's
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Exactly what the reader takes: more would find the pipe closed.
  const size_t kTaken = 100 * 2500 + 2;
  std::thread writer([&] {
    for (size_t at = 0; at < kTaken;) {
      ssize_t written = write(fds[1], bytes.data() + at, std::min<size_t>(4096, kTaken - at));
      if (written <= 0) {
        break;
      }
      at += written;
    }
    close(fds[1]);
  });
  std::string pipePath = "/dev/fd/" + std::to_string(fds[0]);
  FileHandle* stream = CFile.Open(pipePath.c_str(), "rb");
  expectBlocks(stream, 0, 100, 2500, 2);
  CFile.Close(stream);
  close(fds[0]);
  writer.join();
#endif
}

// An adopted stream is read or written through a handle of its own, in order with what the
// stream itself wrote before, and stays open when the handle is closed.
TEST_F(CFileTest, AdoptLeavesTheStreamOpen) {
#if defined(__EMSCRIPTEN__)
  GTEST_SKIP() << "Emscripten's dup gives a descriptor of its own position, not a shared one";
#endif
  std::string path = scratch_.File("adopted.bin");
  FILE* stream = std::fopen(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  std::fputs("ab", stream);  // still in the stream's buffer
  FileHandle* h = CFile.Adopt(stream, "standard output", "wb");
  EXPECT_STREQ(h->path, "standard output");
  CFile.WriteUInt16(h, 'c' | 'd' << 8);
  CFile.Close(h);
  EXPECT_GE(std::fputs("ef", stream), 0);
  EXPECT_EQ(std::fclose(stream), 0);
  EXPECT_EQ(ReadFileBytes(path), (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));

  stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  h = CFile.Adopt(stream, "standard input", "rb");
  EXPECT_EQ(CFile.ReadUInt32(h), 0x64636261u);
  CFile.Close(h);
  EXPECT_EQ(std::fclose(stream), 0);
}

TEST_F(CFileTest, OpenKeepsACopyOfThePath) {
  std::string path = scratch_.File("named.bin");
  WriteFileBytes(path, {1});
  char given[256];
  std::snprintf(given, sizeof given, "%s", path.c_str());
  FileHandle* h = CFile.Open(given, "rb");
  given[0] = 'X';
  EXPECT_STREQ(h->path, path.c_str());
  EXPECT_NE(h->path, given);
  CFile.Close(h);
}

}  // namespace
