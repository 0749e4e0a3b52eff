/*
 * Finds another program's window by walking the X server's window tree, then reads its pixels and
 * sends it input over the same connection. The constructor repeats the walk until a window matches
 * or the time is up. The other methods use the connection and window unchecked, so Found() must be
 * true before they are called. Xlib buffers requests, which is why each method that sends
 * something ends with a flush.
 */
#include "XWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Gives -1 when the window has no such property or it does not hold exactly one value, so it
// matches no real process.
long OwnerPid(Display* display, Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (count == 1) {
      // Xlib hands back 32-bit properties as an array of long, even where long has 64 bits.
      pid = *reinterpret_cast<long*>(data);
    }
    XFree(data);
  }
  return pid;
}

// Depth first, testing `parent` before its children, and 0 when nothing matches. It must descend
// below the root's children because window managers often put a program's window inside a frame of
// their own.
Window Find(Display* display, Window parent, const std::string& title, int pid) {
  char* name = nullptr;
  if (XFetchName(display, parent, &name) && name != nullptr) {
    bool match = title == name && OwnerPid(display, parent) == pid;
    XFree(name);
    XWindowAttributes attributes;
    if (match && XGetWindowAttributes(display, parent, &attributes) &&
        attributes.map_state == IsViewable) {
      return parent;
    }
  }
  Window root, grandparent;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, parent, &root, &grandparent, &children, &count)) {
    // Ends at the first match but still falls through to free the list.
    for (unsigned i = 0; i < count && found == 0; ++i) {
      found = Find(display, children[i], title, pid);
    }
    XFree(children);
  }
  return found;
}

// Windows of other programs come and go while we walk the tree; a request on one that has just
// gone is no reason to stop.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

XWindow::XWindow(const std::string& title, int pid, int timeoutMs) {
  // Process-wide, and needed before the first walk: Xlib's default handler ends the process on a
  // protocol error.
  XSetErrorHandler(IgnoreErrors);
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The search comes before the clock, so even a timeout of 0 looks once.
  while ((window_ = Find(display_, DefaultRootWindow(display_), title, pid)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

XWindow::~XWindow() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
}

int XWindow::Width() const {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window_, &attributes) ? attributes.width : 0;
}

int XWindow::Height() const {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window_, &attributes) ? attributes.height : 0;
}

std::vector<uint32_t> XWindow::Capture() const {
  int width = Width();
  int height = Height();
  std::vector<uint32_t> pixels;
  XImage* image = XGetImage(display_, window_, 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) {
    return pixels;
  }
  pixels.reserve(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Keeps the 24 colour bits and clears whatever the server leaves above them.
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return pixels;
}

void XWindow::RequestClose() const {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display_, window_, False, NoEventMask, &event);
  XFlush(display_);
}

void XWindow::MovePointer(int x, int y) const {
  int rootX = 0, rootY = 0;
  Window child;
  // XTest takes screen coordinates: for a window at (100, 50), the point (10, 20) becomes (110,
  // 70).
  XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &rootX, &rootY,
                        &child);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
  XFlush(display_);
}

void XWindow::TypeKeys(int count) const {
  MovePointer(Width() / 2, Height() / 2);
  KeyCode key = XKeysymToKeycode(display_, XK_a);
  for (int i = 0; i < count; ++i) {
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    // Each press is released at once, so the key never stays down to auto-repeat.
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
  }
  XFlush(display_);
}

void XWindow::TurnWheel(int count) const {
  MovePointer(Width() / 2, Height() / 2);
  const unsigned wheelUp = 4;  // X reports each notch as a press and release of button 4
  for (int i = 0; i < count; ++i) {
    XTestFakeButtonEvent(display_, wheelUp, True, CurrentTime);
    XTestFakeButtonEvent(display_, wheelUp, False, CurrentTime);
  }
  XFlush(display_);
}
