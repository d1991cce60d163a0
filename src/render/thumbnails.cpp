#include "render/thumbnails.h"

#include "base/png.h"

namespace Render {

Camera ThumbnailCamera(const SceneObject& object) {
  Camera camera;
  camera.CameraYaw = kThumbnailYaw;
  camera.CameraPitch = kThumbnailPitch;
  camera.CameraPosition = FramePosition(camera, {object.min[0], object.min[1], object.min[2]},
                                        {object.max[0], object.max[1], object.max[2]}, 1.0f);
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
