// The progress line of the tools, on a pseudo-terminal and with a clock of the test's own, so that
// its figures are known: a line that shrinks must leave nothing of the longer one behind.
#if !defined(_XOPEN_SOURCE)
#define _XOPEN_SOURCE 700  // pseudo-terminals are X/Open's
#endif

#include "Progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/Terminal.h"

namespace {

using Clock = Progress::Clock;

Clock::time_point start = Clock::now();
double seconds = 0;  // what the clock shows, after start

Clock::time_point FakeNow() {
  return start +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Standard error on a pseudo-terminal for as long as it lives; Shown gives what reached it.
class ErrorsOnATerminal {
 public:
  ErrorsOnATerminal() {
    shown_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (shown_ < 0 || grantpt(shown_) != 0 || unlockpt(shown_) != 0) {
      std::abort();
    }
    int program = open(ptsname(shown_), O_RDWR | O_NOCTTY);
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(program, STDERR_FILENO);
    close(program);
  }
  ~ErrorsOnATerminal() {
    Restore();
    close(shown_);
  }
  // Gives standard error back and returns every byte the terminal got.
  std::string Shown() {
    Restore();
    fcntl(shown_, F_SETFL, O_NONBLOCK);
    std::string bytes;
    char chunk[4096];
    for (ssize_t got; (got = read(shown_, chunk, sizeof chunk)) > 0;) {
      bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
  }

 private:
  void Restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }
  int shown_ = -1;
  int saved_ = -1;
};

TEST(ProgressLine, FiguresThatShrinkLeaveNothingOfTheLongerOnesBehind) {
  ErrorsOnATerminal terminal;
  {
    seconds = 0;
    Progress progress("frame", "frames", 100, FakeNow);
    for (int done = 1; done <= 50; ++done) {
      seconds = 0.01 * done;
      progress.Advance();
    }
    seconds = 5.0;  // 51 frames in 5 s: "10.2 frames/s"
    progress.Advance();
    seconds = 52 / 9.8;  // and then "9.8 frames/s", one character shorter
    progress.Advance();
    progress.Finish();
  }
  std::string shown = terminal.Shown();
  ASSERT_NE(shown.find("frame 51 of 100, 10.2 frames/s"), std::string::npos) << shown;
  EXPECT_EQ(ScreenLines(shown), (std::vector<std::string>{"frame 52 of 100, 9.8 frames/s", ""}))
      << shown;
}

}  // namespace
