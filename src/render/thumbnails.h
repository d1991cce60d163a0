#pragma once
// Where the camera stands for an object's thumbnail: a three-quarter view from the front left and
// above, framed as the viewer's F key frames the object shown (the bulk of its corners, see
// framing.h), in a square picture.
#include <cstdint>
#include <vector>

#include "render/camera.h"
#include "render/screenshot.h"
#include "render/sink.h"

namespace Render {

constexpr float kThumbnailYaw = 0.7853982f;  // turned a quarter of the way from +z towards +x
constexpr float kThumbnailPitch = 0.45f;     // looking down

// The camera at the thumbnail's angles framing `object` (or the whole scene) for `aspect`
// (width / height); `centre` gets the framed box's centre. An object without a finite corner
// leaves the camera at the origin.
Camera ThumbnailCamera(const Buckets& buckets, const SceneObject* object, float aspect = 1.0f,
                       glm::vec3* centre = nullptr);
// The picture as PNG bytes, in the smallest colour type that keeps it exactly: a thumbnail of
// flat-shaded polygons is mostly a small palette.
std::vector<uint8_t> ThumbnailPng(const Picture& picture);

}  // namespace Render
