/*
 * Turns decoded quads and triangles into per-texture vertex lists for drawing, and passes the same
 * polygons on for export. A polygon is checked for finite numbers, counted, packed into vertices
 * and appended to its slot's bucket; the export follows whether or not the bucket took it.
 * BeginSceneObject and EndSceneObject bracket the polygons of one object, and the shared Buckets
 * remember where that object starts in each bucket, so it can be either recorded as spans or cut
 * off again. Only one object is open at a time.
 */
#include "scene/sink.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "base/data_error.h"
#include "base/format.h"
#include "export/pools.h"

namespace Render {
namespace {

// Red 255, green 128, blue 0 and alpha 255 give 0xFFFF8000. Each byte is widened before the shift,
// so alpha 255 does not run into a sign bit.
uint32_t PackColour(uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  return (uint32_t{A} << 24) | (uint32_t{R} << 16) | (uint32_t{G} << 8) | uint32_t{B};
}

// The export takes each channel as a fraction: byte / 255, worked out in double and rounded
// once to float, so 0 and 255 give exactly 0 and 1.
float Fraction(uint8_t channel) {
  return static_cast<float>(channel / 255.0);
}

// A corner whose position or texture coordinate is not a finite number can be neither drawn nor
// written (an OBJ reader drops the whole mesh): it is bad data, named by corner and value.
template <size_t N>
void RequireFinite(const float (&corners)[N][5]) {
  static const char* const kNames[5] = {"x", "y", "z", "u", "v"};
  for (size_t c = 0; c < N; ++c)
    for (size_t k = 0; k < 5; ++k) {
      const float value = corners[c][k];
      if (std::isfinite(value)) continue;
      // The raw bits go into the message because NaNs with different bit patterns all print as
      // "nan".
      const uint32_t bits = std::bit_cast<uint32_t>(value);
      const char* text = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
      throw facetry::DataError(facetry::Fault::BadData,
                               "corner " + std::to_string(c + 1) + " " + kNames[k] + " is " + text +
                                   " (" + facetry::Hex(bits) + "), not a finite number",
                               {.value = int64_t{bits}});
    }
}

}  // namespace

Vertex MakeVertex(float x, float y, float z, uint32_t colour, float u, float v) {
  return Vertex{x, y, z, colour, u, v};
}

void PolygonSink::cQuad(float x1, float y1, float z1, float x2, float y2, float z2, float x3,
                        float y3, float z3, float x4, float y4, float z4, uint8_t R, uint8_t G,
                        uint8_t B, uint8_t A, float u1, float V1, float u2, float V2, float u3,
                        float V3, float u4, float V4, int32_t tx) {
  RequireFinite<4>(
      {{x1, y1, z1, u1, V1}, {x2, y2, z2, u2, V2}, {x3, y3, z3, u3, V3}, {x4, y4, z4, u4, V4}});
  // A quad whose last two corners coincide is a triangle, for drawing and for export.
  if (x3 == x4 && y3 == y4 && z3 == z4) {
    // cTri counts and exports the polygon itself, so this comes before the count below; otherwise
    // the polygon would count twice. The fourth corner's texture coordinate is dropped.
    cTri(x1, y1, z1, x2, y2, z2, x3, y3, z3, R, G, B, A, u1, V1, u2, V2, u3, V3, tx);
    return;
  }
  // The limit is held in polygons as decoded: a quad counts once although it adds two triangles.
  if (buckets.Keeping()) ++buckets.openPolygons;
  const uint32_t colour = PackColour(R, G, B, A);
  const bool opaque = A == 255;
  const Vertex c1 = MakeVertex(x1, y1, z1, colour, u1, V1);
  const Vertex c2 = MakeVertex(x2, y2, z2, colour, u2, V2);
  const Vertex c3 = MakeVertex(x3, y3, z3, colour, u3, V3);
  const Vertex c4 = MakeVertex(x4, y4, z4, colour, u4, V4);
  // Both halves keep the quad's winding, which back-face culling depends on.
  AddTriangle(c1, c2, c3, tx, opaque);
  // The halves share the diagonal from corner 3 to corner 1, giving 1-2-3 and 3-4-1.
  AddTriangle(c3, c4, c1, tx, opaque);
  if (!pools) return;
  modOBJ::AddQuadFace(*pools, {x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}, {x4, y4, z4}, {u1, V1},
                      {u2, V2}, {u3, V3}, {u4, V4}, tx, Fraction(R), Fraction(G), Fraction(B),
                      Fraction(A));
}

void PolygonSink::cTri(float x1, float y1, float z1, float x2, float y2, float z2, float x3,
                       float y3, float z3, uint8_t R, uint8_t G, uint8_t B, uint8_t A, float u1,
                       float V1, float u2, float V2, float u3, float V3, int32_t tx) {
  RequireFinite<3>({{x1, y1, z1, u1, V1}, {x2, y2, z2, u2, V2}, {x3, y3, z3, u3, V3}});
  if (buckets.Keeping()) ++buckets.openPolygons;
  const uint32_t colour = PackColour(R, G, B, A);
  AddTriangle(MakeVertex(x1, y1, z1, colour, u1, V1), MakeVertex(x2, y2, z2, colour, u2, V2),
              MakeVertex(x3, y3, z3, colour, u3, V3), tx, A == 255);
  if (!pools) return;
  modOBJ::AddTriFace(*pools, {x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}, {u1, V1}, {u2, V2}, {u3, V3},
                     tx, Fraction(R), Fraction(G), Fraction(B), Fraction(A));
}

// The caller has already counted the polygon being added, so the limit itself still fits: with
// 499,998 kept and a limit of 500,000, an open object's second polygon goes in and its third does
// not. The count keeps rising after that, which is how EndSceneObject learns that the object was
// too big.
void PolygonSink::AddTriangle(const Vertex& first, const Vertex& second, const Vertex& third,
                              int32_t tx, bool opaque) {
  // An object past the limit is taken out when it closes: its triangles need not go in first.
  if (!buckets.Keeping() || buckets.polygons + buckets.openPolygons > buckets.polygonLimit) return;
  // A texture that was never registered has no bucket: the triangle is not drawn.
  const TextureSlot slot = tx == 0 ? 0 : TextureCache::FindTexture(textures, tx);
  if (slot < 0) return;
  buckets.SlotOpaque[slot] = opaque;
  std::vector<Vertex>& bucket = buckets.SlotVertices[slot];
  // The start is noted before the first vertex goes in, once per slot and object. If the bucket
  // holds 12 vertices, openFirst becomes 12 and the slot joins openSlots; later triangles of the
  // object skip this.
  if (buckets.objectOpen && buckets.openFirst[slot] < 0) {
    buckets.openFirst[slot] = static_cast<int32_t>(bucket.size());
    buckets.openSlots.push_back(slot);
  }
  bucket.push_back(first);
  bucket.push_back(second);
  bucket.push_back(third);
}

// An object still open is discarded, not closed, so its triangles never mix with those of the new
// one.
void BeginSceneObject(Buckets& buckets, int32_t address) {
  if (buckets.objectOpen) AbandonSceneObject(buckets);
  buckets.objectOpen = true;
  buckets.openAddress = address;
}

namespace {

// Resets only the slots the object reached. The loop has to run before openSlots is cleared, since
// that list says which starts to set back to -1.
void CloseOpen(Buckets& buckets) {
  for (const TextureSlot slot : buckets.openSlots) buckets.openFirst[slot] = -1;
  buckets.openSlots.clear();
  buckets.openPolygons = 0;
  buckets.objectOpen = false;
}

}  // namespace

void EndSceneObject(Buckets& buckets) {
  if (!buckets.objectOpen) return;
  if (buckets.polygons + buckets.openPolygons > buckets.polygonLimit) {
    // The refused object's polygons are never added to the total, so polygons still matches the
    // objects kept.
    AbandonSceneObject(buckets);
    buckets.limitReached = true;
    return;
  }
  buckets.polygons += buckets.openPolygons;
  SceneObject object;
  object.address = buckets.openAddress;
  bool any = false;
  // openSlots is in the order the slots were first reached; the sorted copy puts the spans in
  // ascending slot order.
  std::vector<TextureSlot> slots = buckets.openSlots;
  std::sort(slots.begin(), slots.end());
  for (const TextureSlot slot : slots) {
    const std::vector<Vertex>& bucket = buckets.SlotVertices[slot];
    const int32_t first = buckets.openFirst[slot];
    // The open object's vertices are the tail of the bucket: a start of 12 and a size of 18 give a
    // run of 6, two triangles. The count can be negative if ClearSlots emptied the bucket in the
    // meantime, and such a slot gets no span.
    const int32_t count = static_cast<int32_t>(bucket.size()) - first;
    if (count <= 0) continue;
    object.spans.push_back({slot, first, count});
    for (size_t i = size_t(first); i < bucket.size(); ++i) {
      const float c[3] = {bucket[i].x, bucket[i].y, bucket[i].z};
      for (int k = 0; k < 3; ++k) {
        // The first corner sets the box outright. Starting from the zeros in min and max would
        // stretch the box to the origin.
        object.min[k] = any ? std::min(object.min[k], c[k]) : c[k];
        object.max[k] = any ? std::max(object.max[k], c[k]) : c[k];
      }
      any = true;
    }
  }
  CloseOpen(buckets);
  if (any) buckets.objects.push_back(std::move(object));
}

void AbandonSceneObject(Buckets& buckets) {
  if (!buckets.objectOpen) return;
  for (const TextureSlot slot : buckets.openSlots) {
    // Cutting back to the noted start leaves earlier objects untouched: with a start of 12, a
    // bucket of 18 vertices returns to 12. The shrink count then marks the uploaded copy as stale,
    // since later vertices may fill the same places.
    buckets.SlotVertices[slot].resize(size_t(buckets.openFirst[slot]));
    ++buckets.SlotShrinks[slot];
  }
  CloseOpen(buckets);
}

void DropSceneObjects(Buckets& buckets) {
  for (size_t s = 0; s < buckets.SlotVertices.size(); ++s) {
    // A bucket that is already empty did not shrink, so its count stays and nothing is marked
    // stale for it.
    if (buckets.SlotVertices[s].empty()) continue;
    buckets.SlotVertices[s].clear();
    ++buckets.SlotShrinks[s];
  }
  buckets.objects.clear();
  buckets.polygons = 0;
  // Clearing this lets Keeping() return true again, so later objects are stored if keep is set.
  buckets.limitReached = false;
}

// Slot 0 is the untextured bucket and holds no cache texture, so the loop starts at 1 even when
// from is 0. Empty buckets are counted too, unlike in DropSceneObjects, because their texture may
// change all the same.
void ClearSlots(Buckets& buckets, TextureSlot from) {
  // The slots may be filled again with other textures.
  for (size_t s = size_t(std::max(from, 1)); s < buckets.SlotVertices.size(); ++s) {
    buckets.SlotVertices[s].clear();
    ++buckets.SlotShrinks[s];
    ++buckets.SlotRetextures[s];
  }
}

// With only set, the result is that object's box alone and the list is ignored. When false is
// returned, min and max have not been written, so the caller must not rely on them.
bool SceneBounds(const Buckets& buckets, const SceneObject* only, std::array<float, 3>& min,
                 std::array<float, 3>& max) {
  bool any = false;
  auto add = [&](const SceneObject& o) {
    for (int k = 0; k < 3; ++k) {
      min[k] = any ? std::min(min[k], o.min[k]) : o.min[k];
      max[k] = any ? std::max(max[k], o.max[k]) : o.max[k];
    }
    any = true;
  };
  if (only)
    add(*only);
  else
    for (const SceneObject& o : buckets.objects) add(o);
  return any;
}

}  // namespace Render
