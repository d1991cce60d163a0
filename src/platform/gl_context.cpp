#include "platform/gl_context.h"

#include <SDL.h>

namespace facetry::platform {

void PrepareGlWindow() {
  // The GL library stays loaded until the process ends: unloading the driver when the last
  // window goes gains nothing at exit, and Mesa leaves its driver's allocations behind then.
  static const bool loaded = SDL_GL_LoadLibrary(nullptr) == 0;
  (void)loaded;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
}

bool SdlGlContext::Usable(std::string& why) {
  if (window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_OPENGL)) return true;
  why = SDL_GetError();
  return false;
}

bool SdlGlContext::Create(std::string& why) {
  context_ = SDL_GL_CreateContext(window_);
  if (context_ && SDL_GL_MakeCurrent(window_, context_) == 0) {
    SDL_GL_SetSwapInterval(1);
    return true;
  }
  why = SDL_GetError();
  Destroy();
  return false;
}

void SdlGlContext::MakeCurrent() {
  SDL_GL_MakeCurrent(window_, context_);
}

void SdlGlContext::Swap() {
  SDL_GL_SwapWindow(window_);
}

void SdlGlContext::DrawableSize(int& width, int& height) {
  SDL_GL_GetDrawableSize(window_, &width, &height);
}

void SdlGlContext::Destroy() {
  if (context_) SDL_GL_DeleteContext(context_);
  context_ = nullptr;
}

}  // namespace facetry::platform
