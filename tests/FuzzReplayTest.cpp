// Replays the fuzzing seeds and every input that fuzzing ever found. The reader's inputs must
// load, or end with one of the reader's own lines and status 1, and never crash; loaded one after
// another in one process, with exit turned into a return to the loop, they must give the same
// lines. The writer's and the drawing primitives' inputs must pass their targets' checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

// The files directly in each folder under tests/fuzz/, in name order.
std::vector<std::string> Inputs(const std::vector<std::string>& folders) {
  std::vector<std::string> paths;
  for (const std::string& folder : folders) {
    std::string path = std::string(TESK_SOURCE_DIR) + "/tests/fuzz/" + folder;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
        names.push_back(entry.path().string());
      }
    }
    std::sort(names.begin(), names.end());
    paths.insert(paths.end(), names.begin(), names.end());
  }
  return paths;
}

TEST(FuzzReplay, ReaderInputsLoadOrFailCleanly) {
  std::vector<std::string> inputs = Inputs({"seeds", "findings"});
  ASSERT_FALSE(inputs.empty());
  std::string lines;
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    ChildResult result = RunProgram({TESK_FUZZ_LOAD_FORK, input});
    EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
    if (result.status == 0) {
      EXPECT_EQ(result.output, "");
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(IsCleanFailure(result.output)) << result.output;
    }
    lines += result.output;
  }
  // Without inputs that fail, the return from exit to the loop would go untested.
  EXPECT_NE(lines, "");

  std::vector<std::string> argv = {TESK_FUZZ_LOAD};
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  ChildResult loop = RunProgram(argv);
  EXPECT_TRUE(loop.exited) << "ended by signal " << loop.status;
  EXPECT_EQ(loop.status, 0);
  EXPECT_EQ(loop.output, lines);
}

// Each input of a target that checks its own properties passes them; all run in one process,
// which names the input that fails on standard error.
void ExpectPasses(const char* target, const std::vector<std::string>& folders) {
  std::vector<std::string> argv = {target};
  std::vector<std::string> inputs = Inputs(folders);
  ASSERT_FALSE(inputs.empty());
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  ChildResult result = RunProgram(argv);
  EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
  EXPECT_EQ(result.status, 0);
}

TEST(FuzzReplay, WriterInputsPassTheirChecks) {
  ExpectPasses(TESK_FUZZ_SAVE, {"seeds-save", "findings/save"});
}

TEST(FuzzReplay, DrawingInputsPassTheirChecks) {
  ExpectPasses(TESK_FUZZ_DRAW, {"seeds-draw", "findings/draw"});
}

}  // namespace
