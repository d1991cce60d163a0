#pragma once
// What the camera frames: the bulk of an object's drawn corners, not their whole box, so that a
// stray far-off vertex (a coordinate of 65504 among ones of size 10) or a wide thin ground plane
// under a model does not shrink the model to a dot. Along each axis, the corners whose
// coordinate lies within the 10th to 90th percentile range of all of them, widened by a quarter
// of that range on either side, are kept; the box is the box of the kept coordinates. An object
// spread evenly keeps its whole box (the widened range covers it); corners beyond are left out
// of the frame, not out of the picture.
#include <glm/glm.hpp>
#include <span>

#include "render/sink.h"

namespace Render {

struct Box {
  glm::vec3 min{0}, max{0};
  glm::vec3 Centre() const { return (min + max) * 0.5f; }
};

// The framing box of `only` (or of the whole scene) from its triangles' corners in the buckets;
// false when there is no finite corner.
bool FramingBox(const Buckets& buckets, const SceneObject* only, Box& box);
// The same rule over given corners (three floats each).
bool FramingBoxOf(std::span<const glm::vec3> corners, Box& box);

}  // namespace Render
