/*
 * Keeps an index into the scene's objects and derives the camera and the caption from it. Stepping
 * and resetting write the index; framing and the caption read it through ShownObject, so an index
 * outside the list counts as the whole scene.
 */
#include <algorithm>
#include <cmath>

#include "export/object_files.h"
#include "render/view.h"

namespace Render {

const SceneObject* ShownObject(const ViewerState& state, const Buckets& buckets) {
  return state.shown >= 0 && size_t(state.shown) < buckets.objects.size()
             ? &buckets.objects[size_t(state.shown)]
             : nullptr;
}

bool StepObject(ViewerState& state, const Buckets& buckets, int32_t delta) {
  const auto count = static_cast<int32_t>(buckets.objects.size());
  if (!state.sceneDone || count < 2 || delta == 0) return false;
  // A negative sum has a negative remainder in C++, hence the added count: with 5 objects,
  // stepping by -1 from 0 gives (-1 + 5) % 5 = 4.
  if (state.shown < 0 || state.shown >= count)
    state.shown = delta > 0 ? 0 : count - 1;
  else
    state.shown = ((state.shown + delta) % count + count) % count;
  return true;
}

void ShowAll(ViewerState& state) {
  state.shown = -1;
}

void FrameShown(const ViewerState& state, Camera& camera, const Buckets& buckets, float aspect) {
  Box box;
  if (!FramingBox(buckets, ShownObject(state, buckets), box)) return;
  camera.CameraYaw = kThumbnailYaw;
  camera.CameraPitch = kThumbnailPitch;
  camera.CameraPosition = FramePosition(camera, box.min, box.max, aspect);
  camera.OrbitCentre = box.Centre();
  const glm::vec3 extent = box.max - box.min;
  const float size = std::max({extent.x, extent.y, extent.z});
  // A single point has size 0 and would stop all movement, so the previous speed stays. For a size
  // of 240, the fast speed comes to 240 / 120 = 2 units a frame.
  if (std::isfinite(size) && size > 0) {
    camera.SpeedUnit = size / (kCrossingFrames * kFastSpeed);
    camera.SpeedScale = 1;
  }
}

std::string Caption(const ViewerState& state, const Buckets& buckets, int32_t frames,
                    int32_t textures, bool hint) {
  std::string caption = std::to_string(frames) + " - " + std::to_string(textures);
  if (const SceneObject* shown = ShownObject(state, buckets))
    caption += " - " + modOBJ::AddressText(shown->address) + " (" +
               std::to_string(state.shown + 1) + "/" + std::to_string(buckets.objects.size()) + ")";
  if (hint) caption += " - H: keys on the terminal";
  return caption;
}

}  // namespace Render
