// The tesk-make-images command as a user runs it.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Child.h"
#include "support/Files.h"
#include "support/ToolConventions.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data";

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

TEST(MakeImagesTool, AFileThatCannotBeWrittenIsTheToolkitsLine) {
  ScratchDir scratch;
  std::filesystem::create_directory(scratch.File("background.tga"));
  ChildResult result = RunProgram({TESK_MAKE_IMAGES, scratch.Path()});
  EXPECT_EQ(result.status, 1);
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
