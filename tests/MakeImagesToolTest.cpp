// The tesk-make-images command as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/Child.h"
#include "support/Files.h"
#include "support/ToolConventions.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data";

TEST(MakeImagesTool, MakesTheCommittedImages) {
  ScratchDir out;
  ChildResult result = RunProgram({TESK_MAKE_IMAGES, out.Path()});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
  for (const char* name : {"background.tga", "bump.tga", "light.tga"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadFileBytes(out.File(name)) == ReadFileBytes(kData + "/" + name));
  }
}

TEST(MakeImagesTool, AFileThatCannotBeWrittenIsTheToolkitsLine) {
  ScratchDir scratch;
  ChildResult result = RunProgram({TESK_MAKE_IMAGES, scratch.File("none")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, scratch.File("none") + "/background.tga : Error while opening file\n");
}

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

TEST(MakeImagesTool, HelpAndVersion) {
  ExpectHelpAndVersion(TESK_MAKE_IMAGES, "tesk-make-images");
}

TEST(MakeImagesTool, WrongUsageNamesTheArgumentAtFaultAndWritesNothing) {
  ScratchDir scratch;
  ExpectUsageError({TESK_MAKE_IMAGES}, "tesk-make-images", "missing DIR", scratch.Path());
  ExpectUsageError({TESK_MAKE_IMAGES, ".", "extra"}, "tesk-make-images",
                   "unexpected argument 'extra'", scratch.Path());
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

}  // namespace
