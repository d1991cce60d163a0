#include <algorithm>

#include "codec/png.h"
#include "render/view.h"

namespace Render {

Camera ThumbnailCamera(const Buckets& buckets, const SceneObject* object, float aspect,
                       glm::vec3* centre) {
  Camera camera;
  camera.CameraYaw = kThumbnailYaw;
  camera.CameraPitch = kThumbnailPitch;
  Box box;
  if (!FramingBox(buckets, object, box)) return camera;
  camera.CameraPosition = FramePosition(camera, box.min, box.max, aspect);
  if (centre) *centre = box.Centre();
  return camera;
}

std::vector<uint8_t> ThumbnailPng(const Picture& picture) {
  const size_t pixels = size_t(picture.width) * size_t(picture.height);
  std::vector<uint8_t> rgba(pixels * 4);
  const uint8_t* from = picture.rgb.data();
  uint8_t* to = rgba.data();
  for (size_t i = 0, n = std::min(pixels, picture.rgb.size() / 3); i < n; ++i) {
    to[4 * i] = from[3 * i];
    to[4 * i + 1] = from[3 * i + 1];
    to[4 * i + 2] = from[3 * i + 2];
    to[4 * i + 3] = 255;
  }
  return facetry::png::EncodeRgba(uint32_t(picture.width), uint32_t(picture.height), rgba);
}

}  // namespace Render
