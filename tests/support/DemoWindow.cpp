#include "support/DemoWindow.h"

#include <thread>
#include <vector>

DemoWindow::DemoWindow(const Process& demo, const std::string& imageFolder, int timeoutMs)
    : demo_(demo),
      timeoutMs_(timeoutMs),
      start_(std::chrono::steady_clock::now()),
      frames_(imageFolder) {}

// Frame n is shown no sooner than n pauses of 16 ms after the start, which bounds the search.
long DemoWindow::AwaitFrameAfter(long previous) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  while (std::chrono::steady_clock::now() < deadline && demo_.Running()) {
    if (window_ == nullptr || !window_->Found()) {
      window_ = std::make_unique<XWindow>("Tesk", demo_.Pid(), 100);
      continue;
    }
    std::vector<uint32_t> shown = window_->Capture();
    if (shown.empty()) {
      window_.reset();  // gone: the one that replaced it is sought next
      continue;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    long n = frames_.Find(shown, previous, elapsed.count() / 16 + 1);
    if (n >= 0) {
      return n;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}
