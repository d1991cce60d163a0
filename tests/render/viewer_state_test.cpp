// The viewer's state without a window: stepping through the objects, framing and the caption.
#include <gtest/gtest.h>

#include <vector>

#include "render/view.h"

namespace {

using Render::Buckets;
using Render::Camera;
using Render::ViewerState;

// `count` objects, each a 2 x 2 x 2 box of triangles at x = 10 * index, one 1e10 corner in the
// last (a stray vertex the framing leaves out).
Buckets Objects(int count) {
  Buckets buckets;
  std::vector<Render::Vertex>& bucket = buckets.SlotVertices[0];
  for (int k = 0; k < count; ++k) {
    Render::SceneObject object;
    object.address = 0x100 * (k + 1);
    const auto first = static_cast<int32_t>(bucket.size());
    for (int c = 0; c < 8; ++c)
      for (int repeat = 0; repeat < 3; ++repeat)
        bucket.push_back(Render::MakeVertex(10.0f * float(k) + (c & 1 ? 1.0f : -1.0f),
                                            c & 2 ? 1.0f : -1.0f, c & 4 ? 1.0f : -1.0f, 0xFFFFFFFF,
                                            0, 0));
    if (k == count - 1) {
      bucket.push_back(Render::MakeVertex(1e10f, 0, 0, 0xFFFFFFFF, 0, 0));
      bucket.push_back(Render::MakeVertex(10.0f * float(k), 0, 0, 0xFFFFFFFF, 0, 0));
      bucket.push_back(Render::MakeVertex(10.0f * float(k), 1, 0, 0xFFFFFFFF, 0, 0));
    }
    object.spans.push_back({0, first, static_cast<int32_t>(bucket.size()) - first});
    buckets.objects.push_back(object);
  }
  return buckets;
}

// README: PageDown / PageUp show only the next / previous object, wrapping, and from all of them
// the first / the last; Home all of them again; nothing steps before the scene is complete or
// with fewer than two objects.
TEST(ViewerState, PageUpFromAllObjectsGoesToTheLastOneAsReadmeSays) {
  const Buckets buckets = Objects(4);
  ViewerState state;
  EXPECT_FALSE(Render::StepObject(state, buckets, -1)) << "the scene is still loading";
  state.sceneDone = true;
  struct Case {
    int32_t delta;
    int32_t shown;
  };
  for (const Case c : {Case{-1, 3}, {-1, 2}, {1, 3}, {1, 0}, {-1, 3}}) {
    ASSERT_TRUE(Render::StepObject(state, buckets, c.delta));
    EXPECT_EQ(state.shown, c.shown) << c.delta;
  }
  EXPECT_EQ(Render::Caption(state, buckets, 58, 5, false), "58 - 5 - 00000400 (4/4)");
  Render::ShowAll(state);
  EXPECT_EQ(Render::ShownObject(state, buckets), nullptr);
  EXPECT_EQ(Render::Caption(state, buckets, 58, 5, true), "58 - 5 - H: keys on the terminal");
  ASSERT_TRUE(Render::StepObject(state, buckets, 1));
  EXPECT_EQ(state.shown, 0) << "PageDown from all of them: the first";

  ViewerState one{-1, true};
  EXPECT_FALSE(Render::StepObject(one, Objects(1), -1));
  EXPECT_EQ(one.shown, -1);
}

// F: the thumbnails' raised three-quarter view, the object's bulk inside the view, and W then
// crossing it in about two seconds of frames; the right button orbits around its centre.
TEST(ViewerState, FFramesFromTheThumbnailsViewAndTheSpeedFollowsTheSize) {
  const Buckets buckets = Objects(3);
  ViewerState state{2, true};  // the one with the stray vertex
  Camera camera;
  Render::Wheel(camera, 3);
  const float aspect = 16.0f / 9.0f;
  Render::FrameShown(state, camera, buckets, aspect);
  EXPECT_FLOAT_EQ(camera.CameraYaw, Render::kThumbnailYaw);
  EXPECT_FLOAT_EQ(camera.CameraPitch, Render::kThumbnailPitch);
  EXPECT_EQ(camera.CameraPosition,
            Render::ThumbnailCamera(buckets, &buckets.objects[2], aspect).CameraPosition);
  EXPECT_LT(glm::distance(camera.CameraPosition, camera.OrbitCentre), 10.0f);
  EXPECT_NEAR(camera.OrbitCentre.x, 20.0f, 1e-4f);

  // Every corner of the box lies inside the view.
  Camera still = camera;
  const Render::Matrices m = Render::SetupMatrices(still, 1600, 900);
  for (int c = 0; c < 8; ++c) {
    const glm::vec4 corner(20.0f + (c & 1 ? 1.0f : -1.0f), c & 2 ? 1.0f : -1.0f,
                           c & 4 ? 1.0f : -1.0f, 1.0f);
    const glm::vec4 clip = m.projection * m.view * corner;
    EXPECT_LT(std::abs(clip.x / clip.w), 1.0f) << c;
    EXPECT_LT(std::abs(clip.y / clip.w), 1.0f) << c;
  }

  // The speed: the wheel starts again from 1, and 120 frames of W cross the 2-unit box.
  EXPECT_FLOAT_EQ(camera.SpeedScale, 1.0f);
  Render::KeyDown(camera, Render::kKeyW, 0);
  EXPECT_NEAR(camera.CameraVelocity.z * Render::kCrossingFrames, 2.0f, 1e-5f);
  Render::Wheel(camera, 1);
  Render::KeyDown(camera, Render::kKeyW, Render::kShift);
  EXPECT_NEAR(camera.CameraVelocity.z, 2.0f * 2.0f / 120 * Render::kSlowSpeed / Render::kFastSpeed,
              1e-6f);

  // Orbit: the right button's drag keeps the distance, and the view's centre on the object.
  const float distance = glm::distance(camera.CameraPosition, camera.OrbitCentre);
  Render::MouseMove(camera, Render::kRightButton, 0, 100, 100);
  Render::MouseMove(camera, Render::kRightButton, 0, 1100, 600);
  EXPECT_NEAR(camera.CameraYaw, Render::kThumbnailYaw + 1000 * Render::kOrbitPerUnit, 1e-5f);
  EXPECT_NEAR(glm::distance(camera.CameraPosition, camera.OrbitCentre), distance, 1e-3f);
  const glm::vec3 forward = Render::RotateYawPitch(camera.CameraYaw, camera.CameraPitch, {0, 0, 1});
  EXPECT_GT(glm::dot(glm::normalize(camera.OrbitCentre - camera.CameraPosition), forward), 0.9999f);
}

TEST(ViewerState, FramingNothingLeavesTheCameraAsItIs) {
  const Buckets empty;
  Camera camera;
  camera.CameraPosition = {1, 2, 3};
  Render::FrameShown(ViewerState{-1, true}, camera, empty, 1.0f);
  EXPECT_EQ(camera.CameraPosition, glm::vec3(1, 2, 3));
  EXPECT_FLOAT_EQ(camera.SpeedUnit, 1.0f);
}

}  // namespace
