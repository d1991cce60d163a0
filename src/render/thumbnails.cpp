/*
 * Places the camera for a thumbnail and encodes the drawn result.
 */
#include "codec/png.h"
#include "render/view.h"

namespace Render {

Camera ThumbnailCamera(const Buckets& buckets, const SceneObject* object, float aspect,
                       glm::vec3* centre) {
  Camera camera;
  // The angles come first because FramePosition backs away along the camera's present direction.
  camera.CameraYaw = kThumbnailYaw;
  camera.CameraPitch = kThumbnailPitch;
  Box box;
  // On this early return the caller's centre keeps its old value.
  if (!FramingBox(buckets, object, box)) return camera;
  camera.CameraPosition = FramePosition(camera, box.min, box.max, aspect);
  if (centre) *centre = box.Centre();
  return camera;
}

std::vector<uint8_t> ThumbnailPng(const Picture& picture) {
  return facetry::png::EncodeRgb(uint32_t(picture.width), uint32_t(picture.height), picture.rgb);
}

}  // namespace Render
