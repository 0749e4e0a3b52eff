// The SDL call layer: one wrapper per SDL call used, each failure a line and exit status 1.
#include "CSDL.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

class CSDL CSDL;

namespace {

// Whether SDL's video runs on a driver that shows nothing although nobody asked for one: with
// no display to reach, SDL falls back on its offscreen driver, and the program would run unseen.
bool FellBackOnAnInvisibleDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  bool invisible = driver != nullptr &&
                   (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  return invisible && SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr;
}

// A display variable that names a display, as "value (NAME)", or empty.
std::string Named(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') {
    return "";
  }
  return std::string(value) + " (" + variable + ")";
}

// Why SDL found no display: none was named, or those named could not be reached.
std::string NoDisplayText() {
  const char* advice = "or choose a video driver with SDL_VIDEODRIVER";
  std::string x11 = Named("DISPLAY"), wayland = Named("WAYLAND_DISPLAY");
  if (x11.empty() && wayland.empty()) {
    return std::string("No display to show a window on: set DISPLAY or WAYLAND_DISPLAY, ") + advice;
  }
  std::string named = x11.empty() ? wayland : wayland.empty() ? x11 : x11 + " nor " + wayland;
  return "Cannot reach the display " + named + ": start it, name one that runs, " + advice;
}

}  // namespace

void CSDL::Fatal(const char* name) {
  // Fetched first: printing must not disturb the text.
  const char* text = SDL_GetError();
  std::printf("Error in %s : %s\n", name, text);
  std::exit(1);
}

void CSDL::OutOfMemory(const char* name) {
  SDL_OutOfMemory();
  Fatal(name);
}

void CSDL::Init(Uint32 flags) {
  if (SDL_Init(flags) != 0) {
    Fatal("CSDL::Init");
  }
  if ((flags & SDL_INIT_VIDEO) && FellBackOnAnInvisibleDriver()) {
    SDL_SetError("%s", NoDisplayText().c_str());
    Fatal("CSDL::Init");
  }
}

SDL_Window* CSDL::CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
  if (window == nullptr) {
    Fatal("CSDL::CreateWindow");
  }
  return window;
}

void CSDL::DestroyWindow(SDL_Window* window) {
  SDL_DestroyWindow(window);
}

SDL_Renderer* CSDL::CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags);
  if (renderer == nullptr) {
    Fatal("CSDL::CreateRenderer");
  }
  return renderer;
}

void CSDL::DestroyRenderer(SDL_Renderer* renderer) {
  SDL_DestroyRenderer(renderer);
}

void CSDL::Quit() {
  SDL_Quit();
}

void CSDL::Delay(Uint32 milliseconds) {
  SDL_Delay(milliseconds);
}

std::string CSDL::BasePath() {
  char* path = SDL_GetBasePath();
  if (path == nullptr) {
    return "";
  }
  std::string folder = path;
  SDL_free(path);
  return folder;
}

int CSDL::PollEvent(SDL_Event* event) {
  return SDL_PollEvent(event);
}

void CSDL::PumpEvents() {
  SDL_PumpEvents();
}

int CSDL::PeepEvents(SDL_Event* events, int count, SDL_eventaction action, Uint32 minType,
                     Uint32 maxType) {
  return SDL_PeepEvents(events, count, action, minType, maxType);
}

void CSDL::AddEventWatch(SDL_EventFilter filter, void* userdata) {
  SDL_AddEventWatch(filter, userdata);
}

void CSDL::DelEventWatch(SDL_EventFilter filter, void* userdata) {
  SDL_DelEventWatch(filter, userdata);
}

void CSDL::SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  if (SDL_SetRenderDrawColor(renderer, r, g, b, a) != 0) {
    Fatal("CSDL::SetRenderDrawColor");
  }
}

void CSDL::RenderClear(SDL_Renderer* renderer) {
  if (SDL_RenderClear(renderer) != 0) {
    Fatal("CSDL::RenderClear");
  }
}

void CSDL::RenderPresent(SDL_Renderer* renderer) {
  SDL_RenderPresent(renderer);
}

SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
  SDL_Texture* texture = SDL_CreateTexture(renderer, format, access, w, h);
  if (texture == nullptr) {
    Fatal("CSDL::CreateTexture");
  }
  return texture;
}

void CSDL::UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels,
                         int pitch) {
  if (SDL_UpdateTexture(texture, rect, pixels, pitch) != 0) {
    Fatal("CSDL::UpdateTexture");
  }
}

void CSDL::DestroyTexture(SDL_Texture* texture) {
  SDL_DestroyTexture(texture);
}

void CSDL::RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source,
                      const SDL_Rect* destination) {
  if (SDL_RenderCopy(renderer, texture, source, destination) != 0) {
    Fatal("CSDL::RenderCopy");
  }
}
