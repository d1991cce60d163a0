#pragma once
// The data of an object's 3D view on the catalogue page, as the script 3d/<stem>.js:
//   catalogObject("<stem>", {"camera": {...}, "spans": [...], "textures": [...]});
// camera: the thumbnail's (yaw, pitch, eye, the framed centre, field of view, near and far
// planes); spans: the object's share of each bucket in slot order, "o" 1 for an opaque slot,
// "t" the index of its texture (-1: untextured) and "v" its vertices in the device's layout
// (24 bytes each, little-endian) as base64; textures: PNG data URLs (RGBA, texels exactly).
#include <cstdint>
#include <map>
#include <string>

#include "render/view.h"
#include "scene/sink.h"
#include "texture/texture_cache.h"

namespace facetry::app {

// The textures' data URLs made so far, by slot: objects that share a texture share its PNG.
struct TextureUrls {
  struct Url {
    uint32_t retextures;  // Buckets::SlotRetextures when it was made: the slot's texture then
    std::string text;
  };
  std::map<Render::TextureSlot, Url> bySlot;
};

// `camera` and `centre`: the thumbnail's (Render::ThumbnailCamera).
std::string ObjectScript(const std::string& stem, const Render::Buckets& buckets,
                         const TextureCache::Cache& textures, const Render::SceneObject& object,
                         const Render::Camera& camera, const glm::vec3& centre, TextureUrls& urls);

}  // namespace facetry::app
