#pragma once
// What the viewer shows and where its camera stands for it, apart from any window: the object
// shown (or all of them), stepping through them, framing, and the caption. The window turns its
// events into these calls; a test drives them directly.
#include <cstdint>
#include <string>

#include "render/camera.h"
#include "render/sink.h"

namespace Render {

struct ViewerState {
  int32_t shown = -1;      // the object shown; -1: all of them
  bool sceneDone = false;  // objects can be stepped through once all of them are there
};

// Frames a second at which the movement speed set by framing crosses the framed object.
constexpr float kCrossingFrames = 120;  // about two seconds

// The object shown, or null for the whole scene.
const SceneObject* ShownObject(const ViewerState& state, const Buckets& buckets);
// Shows the next (+1) or previous (-1) object, wrapping; from the whole scene, +1 is the first
// and -1 the last. Needs the scene done and two or more objects; returns whether it stepped.
bool StepObject(ViewerState& state, const Buckets& buckets, int32_t delta);
// The whole scene again.
void ShowAll(ViewerState& state);
// Turns the camera to the thumbnails' raised three-quarter view and moves it back until what is
// shown fills most of a view of `aspect` (width / height): its bulk, as framing.h says. The
// camera then orbits around its centre, and W crosses it in about two seconds at the fast
// speed (the wheel scales from there). Nothing changes when nothing finite is shown.
void FrameShown(const ViewerState& state, Camera& camera, const Buckets& buckets, float aspect);
// "58 - 5", and with one object shown "58 - 5 - 0283FBB4 (3/41)"; `hint` adds
// " - H: keys on the terminal".
std::string Caption(const ViewerState& state, const Buckets& buckets, int32_t frames,
                    int32_t textures, bool hint);

}  // namespace Render
