#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "support/Child.h"
#include "support/EffectFrames.h"
#include "support/XWindow.h"

// The window of a running demo that shows its frames, each matched to a frame rendered from the
// images in `imageFolder`. SDL may replace the first window it maps with another when the
// renderer starts, so the window is sought anew until one shows a frame.
class DemoWindow {
 public:
  DemoWindow(const Process& demo, const std::string& imageFolder, int timeoutMs = 10000);

  // Waits for a frame later than `previous` on the screen and gives its number, or -1.
  long AwaitFrameAfter(long previous);
  // The window that showed the last frame found.
  const XWindow& Window() const { return *window_; }

 private:
  const Process& demo_;
  int timeoutMs_;
  std::chrono::steady_clock::time_point start_;
  EffectFrames frames_;
  std::unique_ptr<XWindow> window_;
};
