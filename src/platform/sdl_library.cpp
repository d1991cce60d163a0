// The SDL functions the viewer and the thumbnails call, defined here under their own names and
// forwarded to libSDL2, which is loaded the first time one of them is called (see
// sys/mapping.h): a run without a window never loads it. Each definition must match the
// declaration in SDL.h, which the compiler checks.
#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "sys/mapping.h"

namespace {

facetry::LazyLibrary& Sdl() {
  // SDL_GetTicks64 came with 2.0.18.
  static facetry::LazyLibrary library("libSDL2-2.0.so.0", "SDL 2.0.18");
  return library;
}

// Without the library nothing starts: SDL_Init fails, and SDL_GetError says why.
thread_local std::string missingText;

}  // namespace

// Each function is also required of the library when the program starts (LazyLibrary::Require).
#define FACETRY_SDL(type, name, failure, params, ...)                                \
  [[maybe_unused]] static const bool name##_required = (Sdl().Require(#name), true); \
  extern "C" type name params {                                                      \
    static const auto real = facetry::LazyFunction<decltype(&name)>(Sdl(), #name);   \
    return real ? real(__VA_ARGS__) : failure;                                       \
  }

FACETRY_SDL(int, SDL_Init, -1, (Uint32 flags), flags)
FACETRY_SDL(int, SDL_InitSubSystem, -1, (Uint32 flags), flags)
FACETRY_SDL(Uint32, SDL_WasInit, 0, (Uint32 flags), flags)
FACETRY_SDL(SDL_bool, SDL_SetHint, SDL_FALSE, (const char* name, const char* value), name, value)
FACETRY_SDL(Uint64, SDL_GetTicks64, 0, (void))
FACETRY_SDL(void, SDL_Delay, void(), (Uint32 ms), ms)
FACETRY_SDL(const char*, SDL_GetCurrentVideoDriver, nullptr, (void))
FACETRY_SDL(int, SDL_GetDisplayUsableBounds, -1, (int display, SDL_Rect* rect), display, rect)
FACETRY_SDL(int, SDL_GetDisplayDPI, -1, (int display, float* ddpi, float* hdpi, float* vdpi),
            display, ddpi, hdpi, vdpi)
FACETRY_SDL(SDL_Window*, SDL_CreateWindow, nullptr,
            (const char* title, int x, int y, int w, int h, Uint32 flags), title, x, y, w, h, flags)
FACETRY_SDL(void, SDL_DestroyWindow, void(), (SDL_Window * window), window)
FACETRY_SDL(void, SDL_ShowWindow, void(), (SDL_Window * window), window)
FACETRY_SDL(void, SDL_SetWindowTitle, void(), (SDL_Window * window, const char* title), window,
            title)
FACETRY_SDL(const char*, SDL_GetWindowTitle, "", (SDL_Window * window), window)
FACETRY_SDL(void, SDL_SetWindowSize, void(), (SDL_Window * window, int w, int h), window, w, h)
FACETRY_SDL(void, SDL_GetWindowSize, void(), (SDL_Window * window, int* w, int* h), window, w, h)
FACETRY_SDL(int, SDL_GetWindowBordersSize, -1,
            (SDL_Window * window, int* top, int* left, int* bottom, int* right), window, top, left,
            bottom, right)
FACETRY_SDL(Uint32, SDL_GetWindowFlags, 0, (SDL_Window * window), window)
FACETRY_SDL(int, SDL_GetWindowDisplayIndex, -1, (SDL_Window * window), window)
FACETRY_SDL(int, SDL_ShowSimpleMessageBox, -1,
            (Uint32 flags, const char* title, const char* message, SDL_Window* window), flags,
            title, message, window)
FACETRY_SDL(int, SDL_PollEvent, 0, (SDL_Event * event), event)
FACETRY_SDL(SDL_Keymod, SDL_GetModState, KMOD_NONE, (void))
FACETRY_SDL(int, SDL_GL_LoadLibrary, -1, (const char* path), path)
FACETRY_SDL(int, SDL_GL_SetAttribute, -1, (SDL_GLattr attr, int value), attr, value)
FACETRY_SDL(SDL_GLContext, SDL_GL_CreateContext, nullptr, (SDL_Window * window), window)
FACETRY_SDL(int, SDL_GL_MakeCurrent, -1, (SDL_Window * window, SDL_GLContext context), window,
            context)
FACETRY_SDL(void, SDL_GL_DeleteContext, void(), (SDL_GLContext context), context)
FACETRY_SDL(int, SDL_GL_SetSwapInterval, -1, (int interval), interval)
FACETRY_SDL(void, SDL_GL_SwapWindow, void(), (SDL_Window * window), window)
FACETRY_SDL(void, SDL_TLSCleanup, void(), (void))
FACETRY_SDL(void, SDL_GL_GetDrawableSize, void(), (SDL_Window * window, int* w, int* h), window, w,
            h)

#undef FACETRY_SDL

extern "C" const char* SDL_GetError(void) {
  static const auto real = facetry::LazyFunction<decltype(&SDL_GetError)>(Sdl(), "SDL_GetError");
  if (real) return real();
  missingText = Sdl().Problem();
  return missingText.c_str();
}

// Formatted here: the library's own SDL_SetError takes the finished text.
extern "C" int SDL_SetError(const char* format, ...) {
  static const auto real = facetry::LazyFunction<decltype(&SDL_SetError)>(Sdl(), "SDL_SetError");
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return real ? real("%s", text) : -1;
}
