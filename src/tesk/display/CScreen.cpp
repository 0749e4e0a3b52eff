// The screen: the window, renderer, texture and CPU pixel buffer, opened, presented and closed.
#include "CScreen.h"

#include <cstring>
#include <new>

#include "CSDL.h"

class CScreen CScreen;

CScreen::CScreen()
    : width(0), height(0), window(nullptr), renderer(nullptr), texture(nullptr), pixels(nullptr) {}

void CScreen::ReleaseFramebuffer() {
  if (pixels == nullptr) {
    return;
  }
  delete[] pixels;
  pixels = nullptr;
  CSDL.DestroyTexture(texture);
  texture = nullptr;
}

void CScreen::Open(const char* title, int width, int height) {
  CSDL.Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
  this->width = width;
  this->height = height;
  window = CSDL.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                             SDL_WINDOW_SHOWN);
  // No vertical sync: the frame loop's own pause sets the pace.
  renderer = CSDL.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
}

void CScreen::CreateFramebuffer() {
  ReleaseFramebuffer();  // a second call replaces the first framebuffer instead of leaking it
  texture = CSDL.CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width,
                               height);
  // The count is computed in size_t so that a huge screen fails to allocate rather than wrap.
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  pixels = new (std::nothrow) CColor[count];
  if (pixels == nullptr) {
    CSDL.OutOfMemory("CScreen::CreateFramebuffer");
  }
  // Zero, not the opaque black of construction: callers clear to the colour they want.
  std::memset(static_cast<void*>(pixels), 0, count * sizeof(CColor));
}

void CScreen::Clear(CColor color) {
  if (pixels != nullptr) {
    int64_t count = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < count; ++i) {
      pixels[i] = color;
    }
    return;
  }
  uint32_t argb = color.Value();
  CSDL.SetRenderDrawColor(renderer, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                          argb >> 24);
  CSDL.RenderClear(renderer);
}

void CScreen::Present() {
  if (pixels != nullptr) {
    CSDL.UpdateTexture(texture, nullptr, pixels, width * 4);
    CSDL.RenderCopy(renderer, texture, nullptr, nullptr);
  }
  CSDL.RenderPresent(renderer);
}

void CScreen::Close() {
  // Back to the state before Open, so that a second Close, or drawing after Close, touches
  // nothing that was released.
  if (window == nullptr) {
    return;
  }
  ReleaseFramebuffer();
  CSDL.DestroyRenderer(renderer);
  CSDL.DestroyWindow(window);
  CSDL.Quit();
  renderer = nullptr;
  window = nullptr;
  width = 0;
  height = 0;
}
