// Every failure of the file layer as a user meets it: a child process prints one line (two when
// the close of a failed file fails too) and exits with status 1; the file is closed first where
// the layer says so.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <climits>
#include <filesystem>
#include <string>

#include "support/Child.h"
#include "support/Files.h"
#include "tesk/io/CFile.h"

namespace {

void ExpectExitOne(const ChildResult& result, const std::string& output) {
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, output);
}

// Opens `path` and watches its descriptor, so the child's output ends in "closed" or "open".
FileHandle* OpenWatched(const std::string& path, const char* mode) {
  FileHandle* handle = CFile.Open(path.c_str(), mode);
  ReportAtExitWhetherClosed(fileno(handle->stream));
  return handle;
}

#if !defined(_WIN32)
// A path that opens the reading end of a fresh pipe: a stream that cannot seek or tell.
std::string PipePath() {
  int fds[2];
  if (pipe(fds) != 0) {
    std::abort();
  }
  return "/dev/fd/" + std::to_string(fds[0]);
}
#endif

class CFileFatal : public ::testing::Test {
 protected:
  ScratchDir scratch_;
};

TEST_F(CFileFatal, OpeningAMissingFile) {
  ChildResult result = RunInChild([&] {
    std::filesystem::current_path(scratch_.Path());
    CFile.Open("light.tga", "rb");
  });
  ExpectExitOne(result, "light.tga : Error while opening file\n");
}

TEST_F(CFileFatal, AReadPastTheEndClosesTheFile) {
  std::string path = scratch_.File("short.bin");
  WriteFileBytes(path, {1, 2, 3});
  struct Case {
    const char* what;
    void (*read)(FileHandle*);
  };
  const Case cases[] = {
      {"Read of 4",
       [](FileHandle* h) {
         uint8_t buffer[4];
         CFile.Read(h, buffer, 4);
       }},
      {"ReadUInt32", [](FileHandle* h) { CFile.ReadUInt32(h); }},
      {"ReadUInt16 after two",
       [](FileHandle* h) {
         CFile.ReadUInt16(h);
         CFile.ReadUInt16(h);
       }},
      {"ReadDouble", [](FileHandle* h) { CFile.ReadDouble(h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectExitOne(RunInChild([&] { c.read(OpenWatched(path, "rb")); }),
                  path + " : Error while reading file\nclosed\n");
  }
}

// Limits on a file's size, a device that is always full, descriptors pulled from under a stream
// and pipes named by path belong to Unix systems.
#if !defined(_WIN32)
TEST_F(CFileFatal, AFailedWriteClosesTheFileAndKeepsWhatWasWritten) {
  std::string path = scratch_.File("limited.bin");
  ChildResult result = RunInChild([&] {
    LimitFileSize(4);
    FileHandle* h = OpenWatched(path, "wb");
    setvbuf(h->stream, nullptr, _IONBF, 0);
    CFile.WriteUInt32(h, 0x44332211);
    CFile.WriteUInt16(h, 0x6655);
  });
  ExpectExitOne(result, path + " : Error while writing file\nclosed\n");
  EXPECT_EQ(ReadFileBytes(path), (Bytes{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(CFileFatal, AFailedCloseReleasesNothingElse) {
  ChildResult result = RunInChild([] {
    FileHandle* h = CFile.Open("/dev/full", "wb");
    CFile.WriteUInt8(h, 1);  // buffered: the device refuses it only when the close flushes
    CFile.Close(h);
  });
  ExpectExitOne(result, "/dev/full : Error while closing file\n");
}

TEST_F(CFileFatal, AFailedReadWhoseCloseFailsTooGivesTwoLines) {
  std::string path = scratch_.File("data.bin");
  WriteFileBytes(path, {1, 2, 3, 4});
  ChildResult result = RunInChild([&] {
    FileHandle* h = CFile.Open(path.c_str(), "rb");
    close(fileno(h->stream));  // pulled from under the stream: both the read and the close fail
    CFile.ReadUInt8(h);
  });
  ExpectExitOne(result,
                path + " : Error while reading file\n" + path + " : Error while closing file\n");
}

TEST_F(CFileFatal, SeekingAStreamThatCannotSeek) {
  ChildResult result = RunInChild([] {
    std::string path = PipePath();
    CFile.Seek(OpenWatched(path, "rb"), 18, SEEK_SET);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find(" : Error while seeking file\nclosed\n"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.rfind("/dev/fd/", 0), 0u) << result.output;
}

// A pipe that holds `bytes` and then ends, opened by path for reading.
FileHandle* OpenPipeHolding(const Bytes& bytes) {
  int fds[2];
  if (pipe(fds) != 0 || write(fds[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
    std::abort();
  }
  close(fds[1]);
  return OpenWatched("/dev/fd/" + std::to_string(fds[0]), "rb");
}

TEST_F(CFileFatal, SkippingPastTheEndOfAStreamIsAReadFailure) {
  for (int32_t size : {11, 5000}) {
    SCOPED_TRACE(size);
    ChildResult result = RunInChild([&] {
      FileHandle* h = OpenPipeHolding(Bytes(10, 1));
      std::printf("%s\n", h->path);
      CFile.Skip(h, size);
    });
    EXPECT_EQ(result.status, 1);
    std::string path = result.output.substr(0, result.output.find('\n'));
    EXPECT_EQ(result.output, path + "\n" + path + " : Error while reading file\nclosed\n");
  }
}

// Blocks that reach past the end of a regular file fail as a Read past the end does.
TEST_F(CFileFatal, ReadBlocksPastTheEndOfAFileIsAReadFailure) {
  std::string path = scratch_.File("short.bin");
  WriteFileBytes(path, Bytes(5000, 3));
  ChildResult result = RunInChild([&] {
    FileHandle* h = OpenWatched(path, "rb");
    uint8_t area[3][2000];
    void* blocks[] = {area[2], area[1], area[0]};
    CFile.ReadBlocks(h, blocks, 2000, 3);
  });
  ExpectExitOne(result, path + " : Error while reading file\nclosed\n");
}

TEST_F(CFileFatal, AdoptingAStreamWithoutADescriptor) {
  std::string path = scratch_.File("data.bin");
  WriteFileBytes(path, {1});
  ChildResult result = RunInChild([&] {
    FILE* stream = std::fopen(path.c_str(), "rb");
    close(fileno(stream));
    CFile.Adopt(stream, "standard input", "rb");
  });
  ExpectExitOne(result, "standard input : Error while opening file\n");
}

TEST_F(CFileFatal, TellingAStreamThatCannotTell) {
  ChildResult result = RunInChild([] { CFile.Tell(OpenWatched(PipePath(), "rb")); });
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find(" : Error while telling file\nclosed\n"), std::string::npos)
      << result.output;
}
#endif

TEST_F(CFileFatal, APositionBeyondThirtyTwoBitsIsATellingFailure) {
  std::string path = scratch_.File("small.bin");
  WriteFileBytes(path, {1, 2, 3});
  ChildResult result = RunInChild([&] {
    FileHandle* h = OpenWatched(path, "rb");
    CFile.Seek(h, INT32_MAX, SEEK_SET);
    std::printf("%d\n", CFile.Tell(h));  // the largest position that fits is still told
    CFile.Seek(h, 1, SEEK_CUR);
    CFile.Tell(h);
  });
  ExpectExitOne(result, "2147483647\n" + path + " : Error while telling file\nclosed\n");
}

}  // namespace
