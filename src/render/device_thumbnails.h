#pragma once
// Thumbnails of the scene's objects, drawn one after another by the viewer's device (its states,
// its clear colour) on one hidden square window of SDL's offscreen driver: no display is needed
// or used.
#include <cstdint>
#include <string>

#include "render/device.h"
#include "render/screenshot.h"
#include "render/sink.h"
#include "texture/texture_cache.h"

struct SDL_Window;

namespace Render {

class ThumbnailDevice {
 public:
  ThumbnailDevice() = default;
  ~ThumbnailDevice();
  ThumbnailDevice(const ThumbnailDevice&) = delete;
  ThumbnailDevice& operator=(const ThumbnailDevice&) = delete;

  // The window, `size` pixels square, and the device on it; false with `why` when either cannot
  // be had (no OpenGL 3.3, no offscreen driver).
  bool Open(int32_t size, std::string& why);
  // Brings the device's buffers and textures up to date with the scene.
  bool Upload(const Buckets& buckets, const TextureCache::Cache& textures, std::string& why);
  // The light from the camera for the next drawings (Device::SetLighting).
  void SetLighting(bool on) { device_.SetLighting(on); }
  // Draws `object` alone from ThumbnailCamera into `picture` (RGB, top row first).
  bool Draw(const Buckets& buckets, const SceneObject& object, Picture& picture, std::string& why);

 private:
  SDL_Window* window_ = nullptr;
  Device device_;
  int32_t size_ = 0;
  std::string failure_;
};

}  // namespace Render
