#pragma once
// The polygon sink: every decoder hands its quads and triangles here. Each polygon is split into
// triangles and stored in the render bucket of its texture slot, and handed with its colour as
// fractions to the export pools of the open object.
#include <array>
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

// One object's share of the buckets: in each bucket it reached, one run of whole triangles.
struct SceneObject {
  struct Span {
    TextureSlot slot;
    int32_t first;  // vertices
    int32_t count;
  };
  int32_t address = 0;  // what names the object's files: Model 2 address, Model 1 model index
  std::vector<Span> spans{};
  std::array<float, 3> min{}, max{};  // bounding box of its drawn corners
};

// The most polygons a scene holds over a whole run: the viewer's memory, not the export's.
constexpr int64_t kScenePolygonLimit = 500000;

// The scene: one bucket per texture-cache slot, and the objects that filled them. The buckets
// grow as objects arrive; an abandoned object is taken out again.
struct Buckets {
  // The buckets exist for a screen: a run that shows nothing keeps no triangles.
  bool keep = true;
  // A scene holds whole objects up to this many polygons in all; the first object that would
  // pass it is taken out again, and from then on nothing more is kept (the export goes on).
  int64_t polygonLimit = kScenePolygonLimit;
  int64_t polygons = 0;       // of the objects kept
  bool limitReached = false;  // an object did not fit: it and every later one are not kept
  bool Keeping() const { return keep && !limitReached; }

  std::vector<std::vector<Vertex>> SlotVertices =
      std::vector<std::vector<Vertex>>(TextureCache::kSlots);
  std::vector<bool> SlotOpaque = std::vector<bool>(TextureCache::kSlots, false);
  int32_t SlotVertexCount(TextureSlot slot) const {
    return static_cast<int32_t>(SlotVertices[slot].size());
  }
  // The closed objects with something drawn, in decoding order.
  std::vector<SceneObject> objects{};
  // Per slot, the times its bucket shrank and the times it may have taken another texture: what
  // was uploaded of that slot before is stale then, not merely short. Other slots stay as they
  // were uploaded.
  std::vector<uint32_t> SlotShrinks = std::vector<uint32_t>(TextureCache::kSlots, 0);
  std::vector<uint32_t> SlotRetextures = std::vector<uint32_t>(TextureCache::kSlots, 0);

  // The open object: where it starts in each bucket it reached (-1: none yet).
  bool objectOpen = false;
  int32_t openAddress = 0;
  int64_t openPolygons = 0;  // handed to the sink since it opened, while keeping
  std::vector<int32_t> openFirst = std::vector<int32_t>(TextureCache::kSlots, -1);
  std::vector<TextureSlot> openSlots{};
};

// Opens an object: the triangles added until it is closed are its share.
void BeginSceneObject(Buckets& buckets, int32_t address);
// Closes it; it joins `objects` when it has a triangle in some bucket. An object that would take
// the scene past its polygon limit is taken out instead and sets `limitReached`.
void EndSceneObject(Buckets& buckets);
// Takes the open object's triangles out of the buckets again (a refused object).
void AbandonSceneObject(Buckets& buckets);
// Drops every closed object and its triangles, and the count the polygon limit is held to: a
// scene drawn one object at a time holds only the object being drawn. Between objects only.
void DropSceneObjects(Buckets& buckets);
// Empties the buckets of slots `from` and up (slots taken back from the texture cache).
void ClearSlots(Buckets& buckets, TextureSlot from);
// The box around the given objects' boxes; false when there are none.
bool SceneBounds(const Buckets& buckets, const SceneObject* only, std::array<float, 3>& min,
                 std::array<float, 3>& max);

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
