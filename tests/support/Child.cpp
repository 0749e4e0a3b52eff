/*
 * Runs a test body or a program as a child process and collects what it printed and how it ended.
 * RunInChild tries RunForked first; when that returns false, it starts the test program again,
 * filtered to the current test. That process repeats the test from its start, taking earlier
 * results and scratch directories from a replay file, until it reaches the call whose body it has
 * to run. Both processes count on the test making the same calls in the same order.
 */
#include "Child.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "ChildPlatform.h"

// A re-run child finds in its environment the test it belongs to and a file with what came
// before its call: the parent's scratch directories, then the results of the earlier child runs.
// What it writes after the marker line is the body's output.
namespace {

const char* const kTestVariable = "TESK_CHILD_TEST";
const char* const kReplayVariable = "TESK_CHILD_REPLAY";
const char* const kMarker = "--- the child's own output starts here ---";

std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info == nullptr ? "" : std::string(info->test_suite_name()) + "." + info->name();
}

// What the current test has done so far, in the parent and in a re-run child alike.
struct TestHistory {
  std::string test;
  std::vector<std::string> scratchDirs;
  std::vector<ChildResult> results;
  // The next entries to hand out in a re-run child; the parent leaves both at 0.
  size_t scratchReused = 0;
  size_t callsMade = 0;
  bool replayRead = false;
};

// One object serves the whole process and is emptied when the current test's name changes, so
// nothing carries over from one test to the next.
TestHistory& History() {
  static TestHistory history;
  std::string test = CurrentTestName();
  if (history.test != test) {
    history = TestHistory();
    history.test = test;
  }
  return history;
}

bool InReRunChild() {
  const char* test = std::getenv(kTestVariable);
  return test != nullptr && CurrentTestName() == test;
}

void WriteReplay(const std::string& path, const TestHistory& history) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << history.scratchDirs.size() << '\n';
  for (const std::string& dir : history.scratchDirs) {
    out << dir << '\n';
  }
  // Each output is preceded by its length, since it may hold newlines: "hi\n" from a child that
  // exited with 0 is written as "1 0 3", a newline, then the three bytes. The results need no
  // count, as they run to the end of the file.
  for (const ChildResult& result : history.results) {
    out << result.exited << ' ' << result.status << ' ' << result.output.size() << '\n'
        << result.output;
  }
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

// In a re-run child, once: what the parent had done before this child's call.
void ReadReplay(TestHistory& history) {
  if (history.replayRead) {
    return;
  }
  history.replayRead = true;
  std::ifstream in(std::getenv(kReplayVariable), std::ios::binary);
  size_t dirs = 0;
  in >> dirs;
  // Skips the newline after the count; otherwise getline would take it for an empty first
  // directory.
  in.ignore(1);
  for (size_t i = 0; i < dirs; ++i) {
    std::string dir;
    std::getline(in, dir);
    history.scratchDirs.push_back(dir);
  }
  ChildResult result;
  size_t size = 0;
  while (in >> result.exited >> result.status >> size && in.ignore(1)) {
    result.output.assign(size, '\0');
    in.read(&result.output[0], static_cast<std::streamsize>(size));
    history.results.push_back(result);
  }
}

// In a re-run child: replays an earlier call's result, or runs this call's body and ends.
ChildResult ActAsChild(const std::function<void()>& body) {
  TestHistory& history = History();
  ReadReplay(history);
  // With two results replayed, calls 0 and 1 return them and call 2 runs its body.
  size_t call = history.callsMade++;
  if (call < history.results.size()) {
    return history.results[call];
  }
  std::printf("\n%s\n", kMarker);
  // Flushed now so that the marker is out even if the body ends the process abruptly.
  std::fflush(stdout);
  body();
  std::fflush(nullptr);
  // Ends here so that the rest of the test does not run in the child; _Exit flushes no streams,
  // hence the flush before it.
  std::_Exit(0);
}

ChildResult RunAgain(const TestHistory& history) {
  static int replays = 0;
  std::string replay =
      (std::filesystem::temp_directory_path() /
       ("tesk-replay-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(replays++)))
          .string();
  WriteReplay(replay, history);
  ChildResult result = RunProgram({SelfPath(), "--gtest_filter=" + history.test},
                                  {std::string(kTestVariable) + "=" + history.test,
                                   std::string(kReplayVariable) + "=" + replay},
                                  "", 120000);
  std::filesystem::remove(replay);
  std::string marker = std::string("\n") + kMarker + "\n";
  size_t at = result.output.rfind(marker);
  if (at == std::string::npos) {
    throw std::runtime_error("the re-run child never reached its call:\n" + result.output);
  }
  // Drops the marker and what the test framework printed before it.
  result.output.erase(0, at + marker.size());
  return result;
}

}  // namespace

ChildResult RunInChild(const std::function<void()>& body) {
  if (InReRunChild()) {
    return ActAsChild(body);
  }
  ChildResult result;
  if (RunForked(body, result)) {
    return result;
  }
  TestHistory& history = History();
  result = RunAgain(history);
  // Added only after the run: the replay file must hold just the earlier calls, or the child would
  // replay this one instead of running its body.
  history.results.push_back(result);
  return result;
}

void NoteScratchDir(const std::string& path) {
  History().scratchDirs.push_back(path);
}

bool ReuseScratchDir(std::string& path) {
  if (!InReRunChild()) {
    return false;
  }
  TestHistory& history = History();
  ReadReplay(history);
  // Running out of directories means that the child's test took another course than its parent's.
  if (history.scratchReused >= history.scratchDirs.size()) {
    throw std::runtime_error("the re-run child made more scratch directories than its parent");
  }
  path = history.scratchDirs[history.scratchReused++];
  return true;
}

namespace {

ChildResult RunToTheEnd(Process& process, const std::string& name, int timeoutMs) {
  if (!process.WaitForExit(timeoutMs)) {
    throw std::runtime_error(name + " did not end in time");
  }
  return process.Result();
}

}  // namespace

ChildResult RunProgram(const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment,
                       const std::string& workingDirectory, int timeoutMs) {
  Process process(argv, environment, workingDirectory);
  return RunToTheEnd(process, argv[0], timeoutMs);
}

ChildResult RunProgramForErrors(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment,
                                const std::string& workingDirectory) {
  Process process(argv, environment, workingDirectory, true);
  return RunToTheEnd(process, argv[0], 20000);
}

bool ProgramsRunUnderAnEmulator() {
  return std::strlen(TESK_EMULATOR) != 0;
}
