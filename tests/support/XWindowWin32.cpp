// The Windows view of a top-level window: found by its title and owner, read back from the
// screen, closed as the desktop closes it.
#include <windows.h>

#include <chrono>

#include "XWindow.h"

namespace {

// Travels through EnumWindows as its LPARAM, carrying the criteria in and the handle out. `title`
// is borrowed, which is enough because the enumeration finishes before the call returns.
struct Search {
  const std::string* title;
  DWORD pid;
  HWND found;
};

// Returning FALSE ends the enumeration at the first match; TRUE moves on to the next window.
BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
  Search* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[256];
  if (owner == search->pid && IsWindowVisible(window) &&
      GetWindowTextA(window, name, sizeof name) > 0 && *search->title == name) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Called for each child control; those of another class or without text are passed over, and texts
// are joined with nothing between them.
BOOL CALLBACK AppendStaticText(HWND control, LPARAM parameter) {
  std::string* text = reinterpret_cast<std::string*>(parameter);
  char kind[16];
  wchar_t wide[1024];
  int n = GetWindowTextW(control, wide, 1024);
  if (GetClassNameA(control, kind, sizeof kind) > 0 && _stricmp(kind, "Static") == 0 && n > 0) {
    // The first call only measures. `n` leaves out the terminator, so none gets into the string: a
    // lone "é" has `n` 1 and `bytes` 2.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, n, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, n, &utf8[0], bytes, nullptr, nullptr);
    *text += utf8;
  }
  return TRUE;
}

HWND Handle(uintptr_t window) {
  return reinterpret_cast<HWND>(window);
}

}  // namespace

XWindow::XWindow(const std::string& title, int pid, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Starts afresh on each pass, so `found` is null unless this pass sets it.
    Search search{&title, static_cast<DWORD>(pid), nullptr};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    window_ = reinterpret_cast<uintptr_t>(search.found);
    // Tested after the search, so a timeout of 0 still looks once.
    if (window_ != 0 || std::chrono::steady_clock::now() >= deadline) {
      return;
    }
    Sleep(20);
  }
}

// The window belongs to the other program, so there is nothing to release.
XWindow::~XWindow() {}

int XWindow::Width() const {
  RECT client;
  return GetClientRect(Handle(window_), &client) ? client.right - client.left : 0;
}

int XWindow::Height() const {
  RECT client;
  return GetClientRect(Handle(window_), &client) ? client.bottom - client.top : 0;
}

// What the screen shows where the window's client area is, as a screenshot takes it.
std::vector<uint32_t> XWindow::Capture() const {
  int width = Width(), height = Height();
  POINT origin{0, 0};
  // The copy below reads from the whole screen, so it needs the client area's corner in screen
  // coordinates.
  ClientToScreen(Handle(window_), &origin);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // row 0 at the top
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  // The section's memory is directly readable through `bits`, and BitBlt fills it. At 32 bits a
  // pixel, rows have no padding, so one index can run over the whole image.
  HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<uint32_t> pixels;
  if (bitmap != nullptr) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY)) {
      const uint32_t* rows = static_cast<const uint32_t*>(bits);
      for (int i = 0; i < width * height; ++i) {
        // Blue is the lowest byte, so each word already reads 0xRRGGBB below an unused top byte.
        pixels.push_back(rows[i] & 0xFFFFFF);
      }
    }
    // A bitmap cannot be deleted while it is selected into a device context.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

void XWindow::RequestClose() const {
  // Posted, so the call returns without waiting for the program to handle it.
  PostMessageA(Handle(window_), WM_CLOSE, 0, 0);
}

std::string XWindow::Text() const {
  std::string text;
  EnumChildWindows(Handle(window_), AppendStaticText, reinterpret_cast<LPARAM>(&text));
  return text;
}

void XWindow::MovePointer(int x, int y) const {
  POINT at{x, y};
  ClientToScreen(Handle(window_), &at);
  SetCursorPos(at.x, at.y);
}
