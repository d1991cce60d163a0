#pragma once
// The polygon sink: every decoder hands its quads and triangles here. Each polygon is split into
// triangles and stored in the render bucket of its texture slot, and handed with its colour as
// fractions to the export pools of the open object.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "texture/texture_cache.h"

namespace modOBJ {
struct Pools;
}

namespace Render {

// One render vertex; also the vertex-buffer layout (position, diffuse colour, one uv set).
struct Vertex {
  float x, y, z;
  uint32_t colour;  // alpha bits 24-31, red 16-23, green 8-15, blue 0-7
  float u, v;
};
static_assert(sizeof(Vertex) == 24);
static_assert(offsetof(Vertex, x) == 0 && offsetof(Vertex, y) == 4 && offsetof(Vertex, z) == 8);
static_assert(offsetof(Vertex, colour) == 12 && offsetof(Vertex, u) == 16 &&
              offsetof(Vertex, v) == 20);

// Index of a render bucket: 0 untextured, n the texture at cache slot n.
using TextureSlot = int32_t;

// One bucket per texture-cache slot; each grows as it fills.
struct Buckets {
  std::vector<std::vector<Vertex>> SlotVertices =
      std::vector<std::vector<Vertex>>(TextureCache::kSlots);
  std::vector<bool> SlotOpaque = std::vector<bool>(TextureCache::kSlots, false);
  int32_t SlotVertexCount(TextureSlot slot) const {
    return static_cast<int32_t>(SlotVertices[slot].size());
  }
};

Vertex MakeVertex(float x, float y, float z, uint32_t colour, float u, float v);

struct PolygonSink {
  Buckets& buckets;
  const TextureCache::Cache& textures;
  modOBJ::Pools* pools = nullptr;  // the open export object's pools; none: not exported

  void cQuad(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
             float z3, float x4, float y4, float z4, uint8_t R, uint8_t G, uint8_t B, uint8_t A,
             float u1, float V1, float u2, float V2, float u3, float V3, float u4, float V4,
             int32_t tx);
  void cTri(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
            float z3, uint8_t R, uint8_t G, uint8_t B, uint8_t A, float u1, float V1, float u2,
            float V2, float u3, float V3, int32_t tx);
  void AddTriangle(const Vertex& first, const Vertex& second, const Vertex& third, int32_t tx,
                   bool opaque);
};

}  // namespace Render
