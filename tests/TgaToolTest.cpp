// The tesk-tga command as a user runs it.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/Child.h"
#include "support/Files.h"
#include "support/TgaBytes.h"
#include "tesk/io/CTGA.h"
#if defined(__linux__)
#include "support/SmallDisk.h"
#endif
#include "support/ToolConventions.h"

namespace {

// Absolute paths, built from the source directory given at compile time, so that the tests that
// run the tool in a scratch directory can still name these files. The tool echoes a path as it was
// given, and the expected outputs below are put together from these same strings.
const std::string kPeers = std::string(TESK_SOURCE_DIR) + "/tests/data/peers/";
const std::string kData = std::string(TESK_SOURCE_DIR) + "/data/";
using Names = std::vector<std::string>;

TEST(TgaTool, InfoDescribesTheHeader) {
  std::string path = kPeers + "imagemagick-small-palette-rle-undefined.tga";
  ChildResult result = RunProgram({TESK_TGA, "info", path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "file: " + path +
                               "\nkind: colour-mapped\ncompressed: yes (run-length)\nwidth: 7\n"
                               "height: 5\nbits per pixel: 8\norigin: bottom left\nalpha bits: 0\n"
                               "colour map: 35 entries of 24 bits, first index 0\nimage ID: 0 "
                               "bytes\n");
}

// The expected text is built from single-file runs, so this test depends on the layout between
// blocks and not on the fields within them. The empty line comes before the second file's result
// even when that result is an error, and the third file, though valid, adds nothing after the
// failure.
TEST(TgaTool, InfoGivesOneBlockPerFileAndStopsAtTheFirstBadOne) {
  std::string first = kPeers + "imagemagick-small-palette-rle-undefined.tga";
  std::string second = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  std::string firstBlock = RunProgram({TESK_TGA, "info", first}).output;
  std::string secondBlock = RunProgram({TESK_TGA, "info", second}).output;
  // If the two blocks were alike, a run that printed them in the wrong order would still pass.
  ASSERT_NE(firstBlock, secondBlock);

  ChildResult both = RunProgram({TESK_TGA, "info", first, second});
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.output, firstBlock + "\n" + secondBlock);

  ScratchDir scratch;
  std::string missing = scratch.File("none.tga");
  ChildResult stopped = RunProgram({TESK_TGA, "info", first, missing, second});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.output, firstBlock + "\n" + missing + " : Error while opening file\n");
}

// The source is loaded once through the library, and each converted file is loaded the same way
// and compared pixel by pixel, so raw and run-length output are held to the same image. The cases
// share one output path, so from the second on the convert also replaces an existing file.
TEST(TgaTool, ConvertWritesWhatLoadsToTheSamePixels) {
  ScratchDir scratch;
  std::string in = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  int w = 0, h = 0;
  CColor* original = CTGA.Load(in.c_str(), w, h);
  std::string out = scratch.File("out.TGA");  // the ending in any case
  struct Case {
    std::vector<std::string> argv;
    int imageType;
  };
  // Byte 2 of a TGA header is the image type: 2 is raw true-colour and 10 is run-length
  // true-colour. The last three cases put --rle after, before and between the file names, and must
  // have the same effect.
  const Case cases[] = {
      {{TESK_TGA, "convert", in, out}, 2},
      {{TESK_TGA, "convert", in, out, "--rle"}, 10},
      {{TESK_TGA, "convert", "--rle", in, out}, 10},
      {{TESK_TGA, "convert", in, "--rle", out}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ChildResult result = RunProgram(c.argv);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ReadFileBytes(out)[2], c.imageType);
    int cw = 0, ch = 0;
    CColor* converted = CTGA.Load(out.c_str(), cw, ch);
    // The sizes must agree before the loop below, which indexes both arrays up to w * h.
    ASSERT_EQ(cw, w);
    ASSERT_EQ(ch, h);
    for (int i = 0; i < w * h; ++i) {
      ASSERT_EQ(converted[i], original[i]) << i;
    }
    delete[] converted;
  }
  delete[] original;
}

TEST(TgaTool, ErrorsInFilesAreTheToolkitsLines) {
  ScratchDir scratch;
  std::string bad = scratch.File("bad.tga");
  // Eighteen bytes are a complete TGA header, so the failure comes from what the header says and
  // not from a short read.
  WriteFileBytes(bad, Bytes(18, 0));  // image type 0
  struct Case {
    std::vector<std::string> argv;
    std::string output;
  };
  // A failure to open gives the bare path, while a failure in the format puts "TGA " before it. In
  // the last case the input is good and the folder of the output does not exist, so the line has
  // to name the output.
  const Case cases[] = {
      {{TESK_TGA, "info", scratch.File("none.tga")},
       scratch.File("none.tga") + " : Error while opening file\n"},
      {{TESK_TGA, "info", bad}, "TGA " + bad + " : Wrong format\n"},
      {{TESK_TGA, "convert", bad, scratch.File("out.tga")}, "TGA " + bad + " : Wrong format\n"},
      {{TESK_TGA, "convert", kPeers + "pillow-stripes-rgba-raw-bottom.tga",
        scratch.File("none/out.tga")},
       scratch.File("none/out.tga") + " : Error while opening file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ChildResult result = RunProgram(c.argv);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.output);
  }
}

// Names that the Western ANSI code page cannot hold: Greek, Japanese, and an emoji (beyond the
// Basic Multilingual Plane, two UTF-16 units).
const char* const kNamesInEveryScript[] = {
    "\xCE\x96\xCF\x89\xCE\xAE.tga",                                      // Ζωή
    "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE7\x94\xBB\xE5\x83\x8F.tga",  // 日本の画像
    "\xF0\x9F\x98\x80 smile.tga",                                        // 😀
};

// Each name is used in three roles: as an input, as an output, and as a file that does not exist,
// whose name must come back unchanged in the error line. The files hold a copy of one peer, so
// pixels and header fields can be compared with that peer's.
TEST(TgaTool, NamesInEveryScriptAreOpenedConvertedAndNamedAsTheyAre) {
  ScratchDir scratch;
  std::string peer = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  int w = 0, h = 0;
  CColor* original = CTGA.Load(peer.c_str(), w, h);
  std::string peerInfo = RunProgram({TESK_TGA, "info", peer}).output;
  // 6 is the length of "file: ". Once this holds, peerInfo.substr(6 + peer.size()) is the block
  // from the line break after the name onward, which the loop joins to other names.
  ASSERT_EQ(peerInfo.compare(0, 6 + peer.size(), "file: " + peer), 0) << peerInfo;
  for (const char* name : kNamesInEveryScript) {
    SCOPED_TRACE(name);
    std::string in = scratch.File(name);
    std::string out = scratch.File(std::string("out ") + name);
    WriteFileBytes(in, ReadFileBytes(peer));

    ChildResult info = RunProgram({TESK_TGA, "info", in});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.output, "file: " + in + peerInfo.substr(6 + peer.size()));

    // Here the name is the input and the output is plain; the next run turns this round, so a
    // failure shows which side mishandled the name.
    ChildResult from = RunProgram({TESK_TGA, "convert", in, scratch.File("plain.tga")});
    EXPECT_EQ(from.status, 0) << from.output;
    ChildResult to = RunProgram({TESK_TGA, "convert", "--rle", peer, out});
    ASSERT_EQ(to.status, 0) << to.output;
    for (const std::string& saved : {scratch.File("plain.tga"), out}) {
      int savedW = 0, savedH = 0;
      CColor* pixels = CTGA.Load(saved.c_str(), savedW, savedH);
      EXPECT_EQ(savedW, w);
      EXPECT_EQ(savedH, h);
      EXPECT_TRUE(std::equal(original, original + w * h, pixels));
      delete[] pixels;
    }

    std::string missing = scratch.File(std::string("none ") + name);
    ChildResult failed = RunProgram({TESK_TGA, "info", missing});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.output, missing + " : Error while opening file\n");
  }
  delete[] original;
}

// On Windows a name such as aux.tga, in any folder, is the device AUX, which would swallow what is
// written and give what it pleases to a read: such names are refused as files. Elsewhere they are
// plain files.
TEST(TgaTool, DeviceNamesAreRefusedAsFilesOnWindows) {
  ScratchDir scratch;
  std::string in = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  const std::string devices[] = {"aux.tga",  "nul.tga",     "NUL.TGA",    "com1.tga",
                                 "Lpt9.tga", "con.tga",     "prn.tga",    "com0.tga",
                                 "aux .tga", "nul.tar.tga", "nul . .tga", scratch.File("aux.tga")};
  const std::string refused = " : Error while opening file: a device name, not a file\n";
  for (const std::string& name : devices) {
    SCOPED_TRACE(name);
    // The convert comes before the info because, outside Windows, the info reads the file that the
    // convert has just made.
    ChildResult written = RunProgram({TESK_TGA, "convert", in, name}, {}, scratch.Path());
    ChildResult read = RunProgram({TESK_TGA, "info", name}, {}, scratch.Path());
#if defined(_WIN32)
    EXPECT_EQ(written.status, 1);
    EXPECT_EQ(written.output, name + refused);
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.output, name + refused);
#else
    EXPECT_EQ(written.status, 0) << written.output;
    EXPECT_EQ(read.status, 0) << read.output;
#endif
  }
#if defined(_WIN32)
  // Names that only a read can have: without an extension, or with trailing dots and spaces.
  for (std::string name : {"NUL", "aux", "nul.tga.", "Com1 . ", "nul.tga:stream"}) {
    SCOPED_TRACE(name);
    // There is no convert here: none of these names ends in .tga, so as OUT they would be refused
    // as wrong usage before the device rule could show.
    ChildResult read = RunProgram({TESK_TGA, "info", name}, {}, scratch.Path());
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.output, name + refused);
  }
  // A device asked for by intent is opened: the null device, which reads as empty.
  ChildResult device = RunProgram({TESK_TGA, "info", "\\\\.\\NUL"});
  // The error is one of reading and not of opening, which shows that the device was really opened
  // and then gave no header.
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(device.output, "\\\\.\\NUL : Error while reading file\n");
#endif
  // Near misses that must stay ordinary files: a device name with more letters after or before it,
  // two digits after "com", no digit after "lpt", and "conin" without its dollar sign. They guard
  // against a check that matches by prefix or by substring.
  const std::string files[] = {"auxiliary.tga", "com10.tga", "nul_.tga",
                               "lpt.tga",       "conin.tga", "xnul.tga"};
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    ChildResult written = RunProgram({TESK_TGA, "convert", in, name}, {}, scratch.Path());
    EXPECT_EQ(written.status, 0) << written.output;
    // More than the 18 bytes of a header, so image data reached a real file of that name.
    EXPECT_GT(ReadFileBytes(scratch.File(name)).size(), 18u);
  }
}

TEST(TgaTool, WildcardsAreExpandedOnWindows) {
#if !defined(_WIN32)
  GTEST_SKIP() << "the shell expands wildcards here, and a name may hold '*'";
#else
  ScratchDir scratch;
  std::string peer = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  const char* const names[] = {"a.tga", "B.TGA", kNamesInEveryScript[0], "bc.tga", "notes.txt"};
  for (const char* name : names) {
    WriteFileBytes(scratch.File(name), ReadFileBytes(peer));
  }
  auto blocks = [](const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {TESK_TGA, "info"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    return RunProgram(argv).output;
  };
  struct Case {
    std::string pattern;
    std::vector<std::string> matches;  // in the order of their names' characters
  };
  const Case cases[] = {
      {"*.tga", {"B.TGA", "a.tga", "bc.tga", kNamesInEveryScript[0]}},
      {"?.tga", {"B.TGA", "a.tga"}},
      {"b*", {"B.TGA", "bc.tga"}},
      {"*\xCF\x89*", {kNamesInEveryScript[0]}},
      {"\xCE\xB6\xCF\x89\xCE\xAE*.tga", {kNamesInEveryScript[0]}},  // ζωή* finds Ζωή, as dir does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> paths;
    for (const std::string& name : c.matches) {
      paths.push_back(scratch.File(name));
    }
    ChildResult result = RunProgram({TESK_TGA, "info", scratch.File(c.pattern)});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, blocks(paths));
    EXPECT_NE(result.output.find("file: " + paths.back() + "\n"), std::string::npos);
  }
  // Relative to the working directory, as typed in cmd.
  ChildResult relative = RunProgram({TESK_TGA, "info", "?.tga"}, {}, scratch.Path());
  EXPECT_EQ(relative.status, 0);
  EXPECT_EQ(relative.output.substr(0, 13), "file: B.TGA\nk");

  std::string none = scratch.File("*.png");
  ChildResult unmatched = RunProgram({TESK_TGA, "info", none});
  EXPECT_EQ(unmatched.status, 1);
  EXPECT_EQ(unmatched.output, none + " : Error while opening file\n");

  // Stars that a matcher which tries every split would take for ever over: within the run's time.
  WriteFileBytes(scratch.File("p" + std::string(59, 'a') + ".tga"), ReadFileBytes(peer));
  std::string stars = scratch.File("p*a*a*a*a*a*a*a*a*b");
  ChildResult starred = RunProgram({TESK_TGA, "info", stars});
  EXPECT_EQ(starred.status, 1);
  EXPECT_EQ(starred.output, stars + " : Error while opening file\n");
#endif
}

// Runs a program with its standard input read from the file `path`, as a shell's "< path" gives it.
ChildResult RunReading(const std::string& path, const std::vector<std::string>& argv) {
#if defined(_WIN32)
  // TRUE makes the handle inheritable; without it the child could not use the file as its standard
  // input.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // The standard input of the whole test process is swapped while the child runs and then put
  // back, so two such calls must not overlap. The file is opened anew for each call and is
  // therefore read from its start.
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, file);
  ChildResult result = RunProgram(argv);
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(file);
#else
  // A duplicate keeps the original standard input open, because dup2 closes what descriptor 0
  // held. The child inherits descriptor 0, and the second dup2 restores it for later tests.
  int saved = dup(STDIN_FILENO);
  int file = open(path.c_str(), O_RDONLY);
  dup2(file, STDIN_FILENO);
  close(file);
  ChildResult result = RunProgram(argv);
  dup2(saved, STDIN_FILENO);
  close(saved);
#endif
  return result;
}

// Files of every kind that the reader takes: the peers' true-colour, greyscale and colour-mapped
// files, raw and run-length, from both corners; and, written here, an image ID, a colour map that
// a true-colour image does not use, and the bytes 0x0A, 0x0D and 0x1A, which a stream in text
// mode would change or end at.
std::vector<std::string> FilesOfEveryKind(const ScratchDir& scratch) {
  // The result is eight ImageMagick files, three Pillow files and two written into `scratch`,
  // which must therefore outlive the use of the returned paths.
  std::vector<std::string> files;
  for (const char* kind : {"truecolor", "truecoloralpha", "grayscale", "palette"}) {
    for (const char* form : {"none-topleft", "rle-undefined"}) {
      files.push_back(kPeers + "imagemagick-stripes-" + kind + "-" + form + ".tga");
    }
  }
  for (const char* kind : {"rgb-raw-bottom", "la-tga_rle-top", "p-tga_rle-bottom"}) {
    files.push_back(kPeers + "pillow-stripes-" + std::string(kind) + ".tga");
  }
  TgaBytes withId;
  withId.imageType = 10;
  withId.pixelDepth = 24;
  withId.width = 4;
  withId.height = 2;
  // The image ID is as long as 200 bytes, and a reader that failed to skip it would take line
  // feeds for packets.
  withId.id = Bytes(200, 0x0A);
  // Two packets make up the 4 x 2 image. 0x83 is a run of (0x83 & 0x7F) + 1 = 4 pixels with one
  // three-byte colour, and 0x03 is a raw packet of 3 + 1 = 4 pixels, whose 12 bytes follow.
  withId.pixels = {0x83, 0x1A, 0x0D, 0x0A, 0x03, 1,    2,    3,   0x0D,
                   0x0A, 0x1A, 0x0D, 0x0A, 0x0A, 0x1A, 0x1A, 0x0D};
  WriteFileBytes(scratch.File("with-id.tga"), withId.Encode());
  files.push_back(scratch.File("with-id.tga"));
  TgaBytes withMap;
  withMap.colorMapType = 1;
  // 300 entries of 3 bytes give the 900 bytes below. The count is above 255, so both bytes of the
  // header's length field matter when the map is skipped.
  withMap.colorMapLength = 300;
  withMap.colorMapEntrySize = 24;
  withMap.colorMap = Bytes(900, 0x0D);
  withMap.width = 3;
  withMap.height = 1;
  withMap.pixels = {0x0D, 0x0A, 0x1A, 0x40, 0x0A, 0x0A, 0x0D, 0x0D, 0x1A, 0x1A, 0x1A, 0x0A};
  WriteFileBytes(scratch.File("with-map.tga"), withMap.Encode());
  files.push_back(scratch.File("with-map.tga"));
  return files;
}

// "-" is standard input as IN or FILE and standard output as OUT, which needs no .tga ending; the
// bytes that come out are those written to a file, and messages name the streams in words.
TEST(TgaTool, MinusStandsForStandardInputAndOutput) {
  ScratchDir scratch;
  std::string viaPath = scratch.File("path.tga");
  std::string viaStream = scratch.File("stream.tga");
  for (const std::string& in : FilesOfEveryKind(scratch)) {
    SCOPED_TRACE(in);
    ASSERT_EQ(RunProgram({TESK_TGA, "convert", in, viaPath}).status, 0);
    std::string expected;
    for (uint8_t byte : ReadFileBytes(viaPath)) {
      expected += static_cast<char>(byte);
    }
#if defined(_WIN32)
    // The output comes back with each CR LF read as LF, so the file's bytes are compared so read.
    // A stream in text mode would still differ: it writes the file's CR LF as CR CR LF.
    for (size_t at = expected.find("\r\n"); at != std::string::npos;
         at = expected.find("\r\n", at)) {
      expected.erase(at, 1);
    }
#endif
    ChildResult fromInput = RunReading(in, {TESK_TGA, "convert", "-", viaStream});
    EXPECT_EQ(fromInput.status, 0) << fromInput.output;
    EXPECT_EQ(ReadFileBytes(viaStream), ReadFileBytes(viaPath));
    ChildResult toOutput = RunProgram({TESK_TGA, "convert", in, "-"});
    EXPECT_EQ(toOutput.status, 0);
    EXPECT_TRUE(toOutput.output == expected);
    ChildResult through = RunReading(in, {TESK_TGA, "convert", "-", "-"});
    EXPECT_EQ(through.status, 0);
    EXPECT_TRUE(through.output == expected);

    std::string info = RunProgram({TESK_TGA, "info", in}).output;
    ASSERT_EQ(info.rfind("file: " + in + "\n", 0), 0u);
    ChildResult infoOfInput = RunReading(in, {TESK_TGA, "info", "-"});
    EXPECT_EQ(infoOfInput.status, 0);
    EXPECT_EQ(infoOfInput.output, "file: standard input\n" + info.substr(7 + in.size()));
  }
  std::string empty = scratch.File("empty.tga");
  WriteFileBytes(empty, {});
  for (const char* command : {"info", "convert"}) {
    SCOPED_TRACE(command);
    ChildResult result = RunReading(empty, {TESK_TGA, command, "-", scratch.File("out.tga")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "standard input : Error while reading file\n");
  }
}

// While standard output carries the image, a failure goes to standard error, never into the image.
TEST(TgaTool, WhileTheImageGoesToStandardOutputFailuresGoToStandardError) {
  ScratchDir scratch;
  std::string truncated = scratch.File("truncated.tga");
  Bytes bytes = ReadFileBytes(kData + "light.tga");
  bytes.resize(bytes.size() / 2);
  WriteFileBytes(truncated, bytes);
  for (const std::string& in : {truncated, scratch.File("missing.tga")}) {
    SCOPED_TRACE(in);
    ChildResult output = RunProgram({TESK_TGA, "convert", in, "-"});
    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.output, "") << "the failure went into the image";
    ChildResult errors = RunProgramForErrors({TESK_TGA, "convert", in, "-"});
    EXPECT_EQ(errors.status, 1);
    bool missing = in == scratch.File("missing.tga");
    EXPECT_EQ(errors.output,
              in + (missing ? " : Error while opening file\n" : " : Error while reading file\n"));
  }
  // Written to a file, the line stays on standard output.
  ChildResult toFile = RunProgram({TESK_TGA, "convert", truncated, scratch.File("out.tga")});
  EXPECT_EQ(toFile.output, truncated + " : Error while reading file\n");
#if defined(__linux__)
  if (ProgramsRunUnderAnEmulator()) {
    return;  // the shell that redirects to /dev/full could not start the tool
  }
  ChildResult full = RunProgramForErrors(
      {"/bin/sh", "-c",
       std::string("exec '") + TESK_TGA + "' convert '" + kData + "light.tga' - > /dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.output, "standard output : Error while writing file\n") << "said once";
#endif
}

#if !defined(_WIN32)
// Programs that read one seekable standard input in turn each take their own image, as with head.
TEST(TgaTool, ProgramsSharingAStandardInputTakeOneImageEach) {
  if (ProgramsRunUnderAnEmulator()) {
    GTEST_SKIP() << "the shell that shares its standard input could not start the tools";
  }
  ScratchDir dir;
  ASSERT_EQ(RunProgram({TESK_TGA, "convert", kData + "bump.tga", dir.File("raw.tga")}).status, 0);
  Bytes all = ReadFileBytes(kData + "light.tga");  // run-length encoded, as bump.tga is
  for (const Bytes& next :
       {ReadFileBytes(dir.File("raw.tga")), ReadFileBytes(kData + "bump.tga")}) {
    all.insert(all.end(), next.begin(), next.end());
  }
  WriteFileBytes(dir.File("all.tga"), all);
  ChildResult result =
      RunProgram({"/bin/sh", "-c",
                  std::string("{ '") + TESK_TGA + "' convert - a.tga && '" + TESK_TGA +
                      "' convert - b.tga && '" + TESK_TGA + "' info -; } < all.tga"},
                 {}, dir.Path());
  ASSERT_EQ(result.status, 0) << result.output;
  ASSERT_EQ(RunProgram({TESK_TGA, "convert", kData + "light.tga", dir.File("light.tga")}).status,
            0);
  EXPECT_TRUE(ReadFileBytes(dir.File("a.tga")) == ReadFileBytes(dir.File("light.tga")));
  EXPECT_TRUE(ReadFileBytes(dir.File("b.tga")) == ReadFileBytes(dir.File("raw.tga")));
  std::string info = RunProgram({TESK_TGA, "info", kData + "bump.tga"}).output;
  EXPECT_EQ(result.output, "file: standard input" + info.substr(info.find('\n')));
}
#endif

#if !defined(_WIN32)
// Runs a program through `run` (RunProgram by default) with its standard input a pipe that a
// process of its own fills with the bytes of `path`, as "cat path | program" does.
ChildResult RunFedByPipe(
    const std::string& path, const std::vector<std::string>& argv,
    const std::function<ChildResult(const std::vector<std::string>&)>& run =
        [](const std::vector<std::string>& argv) { return RunProgram(argv); }) {
  Bytes bytes = ReadFileBytes(path);
  int fds[2];
  if (pipe(fds) != 0) {
    std::abort();
  }
  pid_t feeder = fork();
  if (feeder == 0) {
    close(fds[0]);
    for (size_t done = 0; done < bytes.size();) {
      ssize_t count = write(fds[1], bytes.data() + done, bytes.size() - done);
      if (count <= 0) {
        _exit(1);  // the reader stopped early
      }
      done += static_cast<size_t>(count);
    }
    _exit(0);
  }
  close(fds[1]);
  int saved = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  ChildResult result = run(argv);
  dup2(saved, STDIN_FILENO);
  close(saved);
  waitpid(feeder, nullptr, 0);
  return result;
}

// A pipe cannot seek: the reader skips an image ID and an unused colour map by reading them, and
// every kind converts through a pipe as it does from its file, named "-" or /dev/stdin.
TEST(TgaTool, PipesCarryEveryKind) {
  ScratchDir scratch;
  std::string viaPath = scratch.File("path.tga");
  std::string viaPipe = scratch.File("pipe.tga");
  for (const std::string& in : FilesOfEveryKind(scratch)) {
    ASSERT_EQ(RunProgram({TESK_TGA, "convert", "--rle", in, viaPath}).status, 0);
    for (const char* name : {"-", "/dev/stdin"}) {
      SCOPED_TRACE(in + " as " + name);
      // Removes the result of the previous round, so that an old file cannot pass for the output
      // of this convert.
      std::filesystem::remove(viaPipe);
      ChildResult result = RunFedByPipe(in, {TESK_TGA, "convert", "--rle", name, viaPipe});
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(ReadFileBytes(viaPipe), ReadFileBytes(viaPath));
    }
  }
}

// A run-length file of 16384 x 16384 pixels of one value, `pixel`, in runs of 128.
TgaBytes RunsOf16384Squared(uint8_t imageType, uint8_t depth, const Bytes& pixel) {
  TgaBytes runs;
  runs.imageType = imageType;
  runs.pixelDepth = depth;
  runs.width = 16384;
  runs.height = 16384;
  for (int i = 0; i < 16384 * 16384 / 128; ++i) {
    runs.pixels.push_back(0xFF);
    runs.pixels.insert(runs.pixels.end(), pixel.begin(), pixel.end());
  }
  return runs;
}

// Out of memory in the reader is its own line, which names the file it reads: by its path, and
// standard input in words. A valid 4 MiB file whose image takes 1 GiB, converted within
// 600 000 KiB of address space, as "ulimit -v 600000" sets it.
TEST(TgaTool, OutOfMemoryInTheReaderNamesTheFile) {
  if (const char* why = WhyAddressSpaceCannotBeLimited()) {
    GTEST_SKIP() << why;
  }
  ScratchDir scratch;
  std::string in = scratch.File("rle8-16k.tga");
  WriteFileBytes(in, RunsOf16384Squared(11, 8, {0x80}).Encode());
  std::string out = scratch.File("out.tga");
  auto limited = [](const std::vector<std::string>& argv) {
    return RunProgramWithAddressSpace(argv, size_t(600000) * 1024);
  };
  ChildResult fromFile = limited({TESK_TGA, "convert", in, out});
  EXPECT_TRUE(fromFile.exited);
  EXPECT_EQ(fromFile.status, 1);
  EXPECT_EQ(fromFile.output, "TGA " + in + " : Out of memory\n");
  ChildResult fromPipe = RunFedByPipe(in, {TESK_TGA, "convert", "-", out}, limited);
  EXPECT_TRUE(fromPipe.exited);
  EXPECT_EQ(fromPipe.status, 1);
  EXPECT_EQ(fromPipe.output, "TGA standard input : Out of memory\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}
#endif

#if defined(TESK_NO_MEMORY)
TEST(TgaTool, NoMemoryAtAllIsOneLine) {
  ScratchDir dir;
  WriteFileBytes(dir.File("in.tga"), ReadFileBytes(kData + "light.tga"));
  ExpectNoMemoryAtAllIsOneLine({TESK_TGA, "convert", "in.tga", "out.tga"}, "tesk-tga",
                               TESK_NO_MEMORY, dir.Path(), dir.Path());
  ExpectNoMemoryAtAllIsOneLine({TESK_TGA, "--version"}, "tesk-tga", TESK_NO_MEMORY);
  EXPECT_EQ(DirectoryEntries(dir.Path()), (Names{"in.tga"}));
}
#endif

#if !defined(_WIN32)
// A stream of unknown length takes its image once half of what the header claims has come, so a
// file that converts within an address space converts through a pipe there too: a 10 MiB file of
// runs whose image takes 1 GiB, within 2 000 000 KiB ("ulimit -v 2000000"), where holding the
// whole of the pixel data beside the image would take 2 GiB.
TEST(TgaTool, AStreamConvertsWithinTheMemoryThatItsFileConvertsIn) {
  if (const char* why = WhyAddressSpaceCannotBeLimited()) {
    GTEST_SKIP() << why;
  }
  ScratchDir scratch;
  TgaBytes runs = RunsOf16384Squared(10, 32, {1, 2, 3, 0xFF});
  runs.descriptor = 0x08;
  std::string in = scratch.File("rle32-16k.tga");
  WriteFileBytes(in, runs.Encode());
  auto limited = [](const std::vector<std::string>& argv) {
    return RunProgramWithAddressSpace(argv, size_t(2000000) * 1024);
  };
  ChildResult fromFile = limited({TESK_TGA, "convert", "--rle", in, scratch.File("file.tga")});
  ASSERT_EQ(fromFile.status, 0) << fromFile.output;
  ChildResult fromPipe =
      RunFedByPipe(in, {TESK_TGA, "convert", "--rle", "-", scratch.File("pipe.tga")}, limited);
  EXPECT_EQ(fromPipe.status, 0) << fromPipe.output;
  EXPECT_TRUE(ReadFileBytes(scratch.File("pipe.tga")) == ReadFileBytes(scratch.File("file.tga")));
}
#endif

// After "--" nothing is an option: files whose names begin with a dash, even "--help".
TEST(TgaTool, FilesAfterTheEndOfTheOptionsMayBeginWithADash) {
  ScratchDir scratch;
  Bytes file = ReadFileBytes(kPeers + "pillow-stripes-rgba-raw-bottom.tga");
  WriteFileBytes(scratch.File("-x.tga"), file);
  WriteFileBytes(scratch.File("--help"), file);
  // Cuts "file: " and the folder from the front; the next statement cuts the file name too. What
  // stays begins with a line break, so it can be put straight after any name in the expected
  // output.
  std::string block = RunProgram({TESK_TGA, "info", kPeers + "pillow-stripes-rgba-raw-bottom.tga"})
                          .output.substr(std::string("file: ").size() + kPeers.size());
  block = block.substr(block.find('\n'));  // all but the name

  // The names are relative because a full path would not begin with a dash and would prove
  // nothing.
  ChildResult info = RunProgram({TESK_TGA, "info", "--", "-x.tga", "--help"}, {}, scratch.Path());
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.output, "file: -x.tga" + block + "\nfile: --help" + block);

  ChildResult convert =
      RunProgram({TESK_TGA, "convert", "--rle", "--", "-x.tga", "-y.tga"}, {}, scratch.Path());
  EXPECT_EQ(convert.status, 0) << convert.output;
  // Image type 10 shows that --rle, given before the "--", still took effect.
  EXPECT_EQ(ReadFileBytes(scratch.File("-y.tga"))[2], 10);
}

#if !defined(_WIN32)
TEST(TgaTool, LostOutputIsReported) {
  std::string file = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  // A single block is short, so its loss may come to light as late as the final flush; the longer
  // run below covers writes that fail on the way.
  ExpectLostOutputReported({TESK_TGA, "info", file}, "tesk-tga");
  // Enough blocks to fill the output's buffer many times before the end.
  std::vector<std::string> many = {TESK_TGA, "info"};
  many.insert(many.end(), 200, file);
  ExpectLostOutputReported(many, "tesk-tga");
}

// A valid 4 MiB file whose image takes 1 GiB, converted within 600 MB.
TEST(TgaTool, OutOfMemoryIsOneLine) {
  if (const char* why = WhyAddressSpaceCannotBeLimited()) {
    GTEST_SKIP() << why;
  }
  ScratchDir scratch;
  TgaBytes tga;
  tga.colorMapType = 1;
  tga.imageType = 9;
  tga.colorMapLength = 1;
  tga.colorMapEntrySize = 24;
  // The colour map has one entry, and each packet below is a run of 128 pixels with index 0, so
  // every index is in range and memory is what the convert runs out of.
  tga.colorMap = {1, 2, 3};
  tga.width = 16384;
  tga.height = 16384;
  tga.pixelDepth = 8;
  for (int packet = 0; packet < 16384 * 16384 / 128; ++packet) {
    tga.pixels.insert(tga.pixels.end(), {0xFF, 0});
  }
  WriteFileBytes(scratch.File("big.tga"), tga.Encode());
  ChildResult result = RunProgramWithAddressSpace(
      {TESK_TGA, "convert", scratch.File("big.tga"), scratch.File("out.tga")}, 600000 * 1024);
  EXPECT_TRUE(result.exited) << "signal " << result.status;
  EXPECT_EQ(result.status, 1);
  // 17 is the length of " : Out of memory\n". The size is checked first, as the subtraction would
  // wrap round for a shorter output, and it also demands some text before the ending. The search
  // for a line break proves that the output is one line.
  EXPECT_TRUE(result.output.size() > 17 &&
              result.output.compare(result.output.size() - 17, 17, " : Out of memory\n") == 0 &&
              result.output.find('\n') == result.output.size() - 1)
      << result.output;
  EXPECT_FALSE(std::filesystem::exists(scratch.File("out.tga")));
}
#endif

TEST(TgaTool, HelpAndVersion) {
  ExpectHelpAndVersion(TESK_TGA, "tesk-tga");
}

TEST(TgaTool, WrongUsageNamesTheArgumentAtFaultAndWritesNothing) {
  ScratchDir scratch;
  std::string in = kPeers + "pillow-stripes-rgba-raw-bottom.tga";
  struct Case {
    std::vector<std::string> argv;
    std::string problem;
  };
  const Case cases[] = {
      {{TESK_TGA}, "missing command"},
      {{TESK_TGA, "show", in}, "unknown command 'show'"},
      {{TESK_TGA, "info"}, "info needs at least one FILE"},
      {{TESK_TGA, "info", in, "--all"}, "unknown option '--all'"},
      {{TESK_TGA, "info", "--"}, "info needs at least one FILE"},
      {{TESK_TGA, "--", "--version"}, "unknown command '--version'"},
      {{TESK_TGA, "convert", in}, "convert needs IN and OUT"},
      {{TESK_TGA, "convert", in, scratch.File("out.tga"), "--zip"}, "unknown option '--zip'"},
      {{TESK_TGA, "convert", in, scratch.File("out.tga"), "more.tga"},
       "unexpected argument 'more.tga'"},
      {{TESK_TGA, "convert", in, scratch.File("out.tga"), "--", "--rle"},
       "unexpected argument '--rle'"},
      {{TESK_TGA, "convert", in, scratch.File("out.png")},
       "OUT must end in .tga, not '" + scratch.File("out.png") + "'"},
      {{TESK_TGA, "convert", in, scratch.File("tga")},
       "OUT must end in .tga, not '" + scratch.File("tga") + "'"},
      {{TESK_TGA, "info", in, ""}, "a FILE cannot be empty"},
      {{TESK_TGA, "convert", "", scratch.File("out.tga")}, "IN cannot be empty"},
      {{TESK_TGA, "convert", in, ""}, "OUT cannot be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ExpectUsageError(c.argv, "tesk-tga", c.problem);
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

#if !defined(_WIN32)
TEST(TgaTool, AConvertThatCannotBeCompletedLeavesItsOutputAsItWas) {
  ScratchDir dir;
  const Bytes bump = ReadFileBytes(kData + "bump.tga");  // 853,636 bytes, 1,228,818 raw
  const Bytes keep = ReadFileBytes(kData + "light.tga");
  WriteFileBytes(dir.File("bump.tga"), bump);
  WriteFileBytes(dir.File("keep.tga"), keep);
  for (const char* out : {"bump.tga", "keep.tga"}) {
    SCOPED_TRACE(out);
    ChildResult result = RunProgramAfter([] { LimitFileSize(1000000); },
                                         {TESK_TGA, "convert", "bump.tga", out}, dir.Path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, std::string(out) + " : Error while writing file\n");
    EXPECT_TRUE(ReadFileBytes(dir.File("bump.tga")) == bump);
    EXPECT_TRUE(ReadFileBytes(dir.File("keep.tga")) == keep);
    EXPECT_EQ(DirectoryEntries(dir.Path()), (Names{"bump.tga", "keep.tga"}));
  }
}
#endif

#if defined(__linux__)
TEST(TgaTool, AConvertOntoItselfOnAFullDiskLeavesTheFileAsItWas) {
  SmallDisk disk(1500 * 1024);
  if (!disk.Made()) {
    GTEST_SKIP() << "no small file system can be mounted here (needs the privilege to mount)";
  }
  const Bytes bump = ReadFileBytes(kData + "bump.tga");
  WriteFileBytes(disk.File("bump.tga"), bump);
  WriteFileBytes(disk.File("other.bin"), Bytes(400 * 1024, 7));
  ChildResult result = RunProgram({TESK_TGA, "convert", "bump.tga", "bump.tga"}, {}, disk.Path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "bump.tga : Error while writing file\n");
  EXPECT_TRUE(ReadFileBytes(disk.File("bump.tga")) == bump);
  EXPECT_EQ(DirectoryEntries(disk.Path()), (Names{"bump.tga", "other.bin"}));
}
#endif

#if defined(__linux__)
// A file with a second name is written over in place, from a complete temporary file; where the
// disk holds the temporary but not the room that the file must grow by, the file stays as it was.
TEST(TgaTool, ALinkedFileThatTheDiskHasNoRoomToGrowIsLeftAsItWas) {
  SmallDisk disk(1500 * 1024);
  if (!disk.Made()) {
    GTEST_SKIP() << "no small file system can be mounted here (needs the privilege to mount)";
  }
  const Bytes old(10000, 0x5A);
  WriteFileBytes(disk.File("out.tga"), old);
  std::filesystem::create_hard_link(disk.File("out.tga"), disk.File("second.tga"));
  // 1,228,818 bytes raw: the temporary file fits, and then 1.2 MB more would not.
  ChildResult result =
      RunProgram({TESK_TGA, "convert", kData + "bump.tga", "out.tga"}, {}, disk.Path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "out.tga : Error while writing file\n");
  EXPECT_TRUE(ReadFileBytes(disk.File("out.tga")) == old);
  EXPECT_TRUE(ReadFileBytes(disk.File("second.tga")) == old);
  EXPECT_EQ(DirectoryEntries(disk.Path()), (Names{"out.tga", "second.tga"}));
}
#endif

#if defined(TESK_STRACE)
// The lines of a trace that mention `text`, by their place in it.
std::vector<std::pair<size_t, std::string>> TraceLines(const std::string& log,
                                                       const std::string& text) {
  std::ifstream in(log);
  std::vector<std::pair<size_t, std::string>> found;
  std::string line;
  for (size_t n = 0; std::getline(in, line); ++n) {
    if (line.find(text) != std::string::npos) {
      found.emplace_back(n, line);
    }
  }
  return found;
}

// LeakSanitizer, in the sanitizer build, cannot run in a traced program.
std::string NoLeakCheckUnderTrace() {
  // Options already set are kept and the new one is joined to them with a colon: "a=1" becomes
  // "ASAN_OPTIONS=a=1:detect_leaks=0".
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") +
         "detect_leaks=0";
}

TEST(TgaTool, AReplacedFileReachesTheDiskBeforeItsRenameAndANewOneIsNotFlushed) {
  ScratchDir dir;
  ScratchDir logs;
  WriteFileBytes(dir.File("bump.tga"), ReadFileBytes(kData + "bump.tga"));
  WriteFileBytes(dir.File("keep.tga"), ReadFileBytes(kData + "light.tga"));
  for (bool replacing : {true, false}) {
    std::string out = replacing ? "keep.tga" : "new.tga";
    SCOPED_TRACE(out);
    std::string log = logs.File(out + ".trace");
    ChildResult result = RunProgram(
        {TESK_STRACE, "-f", "-y", "-o", log, "-e",
         "trace=fsync,fdatasync,rename,renameat,renameat2", TESK_TGA, "convert", "bump.tga", out},
        {NoLeakCheckUnderTrace()}, dir.Path());
    ASSERT_EQ(result.status, 0) << result.output;
    auto flushes = TraceLines(log, "sync(");
    auto renames = TraceLines(log, "\"" + out + "\")");
    ASSERT_EQ(renames.size(), 1u) << "the temporary file is renamed to " << out;
    EXPECT_NE(renames[0].second.find("\"." + out + "."), std::string::npos) << renames[0].second;
    if (!replacing) {
      EXPECT_TRUE(flushes.empty()) << flushes[0].second;
      continue;
    }
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_NE(flushes[0].second.find("/." + out + "."), std::string::npos) << flushes[0].second;
    EXPECT_LT(flushes[0].first, renames[0].first) << "flushed after the rename";
  }
}

int SignalNumber(const std::string& name) {
  const std::pair<const char*, int> known[] = {{"SIGINT", SIGINT},
                                               {"SIGTERM", SIGTERM},
                                               {"SIGHUP", SIGHUP},
                                               {"SIGPIPE", SIGPIPE},
                                               {"SIGXFSZ", SIGXFSZ}};
  for (const auto& signal : known) {
    if (name == signal.first) {
      return signal.second;
    }
  }
  return -1;
}

// A signal that ends the program, delivered at its third write (the image is some 20 writes),
// ends it as it would have, and leaves the old file and nothing beside it.
TEST(TgaTool, ASaveInterruptedBySignalsLeavesNothingBehind) {
  ScratchDir dir;
  ScratchDir logs;
  WriteFileBytes(dir.File("bump.tga"), ReadFileBytes(kData + "bump.tga"));
  const Bytes old(5000, 0x5A);
  for (const char* signal : {"SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE", "SIGXFSZ"}) {
    SCOPED_TRACE(signal);
    for (const char* out : {"kept.tga", "new.tga"}) {
      SCOPED_TRACE(out);
      std::filesystem::remove(dir.File("new.tga"));
      WriteFileBytes(dir.File("kept.tga"), old);
      ChildResult result =
          RunProgram({TESK_STRACE, "-o", logs.File("trace"), "-e", "trace=write", "-e",
                      std::string("inject=write:signal=") + signal + ":when=3", TESK_TGA, "convert",
                      "bump.tga", out},
                     {NoLeakCheckUnderTrace()}, dir.Path());
      EXPECT_FALSE(result.exited);
      EXPECT_EQ(result.status, SignalNumber(signal));
      EXPECT_TRUE(ReadFileBytes(dir.File("kept.tga")) == old);
      EXPECT_EQ(DirectoryEntries(dir.Path()), (Names{"bump.tga", "kept.tga"}));
    }
  }
}

TEST(TgaTool, AfterItsCreateTheTemporaryFileIsNamedOnlyToPutItInPlace) {
  ScratchDir dir;
  ScratchDir logs;
  WriteFileBytes(dir.File("bump.tga"), ReadFileBytes(kData + "bump.tga"));
  WriteFileBytes(dir.File("keep.tga"), ReadFileBytes(kData + "light.tga"));
  WriteFileBytes(dir.File("linked.tga"), ReadFileBytes(kData + "light.tga"));
  std::filesystem::create_hard_link(dir.File("linked.tga"), dir.File("second-name.tga"));
  struct Case {
    std::string out;
    std::string last;  // the call that names it last: the rename, or the removal once copied
  };
  for (const Case& c :
       {Case{"keep.tga", "rename"}, Case{"new.tga", "rename"}, Case{"linked.tga", "unlink"}}) {
    SCOPED_TRACE(c.out);
    std::string log = logs.File(c.out + ".trace");
    ChildResult result = RunProgram(
        {TESK_STRACE, "-f", "-o", log, "-e", "trace=%file", TESK_TGA, "convert", "bump.tga", c.out},
        {NoLeakCheckUnderTrace()}, dir.Path());
    ASSERT_EQ(result.status, 0) << result.output;
    auto named = TraceLines(log, "\"." + c.out + ".");
    ASSERT_EQ(named.size(), 2u) << "named by more than its create and " << c.last;
    EXPECT_NE(named[0].second.find("O_CREAT|O_EXCL"), std::string::npos) << named[0].second;
    EXPECT_NE(named[0].second.find("O_NOFOLLOW"), std::string::npos) << named[0].second;
    EXPECT_NE(named[0].second.find(", 0600)"), std::string::npos) << named[0].second;
    EXPECT_NE(named[1].second.find(" " + c.last + "at("), std::string::npos) << named[1].second;
  }
}
#endif

}  // namespace
