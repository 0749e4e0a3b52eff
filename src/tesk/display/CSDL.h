// The SDL call layer, the only caller of SDL.
#pragma once

#include <SDL.h>

#include <string>

// The one caller of SDL2's video, event and timer functions. Guarded operations end the process
// with "Error in <name> : <SDL's text>" when SDL reports a failure, so callers never test a
// result; pass-through operations return SDL's result unchanged.
class CSDL {
 public:
  // Prints the failing operation's name with SDL's error text and exits with status 1.
  [[noreturn]] void Fatal(const char* name);
  // SDL_OutOfMemory, then Fatal: for an allocation of the caller's own that could not be had.
  [[noreturn]] void OutOfMemory(const char* name);

  // SDL_Init; fatal on a non-zero result, and when video was asked for but no display is reachable
  // and nobody chose a driver with SDL_VIDEODRIVER (SDL would fall back on one that shows nothing).
  void Init(Uint32 flags);
  // SDL_CreateWindow; never returns null.
  SDL_Window* CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags);
  // SDL_DestroyWindow.
  void DestroyWindow(SDL_Window* window);
  // SDL_CreateRenderer; never returns null.
  SDL_Renderer* CreateRenderer(SDL_Window* window, int index, Uint32 flags);
  // SDL_DestroyRenderer.
  void DestroyRenderer(SDL_Renderer* renderer);
  // SDL_Quit.
  void Quit();
  // SDL_Delay.
  void Delay(Uint32 milliseconds);
  // SDL_GetBasePath: the folder of the running program, ending in its separator; empty where SDL
  // cannot tell.
  std::string BasePath();
  // SDL_PollEvent: 1 when an event was taken into *event, 0 when the queue was empty.
  int PollEvent(SDL_Event* event);
  // SDL_PumpEvents: moves what the window system has sent into SDL's queue.
  void PumpEvents();
  // SDL_PeepEvents: with SDL_GETEVENT takes up to `count` queued events of types minType to
  // maxType, oldest first; returns how many, or a negative value on error.
  int PeepEvents(SDL_Event* events, int count, SDL_eventaction action, Uint32 minType,
                 Uint32 maxType);
  // SDL_AddEventWatch: `filter` sees every event pushed from now on, before the queue takes it
  // or, being full, refuses it; SDL_Quit removes it.
  void AddEventWatch(SDL_EventFilter filter, void* userdata);
  // SDL_DelEventWatch: removes a watch added with the same arguments, if there is one.
  void DelEventWatch(SDL_EventFilter filter, void* userdata);
  // SDL_SetRenderDrawColor; fatal on a non-zero result.
  void SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
  // SDL_RenderClear; fatal on a non-zero result.
  void RenderClear(SDL_Renderer* renderer);
  // SDL_RenderPresent.
  void RenderPresent(SDL_Renderer* renderer);
  // SDL_CreateTexture; never returns null.
  SDL_Texture* CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h);
  // SDL_UpdateTexture; fatal on a non-zero result.
  void UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch);
  // SDL_DestroyTexture.
  void DestroyTexture(SDL_Texture* texture);
  // SDL_RenderCopy; fatal on a non-zero result.
  void RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source,
                  const SDL_Rect* destination);
};

// The one instance; the name also names the class in qualified calls such as CSDL::Init.
extern class CSDL CSDL;
