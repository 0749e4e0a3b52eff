#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A top-level window of the X server named by DISPLAY, seen from outside the program that owns
// it, as a window manager or a screenshot tool sees it. On Windows it is the desktop's window,
// seen through the Win32 calls that such tools use there.
class XWindow {
 public:
  // Waits up to `timeoutMs` for a mapped window with this title, owned by process `pid`; tests
  // run side by side on one server. Found() tells whether it came.
  XWindow(const std::string& title, int pid, int timeoutMs);
  ~XWindow();
  XWindow(const XWindow&) = delete;
  XWindow& operator=(const XWindow&) = delete;

  bool Found() const { return window_ != 0; }
  // The window's size; 0 once it is gone.
  int Width() const;
  int Height() const;
  // The window's content as 0xRRGGBB values, row-major, row 0 at the top; empty once it is gone.
  std::vector<uint32_t> Capture() const;
  // Sends WM_DELETE_WINDOW, the message a window manager sends when the user clicks close.
  void RequestClose() const;
  // Moves the pointer to (x, y) of the window through the XTest extension, as a mouse would; the
  // motion reaches the X server at once, and the program when it next reads its events.
  void MovePointer(int x, int y) const;
  // Presses and releases a letter key `count` times through XTest, and turns the mouse wheel by
  // `count` notches, with the pointer in the middle of the window, where such input goes.
  void TypeKeys(int count) const;
  void TurnWheel(int count) const;
#if defined(_WIN32)
  // The text of the window's static controls, as UTF-8: a message box's message.
  std::string Text() const;
#endif

 private:
  struct _XDisplay* display_ = nullptr;
  uintptr_t window_ = 0;
};
