// Replays the fuzzing seeds and every input that fuzzing ever found against the reader: each
// must load, or end with one of the reader's own lines and status 1, and never crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/Child.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One line that only the reader or the file layer prints.
bool IsCleanFailure(const std::string& output) {
  if (output.find('\n') != output.size() - 1) {
    return false;
  }
  if (output.rfind("TGA ", 0) == 0 && EndsWith(output, " : Wrong format\n")) {
    return true;
  }
  for (const char* operation : {"opening", "reading", "seeking", "closing"}) {
    if (EndsWith(output, std::string(" : Error while ") + operation + " file\n")) {
      return true;
    }
  }
  return false;
}

TEST(FuzzReplay, SeedsAndFindingsLoadOrFailCleanly) {
  int replayed = 0;
  for (const char* folder : {"seeds", "findings"}) {
    std::string path = std::string(TESK_SOURCE_DIR) + "/tests/fuzz/" + folder;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      if (entry.path().filename().string()[0] == '.') {
        continue;
      }
      SCOPED_TRACE(entry.path().string());
      ChildResult result = RunProgram({TESK_FUZZ_HARNESS, entry.path().string()});
      EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
      if (result.status == 0) {
        EXPECT_EQ(result.output, "");
      } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(IsCleanFailure(result.output)) << result.output;
      }
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
