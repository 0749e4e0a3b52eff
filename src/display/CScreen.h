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

  // Leaves the screen without a framebuffer; releases nothing, ever.
  CScreen();

  // Starts SDL (timer and video), opens a visible fixed-size window and its accelerated renderer.
  void Open(const char* title, int width, int height);
  // Creates the ARGB8888 texture and the pixel buffer, every pixel 0x00000000.
  void CreateFramebuffer();
  // Fills the pixel buffer with the colour, or clears the renderer to it without a framebuffer.
  void Clear(CColor color);
  // Uploads the pixel buffer (if any) to the window and shows it.
  void Present();
  // Releases the buffer, texture, renderer and window and shuts SDL down.
  void Close();
};

// The one instance; the name also names the class in qualified calls such as CScreen::Open.
extern class CScreen CScreen;
