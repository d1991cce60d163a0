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
  std::vector<uint8_t> rgba(size_t(picture.width) * size_t(picture.height) * 4);
  for (size_t p = 0, q = 0; p + 2 < picture.rgb.size() && q + 3 < rgba.size(); p += 3, q += 4) {
    rgba[q] = picture.rgb[p];
    rgba[q + 1] = picture.rgb[p + 1];
    rgba[q + 2] = picture.rgb[p + 2];
    rgba[q + 3] = 255;
  }
  return facetry::png::EncodeRgba(uint32_t(picture.width), uint32_t(picture.height), rgba);
}

}  // namespace Render
