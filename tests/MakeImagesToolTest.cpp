// The tesk-make-images command as a user runs it.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/Child.h"
#include "support/Files.h"
#include "support/IconLook.h"
#include "support/ToolConventions.h"
#include "tesk/io/CTGA.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data";
// The Windows icon that the build puts into tesk.exe.
const std::string kWindowsIcon = std::string(TESK_SOURCE_DIR) + "/src/app/windows/tesk.ico";
const int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
const int kWindowsIconSizes[] = {16, 24, 32, 48, 256};

std::vector<CColor> LoadSquare(const std::string& path, int size) {
  int width = 0;
  int height = 0;
  CColor* pixels = CTGA.Load(path.c_str(), width, height);
  std::vector<CColor> image(pixels, pixels + width * height);
  delete[] pixels;
  EXPECT_EQ(width, size) << path;
  EXPECT_EQ(height, size) << path;
  image.resize(static_cast<size_t>(size) * size);
  return image;
}

uint32_t LittleEndian(const Bytes& bytes, size_t offset, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | (offset + i < bytes.size() ? bytes[offset + i] : 0);
  }
  return value;
}

// The images of a Windows icon file, read as Windows reads one: the directory, then each entry's
// 32-bit bitmap (bottom row first, its height counting the mask's rows too) and its mask, whose
// bits are set where the image is transparent. Each image in the order of the directory, row 0
// at the top; an entry of another form is a failure.
std::vector<std::vector<CColor>> ReadWindowsIcon(const Bytes& file, std::vector<int>& sizes) {
  std::vector<std::vector<CColor>> images;
  EXPECT_EQ(LittleEndian(file, 0, 2), 0u);  // reserved
  EXPECT_EQ(LittleEndian(file, 2, 2), 1u);  // an icon
  uint32_t count = LittleEndian(file, 4, 2);
  for (uint32_t i = 0; i < count; ++i) {
    size_t entry = 6 + 16 * i;
    int size = file[entry] == 0 ? 256 : file[entry];
    EXPECT_EQ(file[entry + 1], file[entry]) << "not square";
    EXPECT_EQ(LittleEndian(file, entry + 6, 2), 32u);  // bits per pixel
    uint32_t length = LittleEndian(file, entry + 8, 4), at = LittleEndian(file, entry + 12, 4);
    size_t maskRow = (size + 31) / 32 * 4;
    EXPECT_EQ(length, 40 + size * size * 4 + maskRow * size);
    EXPECT_LE(at + length, file.size());
    EXPECT_EQ(LittleEndian(file, at, 4), 40u);
    EXPECT_EQ(LittleEndian(file, at + 4, 4), static_cast<uint32_t>(size));
    EXPECT_EQ(LittleEndian(file, at + 8, 4), static_cast<uint32_t>(size * 2));
    EXPECT_EQ(LittleEndian(file, at + 14, 2), 32u);
    EXPECT_EQ(LittleEndian(file, at + 16, 4), 0u);  // no compression
    if (at + length > file.size()) {
      break;
    }
    std::vector<CColor> image(static_cast<size_t>(size) * size);
    size_t colours = at + 40, mask = colours + size * size * 4;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        size_t p = colours + ((size - 1 - y) * size + x) * 4;
        image[y * size + x] = CColor(file[p + 2], file[p + 1], file[p], file[p + 3]);
        bool transparent = file[mask + (size - 1 - y) * maskRow + x / 8] & (0x80 >> (x % 8));
        EXPECT_EQ(transparent, file[p + 3] == 0) << "the mask at (" << x << ", " << y << ")";
      }
    }
    sizes.push_back(size);
    images.push_back(image);
  }
  return images;
}

// Into a directory that is there, or one made with its missing parents, as tesk-render makes its.
TEST(MakeImagesTool, MakesTheCommittedImages) {
  ScratchDir scratch;
  for (const std::string& dir : {scratch.Path(), scratch.File("new/images")}) {
    SCOPED_TRACE(dir);
    ChildResult result = RunProgram({TESK_MAKE_IMAGES, dir});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "");
    for (const char* name : {"background.tga", "bump.tga", "light.tga"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(ReadFileBytes(dir + kPathSeparator + name) == ReadFileBytes(kData + "/" + name));
    }
  }
}

// The icon at each size of the desktop's themes, and the Windows icon of the sizes that Explorer
// and the taskbar ask for, the same images as the committed one that tesk.exe carries.
TEST(MakeImagesTool, MakesTheCommittedIconAtEachSize) {
  ScratchDir out;
  ChildResult result = RunProgram({TESK_MAKE_IMAGES, "--icons", out.Path()});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
  std::vector<std::string> names = {"tesk.ico"};
  for (int size : kIconSizes) {
    names.push_back("tesk-" + std::to_string(size) + ".tga");
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(DirectoryEntries(out.Path()), names);
  Bytes icon = ReadFileBytes(out.File("tesk.ico"));
  EXPECT_TRUE(icon == ReadFileBytes(kWindowsIcon))
      << "src/app/windows/tesk.ico is not the one made";
  std::vector<int> sizes;
  std::vector<std::vector<CColor>> images = ReadWindowsIcon(icon, sizes);
  EXPECT_EQ(sizes, std::vector<int>(std::begin(kWindowsIconSizes), std::end(kWindowsIconSizes)));
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    std::vector<CColor> tga =
        LoadSquare(out.File("tesk-" + std::to_string(sizes[i]) + ".tga"), sizes[i]);
    EXPECT_TRUE(images[i] == tga) << "the Windows icon's image is not the TGA file's";
  }
}

// At the sizes of menus, panels and file lists the icon is a bright mark on a dark ground, with
// nothing drawn around it, on a light theme and a dark one.
TEST(MakeImagesTool, TheIconReadsAtTheSizesOfMenusAndPanels) {
  ScratchDir out;
  ChildResult result = RunProgram({TESK_MAKE_IMAGES, "--icons", out.Path()});
  ASSERT_EQ(result.status, 0) << result.output;
  for (int size : {16, 24, 32, 48}) {
    std::vector<CColor> icon = LoadSquare(out.File("tesk-" + std::to_string(size) + ".tga"), size);
    for (CColor ground : {kLightGround, kDarkGround}) {
      SCOPED_TRACE(std::to_string(size) + " pixels on " +
                   (ground == kLightGround ? "a light" : "a dark") + " ground");
      EXPECT_EQ(WhyIconDoesNotRead(OverGround(icon, size, ground), size, ground), "");
    }
  }
}

TEST(MakeImagesTool, AFileThatCannotBeWrittenIsTheToolkitsLine) {
  ScratchDir scratch;
  // A directory holding the image's name makes the open fail whatever rights the user has, which a
  // read-only file would not do for root.
  std::filesystem::create_directory(scratch.File("background.tga"));
  ChildResult result = RunProgram({TESK_MAKE_IMAGES, scratch.Path()});
  EXPECT_EQ(result.status, 1);
  // The whole output is compared, so the tool must stop at this failure and print nothing about
  // the other images.
  EXPECT_EQ(result.output, scratch.File("background.tga") + " : Error while opening file\n");
}

// A DIR that names a file, or lies under one, cannot be made: one line, before any image is made.
TEST(MakeImagesTool, ADirThatCannotBeMadeIsOneLine) {
  ScratchDir scratch;
  WriteFileBytes(scratch.File("file"), Bytes(1, 0));
  for (const std::string& dir : {scratch.File("file"), scratch.File("file/images")}) {
    SCOPED_TRACE(dir);
    ChildResult result = RunProgram({TESK_MAKE_IMAGES, dir});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, dir + " : Error while making directory\n");
  }
  // Only the blocking file may remain: neither a directory nor an image was made beside it.
  EXPECT_EQ(DirectoryEntries(scratch.Path()), std::vector<std::string>{"file"});
}

TEST(MakeImagesTool, ADirAfterTheEndOfTheOptionsMayBeginWithADash) {
  ScratchDir scratch;
  std::filesystem::create_directory(scratch.File("-x"));
  ChildResult result = RunProgram({TESK_MAKE_IMAGES, "--", "-x"}, {}, scratch.Path());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(ReadFileBytes(scratch.File("-x/light.tga")) == ReadFileBytes(kData + "/light.tga"));
}

#if !defined(_WIN32)
TEST(MakeImagesTool, OutOfMemoryIsOneLine) {
  if (const char* why = WhyAddressSpaceCannotBeLimited()) {
    GTEST_SKIP() << why;
  }
  ScratchDir out;
  ExpectOutOfMemoryIsOneLine({TESK_MAKE_IMAGES, out.Path()}, "tesk-make-images", "",
                             size_t(24) << 20, size_t(512) << 10, "", out.Path());
}
#endif

#if !defined(_WIN32)
TEST(MakeImagesTool, AnImageThatCannotBeWrittenLeavesNoHalfOfIt) {
  ScratchDir out;
  ChildResult result =
      RunProgramAfter([] { LimitFileSize(100000); }, {TESK_MAKE_IMAGES, out.Path()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, out.File("background.tga") + " : Error while writing file\n");
  EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}
#endif

#if !defined(_WIN32)
// All three images or none: an image that may not be replaced leaves the others as they were.
TEST(MakeImagesTool, AnImageThatMayNotBeReplacedChangesNoneOfThem) {
  ScratchDir out;
  const char* const names[] = {"background.tga", "bump.tga", "light.tga"};
  for (const char* name : names) {
    WriteFileBytes(out.File(name), Bytes(100, 1));
    ASSERT_EQ(chmod(out.File(name).c_str(), std::string(name) == "bump.tga" ? 0444 : 0666), 0);
  }
  ASSERT_EQ(chmod(out.Path().c_str(), 0777), 0);
  ChildResult result = RunProgramAfter(
      [] {
        // Not the superuser, whom no permission stops.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
          std::_Exit(125);
        }
      },
      {TESK_MAKE_IMAGES, out.Path()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, out.File("bump.tga") + " : Error while opening file\n");
  for (const char* name : names) {
    EXPECT_TRUE(ReadFileBytes(out.File(name)) == Bytes(100, 1)) << name << " was replaced";
  }
  EXPECT_EQ(DirectoryEntries(out.Path()),
            (std::vector<std::string>{"background.tga", "bump.tga", "light.tga"}));
}
#endif

#if defined(TESK_NO_MEMORY)
TEST(MakeImagesTool, NoMemoryAtAllIsOneLine) {
  ScratchDir out;
  ExpectNoMemoryAtAllIsOneLine({TESK_MAKE_IMAGES, out.Path()}, "tesk-make-images", TESK_NO_MEMORY,
                               "", out.Path());
}
#endif

TEST(MakeImagesTool, HelpAndVersion) {
  ExpectHelpAndVersion(TESK_MAKE_IMAGES, "tesk-make-images");
}

TEST(MakeImagesTool, WrongUsageNamesTheArgumentAtFaultAndWritesNothing) {
  ScratchDir scratch;
  struct Case {
    std::vector<std::string> argv;
    std::string problem;
  };
  const Case cases[] = {
      {{TESK_MAKE_IMAGES}, "missing DIR"},
      {{TESK_MAKE_IMAGES, ".", "extra"}, "unexpected argument 'extra'"},
      {{TESK_MAKE_IMAGES, "--foo"}, "unknown option '--foo'"},
      {{TESK_MAKE_IMAGES, "--icons"}, "missing DIR"},
      {{TESK_MAKE_IMAGES, "--icons", "--icons", "."}, "repeated option '--icons'"},
      {{TESK_MAKE_IMAGES, "--icons", ".", "extra"}, "unexpected argument 'extra'"},
      {{TESK_MAKE_IMAGES, ".", "-x"}, "unknown option '-x'"},
      {{TESK_MAKE_IMAGES, "--"}, "missing DIR"},
      {{TESK_MAKE_IMAGES, ""}, "DIR cannot be empty"},  // not the root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ExpectUsageError(c.argv, "tesk-make-images", c.problem, scratch.Path());
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

}  // namespace
