// The progress line of tesk-render on a terminal.
#include "Progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tesk/common/Platform.h"

namespace {

// A person reads a figure that changes four times a second; faster, it is a blur.
const std::chrono::milliseconds kUpdateEvery(250);

void Write(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);  // a console's standard error may have a buffer
}

}  // namespace

Progress* Progress::active_ = nullptr;

namespace {

// Whether figures show on a line not yet ended, for an interruption to end it.
volatile bool lineOpen = false;

void EndOpenLine() {
  if (lineOpen) {
    WriteToStandardErrorNow("\n");
  }
}

}  // namespace

Progress::Progress(const char* noun, const char* plural, uint64_t total, Clock::time_point (*now)())
    : noun_(noun),
      plural_(plural),
      total_(total),
      now_(now),
      enabled_(IsTerminal(stderr)),
      outputOnTerminal_(IsTerminal(stdout)) {
  if (!enabled_) {
    return;
  }
  // A terminal's standard output goes out line by line, so that a failure line would come out
  // at once, after the figures; held until exit, it comes after HideActive has cleared them at
  // exit.
  std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
  static bool registered = false;
  if (!registered) {
    std::atexit(HideActive);
    OnInterruption(EndOpenLine);
    registered = true;
  }
  active_ = this;
  start_ = now_();
  Update(start_);
  Show();
}

Progress::~Progress() {
  Hide();
  if (active_ == this) {
    active_ = nullptr;
  }
}

// Allocates nothing: it runs too as a run cut short by running out of memory unwinds.
void Progress::Hide() {
  if (shown_.empty()) {
    return;
  }
  // In one write where the line fits the buffer, as it always does: each byte of an unbuffered
  // stream would be a write of its own.
  char blank[256];
  size_t size = std::min(shown_.size(), sizeof blank - 3);
  blank[0] = '\r';
  std::memset(blank + 1, ' ', size);
  blank[size + 1] = '\r';
  blank[size + 2] = '\0';
  Write(blank);
  shown_.clear();
  lineOpen = false;
}

void Progress::MakeWayForOutput() {
  if (outputOnTerminal_) {
    Hide();
  }
}

void Progress::Advance() {
  ++done_;
  Clock::time_point now = now_();
  if (done_ >= total_ || now - updated_ >= kUpdateEvery) {
    Update(now);
  }
  Show();
}

void Progress::Finish() {
  if (!enabled_) {
    return;
  }
  if (figuresDone_ != done_) {
    Update(now_());
  }
  Show();
  Write("\n");
  shown_.clear();
  lineOpen = false;
  enabled_ = false;
}

void Progress::Update(Clock::time_point now) {
  text_ = Figures(now);
  updated_ = now;
  figuresDone_ = done_;
}

std::string Progress::Figures(Clock::time_point now) const {
  char figures[128];
  int length =
      std::snprintf(figures, sizeof figures, "%s %" PRIu64 " of %" PRIu64, noun_, done_, total_);
  double seconds = std::chrono::duration<double>(now - start_).count();
  if (done_ > 0 && seconds > 0 && length > 0) {
    std::snprintf(figures + length, sizeof figures - length, ", %.1f %s/s", done_ / seconds,
                  plural_);
  }
  return figures;
}

// Rewrites the line where it shows something else: shorter figures are padded with spaces to
// cover the longer ones before them. The figures keep to one column less than the terminal has,
// since a character in the last column makes some terminals wrap.
void Progress::Show() {
  if (!enabled_) {
    return;
  }
  int columns = TerminalColumns(stderr);
  std::string text = text_;
  if (columns > 1 && text.size() > static_cast<size_t>(columns - 1)) {
    text.resize(columns - 1);
  }
  if (text == shown_ && columns == shownColumns_) {
    return;
  }
  std::string line = "\r" + text;
  size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : shown_.size();
  if (text.size() < std::min(shown_.size(), width)) {
    line.append(std::min(shown_.size(), width) - text.size(), ' ');
  }
  Write(line.c_str());
  shown_ = text;
  shownColumns_ = columns;
  lineOpen = true;
}

void Progress::HideActive() {
  if (active_ != nullptr) {
    active_->Hide();
  }
}
