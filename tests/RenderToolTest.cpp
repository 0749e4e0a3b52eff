// The tesk-render command as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effect/Lighting.h"
#include "support/Child.h"
#include "support/Files.h"
#include "tesk/io/CTGA.h"
#if defined(__linux__)
#include "support/SmallDisk.h"
#endif
#if !defined(_WIN32)
#include "support/Terminal.h"
#endif
#include "support/ToolConventions.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data";

TEST(RenderTool, SavesEachChosenFrameAsTheDemoRendersIt) {
  ScratchDir out;
  ChildResult result = RunProgram({TESK_RENDER, "--out", out.Path(), "7", "2-3"}, {}, kData);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, out.File("frame-000007.tga\n") + out.File("frame-000002.tga\n") +
                               out.File("frame-000003.tga\n"));

  CColor* background = LoadEffectImage((kData + "/background.tga").c_str());
  CColor* light = LoadEffectImage((kData + "/light.tga").c_str());
  CColor* bump = LoadEffectImage((kData + "/bump.tga").c_str());
  std::vector<CColor> expected(kEffectWidth * kEffectHeight);
  for (int n : {2, 3, 7}) {
    SCOPED_TRACE(n);
    RenderLightingInto(expected.data(), kEffectWidth, AngleOfFrame(n), background, light, bump);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.tga", n);
    int w = 0, h = 0;
    CColor* saved = CTGA.Load(out.File(name).c_str(), w, h);
    ASSERT_EQ(w, kEffectWidth);
    ASSERT_EQ(h, kEffectHeight);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saved));
    delete[] saved;
  }
  delete[] background;
  delete[] light;
  delete[] bump;
}

TEST(RenderTool, ARangeOfOneFrameIsThatFrame) {
  ScratchDir range, single;
  ChildResult ranged = RunProgram({TESK_RENDER, "--out", range.Path(), "4-4"}, {}, kData);
  ASSERT_EQ(ranged.status, 0) << ranged.output;
  EXPECT_EQ(ranged.output, range.File("frame-000004.tga\n"));
  ASSERT_EQ(RunProgram({TESK_RENDER, "--out", single.Path(), "4"}, {}, kData).status, 0);
  auto files = [](const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  };
  EXPECT_EQ(files(range.Path()), std::vector<std::string>{"frame-000004.tga"});
  EXPECT_TRUE(ReadFileBytes(range.File("frame-000004.tga")) ==
              ReadFileBytes(single.File("frame-000004.tga")));
}

// Frame numbers span int64_t on every platform, where long may have 32 bits: numbers past 32 bits
// are read as they are written, and a range that ends at the last number ends there.
TEST(RenderTool, FramesPast32BitsAndUpToTheLastNumberRenderAndEnd) {
  struct Case {
    std::string frames;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"4294967297", {"frame-4294967297.tga"}},
      {"2147483647-2147483648", {"frame-2147483647.tga", "frame-2147483648.tga"}},
      {"9223372036854775807", {"frame-9223372036854775807.tga"}},
      {"9223372036854775806-9223372036854775807",
       {"frame-9223372036854775806.tga", "frame-9223372036854775807.tga"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    ScratchDir out;
    ChildResult result = RunProgram({TESK_RENDER, "--out", out.Path(), c.frames}, {}, kData);
    ASSERT_EQ(result.status, 0) << result.output;
    std::string printed;
    for (const std::string& file : c.files) {
      printed += out.File(file) + "\n";
    }
    EXPECT_EQ(result.output, printed);
    EXPECT_EQ(DirectoryEntries(out.Path()), c.files);
  }
}

TEST(RenderTool, TheLastFrameIsTheDemosPictureOfIt) {
  ScratchDir out;
  ChildResult result =
      RunProgram({TESK_RENDER, "--out", out.Path(), "9223372036854775807"}, {}, kData);
  ASSERT_EQ(result.status, 0) << result.output;
  CColor* background = LoadEffectImage((kData + "/background.tga").c_str());
  CColor* light = LoadEffectImage((kData + "/light.tga").c_str());
  CColor* bump = LoadEffectImage((kData + "/bump.tga").c_str());
  std::vector<CColor> expected(kEffectWidth * kEffectHeight);
  RenderLightingInto(expected.data(), kEffectWidth, AngleOfFrame(INT64_MAX), background, light,
                     bump);
  int w = 0, h = 0;
  CColor* saved = CTGA.Load(out.File("frame-9223372036854775807.tga").c_str(), w, h);
  ASSERT_EQ(w * h, kEffectWidth * kEffectHeight);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saved));
  delete[] saved;
  delete[] background;
  delete[] light;
  delete[] bump;
}

TEST(RenderTool, FramesAfterTheEndOfTheOptions) {
  ScratchDir out;
  ChildResult result =
      RunProgram({TESK_RENDER, "--out", out.Path(), "--rle", "--", "1"}, {}, kData);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, out.File("frame-000001.tga\n"));
  EXPECT_EQ(ReadFileBytes(out.File("frame-000001.tga"))[2], 10);
}

TEST(RenderTool, RleAndTheWorkingDirectoryByDefault) {
  ScratchDir scratch;
  for (const char* name : {"background.tga", "light.tga", "bump.tga"}) {
    WriteFileBytes(scratch.File(name), ReadFileBytes(kData + "/" + name));
  }
  ChildResult result = RunProgram({TESK_RENDER, "--rle", "0"}, {}, scratch.Path());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, std::string(".") + kPathSeparator + "frame-000000.tga\n");
  EXPECT_EQ(ReadFileBytes(scratch.File("frame-000000.tga"))[2], 10);
}

TEST(RenderTool, OutMakesTheDirectoryWithItsMissingParents) {
  ScratchDir scratch;
  std::string dir = scratch.File("frames/still");
  ChildResult result = RunProgram({TESK_RENDER, "0", "--out", dir}, {}, kData);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, dir + kPathSeparator + "frame-000000.tga\n");
  EXPECT_EQ(ReadFileBytes(dir + kPathSeparator + "frame-000000.tga").size(),
            18u + kEffectWidth * kEffectHeight * 4);
}

TEST(RenderTool, OutIntoAFolderNamedInAnyScript) {
  ScratchDir scratch;
  // Greek, Japanese, and an emoji (outside the Basic Multilingual Plane).
  for (const char* name : {"\xCE\x96\xCF\x89\xCE\xAE", "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE",
                           "\xF0\x9F\x98\x80 frames"}) {
    SCOPED_TRACE(name);
    std::string dir = scratch.File(name);
    ChildResult result = RunProgram({TESK_RENDER, "--out", dir, "5"}, {}, kData);
    ASSERT_EQ(result.status, 0) << result.output;
    std::string frame = dir + kPathSeparator + "frame-000005.tga";
    EXPECT_EQ(result.output, frame + "\n");
    EXPECT_EQ(DirectoryEntries(dir), std::vector<std::string>{"frame-000005.tga"});
    EXPECT_EQ(ReadFileBytes(frame).size(), 18u + kEffectWidth * kEffectHeight * 4);
  }
}

// A folder and a frame's name are joined by the system's separator, and by none when the folder
// already ends in one.
TEST(RenderTool, PathsAreJoinedWithoutDoublingTheSeparator) {
  ScratchDir scratch;
  for (const char* name : {"background.tga", "light.tga", "bump.tga"}) {
    WriteFileBytes(scratch.File(name), ReadFileBytes(kData + "/" + name));
  }
  struct Case {
    std::string dir;
    std::string printed;
  };
#if defined(_WIN32)
  const Case cases[] = {
      {"rr", "rr\\frame-000000.tga"},
      {"rr/", "rr/frame-000000.tga"},
      {"rr\\", "rr\\frame-000000.tga"},
      {"rr/sub", "rr/sub\\frame-000000.tga"},
      {"rr\\sub\\", "rr\\sub\\frame-000000.tga"},
  };
#else
  const Case cases[] = {
      {"rr", "rr/frame-000000.tga"},
      {"rr/", "rr/frame-000000.tga"},
      {"rr/sub//", "rr/sub//frame-000000.tga"},
      {"rr\\", "rr\\/frame-000000.tga"},  // a backslash is part of a name here
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    ChildResult result = RunProgram({TESK_RENDER, "--out", c.dir, "0"}, {}, scratch.Path());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, c.printed + "\n");
    EXPECT_EQ(ReadFileBytes(scratch.File(c.printed)).size(),
              18u + kEffectWidth * kEffectHeight * 4);
  }
}

TEST(RenderTool, ErrorsAreTheToolkitsLines) {
  ScratchDir empty;
  ChildResult missing =
      RunProgram({TESK_RENDER, "--out", empty.File("out"), "0"}, {}, empty.Path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "background.tga : Error while opening file\n");
  EXPECT_FALSE(std::filesystem::exists(empty.File("out")));  // nothing made before the images load

  WriteFileBytes(empty.File("file"), Bytes(1, 0));
  ChildResult blocked = RunProgram({TESK_RENDER, "--out", empty.File("file/out"), "0"}, {}, kData);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.output, empty.File("file/out") + " : Error while making directory\n");
}

#if !defined(_WIN32)
// The paths are the tool's report of its work: where they cannot be written the render stops at
// the first, rather than fill a disk with frames nobody is told of.
TEST(RenderTool, ALostPathStopsTheRender) {
  ScratchDir out;
  ExpectLostOutputReported({TESK_RENDER, "--out", out.Path(), "0-2"}, "tesk-render", kData);
  EXPECT_TRUE(std::filesystem::exists(out.File("frame-000000.tga")));
  EXPECT_FALSE(std::filesystem::exists(out.File("frame-000001.tga")));
}

// Under every limit on its memory the tool either renders the frame or ends with one line: the
// reader's for the images, its own for the frame.
TEST(RenderTool, OutOfMemoryIsOneLine) {
  if (const char* why = WhyAddressSpaceCannotBeLimited()) {
    GTEST_SKIP() << why;
  }
  ScratchDir out;
  ExpectOutOfMemoryIsOneLine({TESK_RENDER, "--out", out.Path(), "0"}, "tesk-render",
                             out.File("frame-000000.tga\n"), size_t(8) << 20, size_t(128) << 10,
                             kData, out.Path());
}

TEST(RenderTool, AFrameThatCannotBeWrittenLeavesNoHalfOfItAndTheOldFrameAsItWas) {
  ScratchDir out;
  const Bytes old(5000, 0x5A);
  WriteFileBytes(out.File("frame-000001.tga"), old);
  ChildResult result = RunProgramAfter([] { LimitFileSize(1000000); },
                                       {TESK_RENDER, "--out", out.Path(), "1-2"}, kData);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, out.File("frame-000001.tga") + " : Error while writing file\n");
  EXPECT_EQ(DirectoryEntries(out.Path()), std::vector<std::string>{"frame-000001.tga"});
  EXPECT_TRUE(ReadFileBytes(out.File("frame-000001.tga")) == old);
}
#endif

// Expects the refusal of `frames` frames that need `bytes`, the free space being any figure.
void ExpectNotEnoughSpace(const ChildResult& result, const std::string& dir,
                          const std::string& frames, const std::string& bytes) {
  EXPECT_EQ(result.status, 1);
  std::string start = dir + " : Not enough free space: " + frames +
                      (frames == "1" ? " frame needs " : " frames need ") + bytes + " bytes, ";
  std::string end = " are free\n";
  const std::string& output = result.output;
  ASSERT_GT(output.size(), start.size() + end.size()) << output;
  EXPECT_EQ(output.substr(0, start.size()), start);
  EXPECT_EQ(output.substr(output.size() - end.size()), end);
  std::string free = output.substr(start.size(), output.size() - start.size() - end.size());
  EXPECT_EQ(free.find_first_not_of("0123456789"), std::string::npos) << output;
}

TEST(RenderTool, FramesBeyondTheFreeSpaceAreRefusedBeforeAnythingIsWritten) {
  ScratchDir scratch;
  struct Case {
    std::vector<std::string> frames;
    std::string count;
    std::string bytes;  // 1,228,818 a raw frame, 1,231,218 a run-length one at its largest
  };
  const Case cases[] = {
      {{"0-2147483647"}, "2147483648", "2638866561368064"},
      {{"--rle", "0-2147483647"}, "2147483648", "2644020522123264"},
      {{"7", "0-2147483647", "5-9"}, "2147483648", "2638866561368064"},  // each frame once
      {{"2147483647", "0-1000000000", "999999999-2147483646"}, "2147483648", "2638866561368064"},
      {{"4294967297-8589934593"}, "4294967297", "5277733123964946"},
      // Frames times bytes as near INT64_MAX as they come, and past it: no figure overflows.
      {{"0-7505889429397"}, "7505889429398", "9223372036853991564"},
      {{"0-7505889429398"}, "7505889429399", "more than 9223372036854775807"},
      {{"0-9223372036854775807"}, "9223372036854775808", "more than 9223372036854775807"},
      {{"--rle", "0-9223372036854775807"}, "9223372036854775808", "more than 9223372036854775807"},
      {{"9223372036854775807", "1-9223372036854775806", "0"},
       "9223372036854775808",
       "more than 9223372036854775807"},
  };
  for (const std::string& dir : {scratch.File("new/frames"), scratch.Path()}) {
    for (const Case& c : cases) {
      std::vector<std::string> argv = {TESK_RENDER, "--out", dir};
      argv.insert(argv.end(), c.frames.begin(), c.frames.end());
      SCOPED_TRACE(testing::PrintToString(argv));
      ExpectNotEnoughSpace(RunProgram(argv, {}, kData), dir, c.count, c.bytes);
      EXPECT_TRUE(std::filesystem::is_empty(scratch.Path())) << "something was written";
    }
  }
}

// A frame already in DIR is known by its whole number, as its file is named: it counts only what
// the new frame may outgrow it by, and one frame more for the temporary file beside it.
TEST(RenderTool, FramesAlreadyThereAreKnownByTheirWholeNumbers) {
  ScratchDir out;
  const std::vector<std::string> there = {
      "frame-000004294967297.tga",      // not as the frame's file is named
      "frame-2147483647.tga",           // outside the range
      "frame-4294967297.tga",           // the range's first frame: the one that counts
      "frame-9223372036854775808.tga",  // past every frame
  };
  for (const std::string& name : there) {
    WriteFileBytes(out.File(name), Bytes(1000, 0));
  }
  ChildResult result =
      RunProgram({TESK_RENDER, "--out", out.Path(), "4294967297-8589934593"}, {}, kData);
  // 4294967297 frames of 1,228,818 bytes, less the 1,000 there, and one frame more.
  ExpectNotEnoughSpace(result, out.Path(), "4294967297", "5277733125192764");
  EXPECT_EQ(DirectoryEntries(out.Path()), there);
}

// --out takes the next argument as its folder, as it stands: "--" too, which then ends nothing.
TEST(RenderTool, TheFolderOfOutIsTakenAsItStands) {
  ScratchDir scratch;
  for (const char* image : {"background.tga", "light.tga", "bump.tga"}) {
    WriteFileBytes(scratch.File(image), ReadFileBytes(kData + "/" + image));
  }
  for (const char* dir : {"--", "-x"}) {
    SCOPED_TRACE(dir);
    ChildResult result = RunProgram({TESK_RENDER, "--out", dir, "0"}, {}, scratch.Path());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(PathExists(scratch.File(std::string(dir) + kPathSeparator + "frame-000000.tga")));
  }
}

#if defined(_WIN32)
TEST(RenderTool, AFolderThatWindowsWouldMakeUnderAnotherNameIsRefused) {
  ScratchDir scratch;
  for (const char* image : {"background.tga", "light.tga", "bump.tga"}) {
    WriteFileBytes(scratch.File(image), ReadFileBytes(kData + "/" + image));
  }
  struct Case {
    const char* dir;
    const char* line;
  };
  const Case cases[] = {
      {"CON", "CON : Error while making directory: a device name, not a directory\n"},
      {"fr. ", "fr.  : Error while making directory: a name that ends in a dot or a space\n"},
      {"fr.", "fr. : Error while making directory: a name that ends in a dot or a space\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    ChildResult result = RunProgram({TESK_RENDER, "--out", c.dir, "0"}, {}, scratch.Path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.line);
    EXPECT_EQ(DirectoryEntries(scratch.Path()),
              (std::vector<std::string>{"background.tga", "bump.tga", "light.tga"}));
  }
}
#endif

#if defined(__linux__)
TEST(RenderTool, FramesRenderedAgainAreNotRefusedForTheRoomThatTheOldOnesTake) {
  SmallDisk disk(4 * 1024 * 1024);
  if (!disk.Made()) {
    GTEST_SKIP() << "no small file system can be mounted here (needs the privilege to mount)";
  }
  const std::string& dir = disk.Path();
  const std::vector<std::string> two = {"frame-000000.tga", "frame-000001.tga"};
  ChildResult first = RunProgram({TESK_RENDER, "--out", dir, "0-1"}, {}, kData);
  ASSERT_EQ(first.status, 0) << first.output;
  Bytes frame1 = ReadFileBytes(disk.File("frame-000001.tga"));
  // About 1.7 MB are left: room for the temporary file of one frame, not for a third frame.
  ChildResult again = RunProgram({TESK_RENDER, "--out", dir, "1", "0"}, {}, kData);
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(DirectoryEntries(dir), two);
  ChildResult more = RunProgram({TESK_RENDER, "--out", dir, "0-2"}, {}, kData);
  ExpectNotEnoughSpace(more, dir, "3", "2457636");
  EXPECT_EQ(DirectoryEntries(dir), two);
  EXPECT_TRUE(ReadFileBytes(disk.File("frame-000001.tga")) == frame1);
  // With about 0.7 MB left, not even one new frame.
  WriteFileBytes(disk.File("filler"), Bytes(1000 * 1024, 0));
  ExpectNotEnoughSpace(RunProgram({TESK_RENDER, "--out", dir, "5"}, {}, kData), dir, "1",
                       "1228818");
}
#endif

#if !defined(_WIN32)
// The paths that rendering frames 0 to count - 1 into `dir` prints.
std::vector<std::string> FramePaths(const std::string& dir, int count) {
  std::vector<std::string> paths;
  for (int n = 0; n < count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.tga", n);
    paths.push_back(dir + kPathSeparator + name);
  }
  return paths;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// The figures that a progress line shows.
struct Figures {
  uint64_t done;
  uint64_t total;
  double rate;  // -1 when none is shown
};

// Each text that reached the terminal between its '\r's and '\n's, without the spaces at its
// end, the blank ones left out.
std::vector<std::string> TerminalTexts(const std::string& bytes) {
  std::vector<std::string> texts;
  std::string text;
  for (char c : bytes + "\n") {
    if (c != '\r' && c != '\n') {
      text += c;
      continue;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) {
      texts.push_back(text);
    }
    text.clear();
  }
  return texts;
}

// Reads the literal `word` at `at`, or the decimal digits there into `number`, moving `at` past.
bool ReadWord(const std::string& text, size_t& at, const std::string& word) {
  if (text.compare(at, word.size(), word) != 0) {
    return false;
  }
  at += word.size();
  return true;
}
bool ReadNumber(const std::string& text, size_t& at, uint64_t& number) {
  size_t end = text.find_first_not_of("0123456789", at);
  end = end == std::string::npos ? text.size() : end;
  if (end == at) {
    return false;
  }
  number = std::stoull(text.substr(at, end - at));
  at = end;
  return true;
}

// Reads "frame DONE of TOTAL", followed by ", RATE frames/s" with one decimal of RATE or not.
bool ReadFigures(const std::string& text, Figures& figures) {
  size_t at = 0;
  if (!ReadWord(text, at, "frame ") || !ReadNumber(text, at, figures.done) ||
      !ReadWord(text, at, " of ") || !ReadNumber(text, at, figures.total)) {
    return false;
  }
  figures.rate = -1;
  if (at == text.size()) {
    return true;
  }
  uint64_t whole = 0, tenths = 0;
  if (!ReadWord(text, at, ", ") || !ReadNumber(text, at, whole) || !ReadWord(text, at, ".")) {
    return false;
  }
  size_t tenthsAt = at;
  if (!ReadNumber(text, at, tenths) || at != tenthsAt + 1 || !ReadWord(text, at, " frames/s")) {
    return false;
  }
  figures.rate = whole + tenths / 10.0;
  return at == text.size();
}

// The progress is on standard error while that is a terminal, and nowhere while it is not: the
// paths stay alone on standard output, and where both share the terminal, each path is on a
// line of its own with the progress below, its last figures left on a line that a newline ends.
TEST(RenderTool, ProgressShowsWhileStandardErrorIsATerminal) {
  struct Case {
    Stream output;
    Stream errors;
  };
  const Case cases[] = {
      {Stream::kPipe, Stream::kTerminal}, {Stream::kTerminal, Stream::kTerminal},
      {Stream::kTerminal, Stream::kPipe}, {Stream::kTerminal, Stream::kFile},
      {Stream::kFile, Stream::kPipe},
  };
  const int kFrames = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "output " << static_cast<int>(c.output) << ", errors "
                                    << static_cast<int>(c.errors));
    ScratchDir out;
    std::vector<std::string> paths = FramePaths(out.Path(), kFrames);
    auto start = std::chrono::steady_clock::now();
    StreamsResult result =
        RunProgramOn(c.output, c.errors, {TESK_RENDER, "--out", out.Path(), "0-29"}, kData);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(result.exited && result.status == 0) << result.output << result.terminal;
    std::vector<std::string> screen = ScreenLines(result.terminal);
    std::vector<std::string> expected =
        c.output == Stream::kTerminal ? paths : std::vector<std::string>{};
    if (c.output != Stream::kTerminal) {
      EXPECT_EQ(result.output, Lines(paths));
    }
    if (c.errors != Stream::kTerminal) {
      EXPECT_EQ(result.errors, "");
      expected.push_back("");
      EXPECT_EQ(screen, expected);
      continue;
    }
    // Every text is a path or figures, which count on to the whole.
    std::vector<Figures> shown;
    for (const std::string& text : TerminalTexts(result.terminal)) {
      Figures figures;
      if (ReadFigures(text, figures)) {
        EXPECT_EQ(figures.total, uint64_t(kFrames)) << text;
        EXPECT_TRUE(shown.empty() || shown.back().done <= figures.done) << text;
        shown.push_back(figures);
      } else {
        EXPECT_TRUE(c.output == Stream::kTerminal &&
                    std::find(paths.begin(), paths.end(), text) != paths.end())
            << text;
      }
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().done, 0u);
    EXPECT_EQ(shown.front().rate, -1.0);
    const Figures& last = shown.back();
    EXPECT_EQ(last.done, uint64_t(kFrames));
    // The program's own time is within the one measured here, so its rate is no lower.
    EXPECT_GE(last.rate, kFrames / seconds - 0.05);
    // The figures change a few times a second at most: at the start, every quarter of a second
    // and at the end.
    int changes = 0;
    for (size_t i = 1; i < shown.size(); ++i) {
      changes += shown[i].done != shown[i - 1].done || shown[i].rate != shown[i - 1].rate;
    }
    EXPECT_LE(changes, 1 + static_cast<int>(seconds / 0.25)) << result.terminal;
    char final[64];
    std::snprintf(final, sizeof final, "frame %d of %d, %.1f frames/s", kFrames, kFrames,
                  last.rate);
    expected.push_back(final);
    expected.push_back("");
    EXPECT_EQ(screen, expected) << result.terminal;
  }
}

// A failure ends the program with the progress taken off the terminal first: its line on
// standard output stands on a line of its own, on a shared terminal too.
TEST(RenderTool, ProgressLeavesAFailureLineClean) {
  ScratchDir scratch;
  std::string out = scratch.File("out");
  std::vector<std::string> paths = FramePaths(out, 3);
  std::filesystem::create_directories(paths[2]);  // frame 2 cannot be saved
  std::string failure = paths[2] + " : Error while opening file";
  struct Case {
    Stream output;
    std::string frames;
    std::vector<std::string> screen;
    std::string printed;
  };
  const Case cases[] = {
      {Stream::kTerminal, "0-4", {paths[0], paths[1], failure, ""}, ""},
      {Stream::kPipe, "0-4", {""}, Lines({paths[0], paths[1], failure})},
      {Stream::kFullDevice,
       "0-1",
       {"tesk-render: error writing standard output: No space left on device", ""},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.output));
    StreamsResult result =
        RunProgramOn(c.output, Stream::kTerminal, {TESK_RENDER, "--out", out, c.frames}, kData);
    EXPECT_TRUE(result.exited && result.status == 1);
    EXPECT_NE(result.terminal.find("frame 0 of "), std::string::npos) << "no progress shown";
    EXPECT_EQ(ScreenLines(result.terminal), c.screen) << result.terminal;
    EXPECT_EQ(result.output, c.printed);
  }
}
#endif

#if defined(TESK_STRACE)
// Ctrl-C at the 60th write, in the third frame's save: the line of figures is ended, so that the
// shell's prompt comes on a line of its own, and no part of the frame is left.
TEST(RenderTool, AnInterruptionEndsTheProgressLineAndLeavesNoPartOfAFrame) {
  ScratchDir out;
  ScratchDir logs;
  StreamsResult result =
      RunProgramOn(Stream::kPipe, Stream::kTerminal,
                   {TESK_STRACE, "-y", "-o", logs.File("trace"), "-e", "trace=write", "-e",
                    "inject=write:signal=SIGINT:when=60", TESK_RENDER, "--out", out.Path(), "0-29"},
                   kData);
  // The write that the signal came at went to a temporary file: the interruption came mid-save.
  std::ifstream trace(logs.File("trace"));
  std::string line, lastWrite;
  while (std::getline(trace, line) && line.rfind("--- SIGINT", 0) != 0) {
    lastWrite = line;
  }
  EXPECT_NE(lastWrite.find(".tmp>"), std::string::npos) << lastWrite;
  EXPECT_FALSE(result.exited);
  EXPECT_EQ(result.status, SIGINT);
  ASSERT_NE(result.terminal.find("frame "), std::string::npos) << "no progress shown";
  std::vector<std::string> screen = ScreenLines(result.terminal);
  ASSERT_GE(screen.size(), 2u);
  EXPECT_EQ(screen.back(), "") << "the figures' line was left open: " << result.terminal;
  EXPECT_NE(screen[screen.size() - 2].find(" of 30"), std::string::npos)
      << testing::PrintToString(screen);
  for (const std::string& name : DirectoryEntries(out.Path())) {
    EXPECT_EQ(name.rfind("frame-", 0), 0u) << name;
  }
}
#endif

#if !defined(_WIN32)
// On a narrow terminal the figures keep within its width, which they would otherwise wrap at,
// leaving rows that '\r' does not return to; and with the paths going elsewhere, the line is
// written only as often as its figures change, not once a frame.
TEST(RenderTool, TheProgressLineKeepsToTheTerminalsWidthAndToItsUpdates) {
  ScratchDir out;
  for (int columns : {10, 80}) {
    SCOPED_TRACE(columns);
    auto start = std::chrono::steady_clock::now();
    StreamsResult result = RunProgramOn(Stream::kPipe, Stream::kTerminal,
                                        {TESK_RENDER, "--out", out.Path(), "0-29"}, kData, columns);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(result.exited && result.status == 0) << result.terminal;
    for (const std::string& line : ScreenLines(result.terminal)) {
      EXPECT_LT(line.size(), size_t(columns)) << line;
    }
    size_t shown = 0;
    for (size_t at = result.terminal.find("\rfr"); at != std::string::npos;
         at = result.terminal.find("\rfr", at + 1)) {
      ++shown;
    }
    // The first figures, four updates a second at most, and the last.
    EXPECT_LE(shown, 2 + static_cast<size_t>(4 * seconds) + 1) << result.terminal;
  }
}
#endif

#if defined(TESK_NO_MEMORY)
TEST(RenderTool, NoMemoryAtAllIsOneLine) {
  ScratchDir out;
  ExpectNoMemoryAtAllIsOneLine({TESK_RENDER, "--out", out.Path(), "0"}, "tesk-render",
                               TESK_NO_MEMORY, kData, out.Path());
}
#endif

TEST(RenderTool, HelpAndVersion) {
  ExpectHelpAndVersion(TESK_RENDER, "tesk-render");
}

TEST(RenderTool, WrongUsageNamesTheArgumentAtFaultAndWritesNothing) {
  ScratchDir empty;
  struct Case {
    std::vector<std::string> argv;
    std::string problem;
  };
  const Case cases[] = {
      {{TESK_RENDER}, "no frame given"},
      {{TESK_RENDER, "--rle"}, "no frame given"},
      {{TESK_RENDER, "x"}, "not a frame or a range of frames: 'x'"},
      {{TESK_RENDER, "0", "5-3"}, "not a frame or a range of frames: '5-3'"},
      {{TESK_RENDER, "-1"}, "not a frame or a range of frames: '-1'"},
      {{TESK_RENDER, "3-"}, "not a frame or a range of frames: '3-'"},
      {{TESK_RENDER, "+5"}, "not a frame or a range of frames: '+5'"},
      {{TESK_RENDER, " 5"}, "not a frame or a range of frames: ' 5'"},
      {{TESK_RENDER, "5 "}, "not a frame or a range of frames: '5 '"},
      {{TESK_RENDER, "0x10"}, "not a frame or a range of frames: '0x10'"},
      // Past INT64_MAX, however far: no number is cut down or wrapped round to one in range.
      {{TESK_RENDER, "9223372036854775808"},
       "not a frame or a range of frames: '9223372036854775808'"},
      {{TESK_RENDER, "0-9223372036854775808"},
       "not a frame or a range of frames: '0-9223372036854775808'"},
      {{TESK_RENDER, "18446744073709551617"},
       "not a frame or a range of frames: '18446744073709551617'"},
      {{TESK_RENDER, "99999999999999999999999"},
       "not a frame or a range of frames: '99999999999999999999999'"},
      {{TESK_RENDER, "0", "--zip"}, "unknown option '--zip'"},
      {{TESK_RENDER, "0", "--out"}, "--out needs a directory"},
      {{TESK_RENDER, "--out", "", "0"}, "--out needs a directory"},  // not the root
      {{TESK_RENDER, "0", "--", "--rle"}, "not a frame or a range of frames: '--rle'"},
      {{TESK_RENDER, "--", "0", "--out", "x"}, "not a frame or a range of frames: '--out'"},
      {{TESK_RENDER, "--out", "a", "--out", "b", "0"}, "--out given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ExpectUsageError(c.argv, "tesk-render", c.problem, empty.Path());
  }
  EXPECT_TRUE(std::filesystem::is_empty(empty.Path()));
}

}  // namespace
