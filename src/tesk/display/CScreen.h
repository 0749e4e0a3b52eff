// The screen and its drawing primitives.
#pragma once

#include <SDL.h>

#include "../common/CColor.h"

// The window, its renderer and, once created, a framebuffer: a static ARGB8888 texture and a
// CPU pixel buffer of the same size. Without a framebuffer, clearing and presenting go through
// the renderer; with one, all drawing goes into `pixels` and presenting uploads it whole.
class CScreen {
 public:
  int width;
  int height;
  SDL_Window* window;
  SDL_Renderer* renderer;
  SDL_Texture* texture;
  // Pixel (x, y) is pixels[x + y * width]; null while the screen has no framebuffer.
  CColor* pixels;

  // Leaves the screen without a window or framebuffer; the destructor releases nothing.
  CScreen();

  // Starts SDL (timer and video), opens a visible fixed-size window and its accelerated renderer.
  void Open(const char* title, int width, int height);
  // Creates the ARGB8888 texture and the pixel buffer, every pixel 0x00000000; a framebuffer
  // made before is released first. A buffer that cannot be allocated is fatal, "Error in
  // CScreen::CreateFramebuffer : Out of memory".
  void CreateFramebuffer();
  // Fills the pixel buffer with the colour, or clears the renderer to it without a framebuffer.
  void Clear(CColor color);
  // Uploads the pixel buffer (if any) to the window and shows it.
  void Present();
  // Releases the buffer, texture, renderer and window, shuts SDL down and leaves the screen as
  // constructed: a second Close does nothing, and drawing afterwards draws nothing.
  void Close();

  // Drawing into the pixel buffer, one colour stored unchanged, no blending. Each primitive
  // writes exactly its pixels that lie inside the screen, and nothing without a framebuffer.

  // The outline from (left, top) to (right, bottom), both corners included.
  void DrawRect(int left, int top, int right, int bottom, CColor color);
  // Every (x, y) with left <= x < right and top <= y < bottom: right and bottom excluded.
  void FillRect(int left, int top, int right, int bottom, CColor color);
  // A Bresenham line from (x0, y0) to (x1, y1), both ends included; a zero-length line writes
  // nothing. Exact halves round towards the end point.
  void DrawLine(int x0, int y0, int x1, int y1, CColor color);
  // The midpoint circle of `radius` about (cx, cy); nothing for a negative radius.
  void DrawCircle(int cx, int cy, int radius, CColor color);
  // The disc whose rows and outermost columns are those of DrawCircle with the same arguments.
  void FillCircle(int cx, int cy, int radius, CColor color);

 private:
  // Frees the pixel buffer and destroys the texture, if there are any.
  void ReleaseFramebuffer();
};

// The one instance; the name also names the class in qualified calls such as CScreen::Open.
extern class CScreen CScreen;
