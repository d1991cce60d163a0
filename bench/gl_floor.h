#pragma once
// The floor for the viewer's frame time: the least a GL program must do to show the same
// buckets. Each slot's vertices go into a buffer once; a frame clears, then binds each slot's
// texture and buffer and draws it, with a shader that only multiplies texel by vertex colour.
// No passes, no alpha test, no per-frame checks.
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "scene/sink.h"
#include "texture/texture_cache.h"

struct SDL_Window;

namespace bench_support {

class GlFloor {
 public:
  // Makes its own context on `window` and uploads the buckets and textures once; `transform`
  // takes a vertex to clip space (the viewer's projection x view for the same camera).
  GlFloor(SDL_Window* window, const Render::Buckets& buckets, const TextureCache::Cache& textures,
          const glm::mat4& transform);
  ~GlFloor();
  // Clears and draws every slot, then presents and waits for the frame to finish.
  void Frame();

 private:
  struct Slot {
    unsigned int vertexArray = 0, buffer = 0, texture = 0;
    int32_t count = 0;
  };
  SDL_Window* window_;
  void* context_ = nullptr;
  unsigned int program_ = 0;
  int matrixLocation_ = -1;
  std::vector<Slot> slots_;
};

}  // namespace bench_support
