#pragma once
// The data of an object's 3D view on the catalogue page, as the script 3d/<stem>.js:
//   catalogObject("<stem>", {"camera": {...}, "spans": [...], "textures": [...]});
// camera: the thumbnail's (yaw, pitch, eye, the framed centre, field of view, near and far
// planes); spans: the object's share of each bucket in slot order, "o" 1 for an opaque slot,
// "t" the index of its texture (-1: untextured) and "v" its vertices in the device's layout
// (24 bytes each, little-endian) as base64; textures: PNG data URLs (RGBA, texels exactly).
#include <string>

#include "scene/sink.h"
#include "texture/texture_cache.h"

namespace facetry::app {

std::string ObjectScript(const std::string& stem, const Render::Buckets& buckets,
                         const TextureCache::Cache& textures, const Render::SceneObject& object);

}  // namespace facetry::app
