/*
 * Draws scene objects into pictures with no window on show: a hidden SDL window carries the GL
 * context, and the device keeps each frame so that it can be handed to the caller. Open comes
 * first, then Upload, then Draw. Device failures arrive through the Report callback, which stores
 * them in failure_ for these methods to return as the reason.
 */
#include <SDL.h>

#include <cstdlib>

#include "platform/window.h"
#include "render/view.h"

namespace facetry::app {

using namespace Render;

ThumbnailDevice::~ThumbnailDevice() {
  // Goes before the window, which the device's GL context is tied to.
  device_.ReleaseDirect3D();
  if (window_) SDL_DestroyWindow(window_);
  // SDL stays up until the process ends, as for the main window.
}

void DrawOnTheDrawingThreads() {
  // Mesa's llvmpipe then rasterises on the calling thread; the last 0 keeps a value already set in
  // the environment.
  setenv("LP_NUM_THREADS", "0", 0);
}

void EndDrawingThread() {
  SDL_TLSCleanup();
}

bool ThumbnailDevice::Open(int32_t size, std::string& why) {
  device_.Report = [this](const std::string& text, const std::string&, const std::string& reason) {
    failure_ = text + (reason.empty() ? "" : " (" + reason + ")");
  };
  device_.keepFrames = true;
  // If video is already up, its driver stays in use and the hints are skipped, as SDL reads them
  // at start-up.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    // Thumbnails are drawn offscreen even where a display is set: nothing is shown.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      why = std::string("no offscreen video driver: ") + SDL_GetError();
      return false;
    }
  }
  platform::PrepareGlWindow();
  window_ = SDL_CreateWindow("thumbnails", 0, 0, size, size, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window_) {
    why = std::string("no OpenGL window: ") + SDL_GetError();
    return false;
  }
  size_ = size;
  if (!device_.InitDirect3D(context_)) {
    why = failure_;
    return false;
  }
  return true;
}

bool ThumbnailDevice::Upload(const Buckets& buckets, const TextureCache::Cache& textures,
                             std::string& why) {
  if (device_.FillVertexBuffers(buckets, textures)) return true;
  why = failure_;
  return false;
}

bool ThumbnailDevice::Draw(const Buckets& buckets, const SceneObject& object, Picture& picture,
                           std::string& why) {
  return Draw(buckets, object, ThumbnailCamera(buckets, &object), picture, why);
}

bool ThumbnailDevice::Draw(const Buckets& buckets, const SceneObject& object, const Camera& shown,
                           Picture& picture, std::string& why) {
  // A copy, so the caller's camera stays unchanged.
  Camera camera = shown;
  if (!device_.RenderFrame(buckets, camera, size_, size_, &object) || device_.LastFrame().Empty()) {
    why = failure_.empty() ? "nothing was drawn" : failure_;
    return false;
  }
  device_.SwapLastFrame(picture);
  return true;
}

}  // namespace facetry::app
