// The progress line of tesk-render.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// How far a long run over a known number of items has got, shown on standard error while that is
// a terminal, and nothing otherwise: one line, "frame 120 of 314, 48.2 frames/s", rewritten in
// place with '\r' as the items are done, its figures at most a few times a second.
//
// The line must never be left under anything else the program prints. The program takes it off
// with Hide before it prints, and Advance puts it back. A failure line that the toolkit prints
// on its way to exit, while the line shows, waits in standard output's buffer (made a full one
// for this) until the line has been cleared, as the program exits.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // `total` items, each a `noun` ("frame"), `plural` a second, timed by `now`. Made before
  // anything is printed on standard output, whose buffering it sets.
  Progress(const char* noun, const char* plural, uint64_t total,
           Clock::time_point (*now)() = Clock::now);
  // Clears the line if it still shows: a run cut short leaves no figures behind.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Takes the line off the terminal, the cursor at the start of the line it was on.
  void Hide();
  // Makes way for a line on standard output: hides the line where standard output shares its
  // terminal, and leaves it where standard output goes elsewhere.
  void MakeWayForOutput();
  // Counts one more item done and shows the line, its figures new when they are due.
  void Advance();
  // Shows the figures of every item done and ends the line with a newline.
  void Finish();
  // Hides the line of the progress that shows one, if any: before a message on standard error.
  static void HideActive();

 private:
  std::string Figures(Clock::time_point now) const;
  // Brings the figures to show up to date.
  void Update(Clock::time_point now);
  void Show();

  const char* noun_;
  const char* plural_;
  uint64_t total_;
  Clock::time_point (*now_)();
  uint64_t done_ = 0;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point updated_;  // when text_ was last brought up to date
  uint64_t figuresDone_ = 0;   // the items done that text_ counts
  std::string text_;           // the figures to show
  std::string shown_;          // what the terminal shows, empty when nothing
  int shownColumns_ = 0;       // the terminal's width when it was shown
  bool outputOnTerminal_;      // standard output shares the line's terminal
  static Progress* active_;    // the one whose line an exit clears
};
