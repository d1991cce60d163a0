// The framing box: the bulk of an object's corners, for the thumbnails, F and the 3D view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/view.h"

namespace {

using Render::Box;

// The corners of an n x n x n grid filling the cube from -10 to 10.
std::vector<glm::vec3> Cube(int n = 6) {
  std::vector<glm::vec3> corners;
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      for (int z = 0; z < n; ++z)
        corners.push_back(glm::vec3(x, y, z) * (20.0f / float(n - 1)) - 10.0f);
  return corners;
}

struct Case {
  const char* what;
  std::vector<glm::vec3> extra;  // added to the cube's corners
  glm::vec3 min, max;
};

TEST(FramingBox, FramesTheBulkOfTheCorners) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"an even spread keeps its whole box", {}, glm::vec3(-10), glm::vec3(10)},
      {"one far-off vertex", {{65504, 0, 0}}, glm::vec3(-10), glm::vec3(10)},
      {"one very far vertex", {{0, -1e10f, 0}}, glm::vec3(-10), glm::vec3(10)},
      {"not finite", {{nan, 0, 0}, {0, inf, 0}}, glm::vec3(-10), glm::vec3(10)},
      {"a little beyond stays",
       {{0, 0, 14}},
       glm::vec3(-10),
       glm::vec3(-10, -10, 14) + glm::vec3(20, 20, 0)},
  };
  for (const Case& c : cases) {
    std::vector<glm::vec3> corners = Cube();
    corners.insert(corners.end(), c.extra.begin(), c.extra.end());
    Box box;
    ASSERT_TRUE(Render::FramingBoxOf(corners, box)) << c.what;
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(box.min[k], c.min[k]) << c.what << ", axis " << k;
      EXPECT_FLOAT_EQ(box.max[k], c.max[k]) << c.what << ", axis " << k;
    }
  }
  Box box;
  EXPECT_FALSE(Render::FramingBoxOf(std::vector<glm::vec3>{{nan, 0, 0}}, box));
  EXPECT_FALSE(Render::FramingBoxOf(std::vector<glm::vec3>{}, box));
}

// A model standing on a wide thin ground plane made of a few large quads: the frame holds the
// model and the ground near it, not the ground's far corners.
TEST(FramingBox, AWideThinGroundDoesNotShrinkTheModel) {
  std::vector<glm::vec3> corners;
  for (const glm::vec3& c : Cube()) corners.push_back(c * 0.2f + glm::vec3(0, 2, 0));  // 4 wide
  for (int x = -2; x <= 2; ++x)
    for (int z = -2; z <= 2; ++z) corners.push_back({x * 6.0f, 0, z * 6.0f});  // 24 wide
  Box box;
  ASSERT_TRUE(Render::FramingBoxOf(corners, box));
  EXPECT_LE(box.max.x - box.min.x, 12.0f);
  EXPECT_LE(box.max.z - box.min.z, 12.0f);
  EXPECT_LE(box.min.x, -2.0f);
  EXPECT_GE(box.max.x, 2.0f);
  EXPECT_FLOAT_EQ(box.min.y, 0.0f);
  EXPECT_FLOAT_EQ(box.max.y, 4.0f);
}

// The thumbnail's camera on an object with one corner at 1e10 stands near the object.
TEST(FramingBox, TheThumbnailOfAnObjectWithAFarVertexStandsNearIt) {
  Render::Buckets buckets;
  std::vector<glm::vec3> corners = Cube();
  corners.push_back({1e10f, 0, 0});
  corners.push_back({0, 0, 0});
  corners.push_back({0, 1, 0});
  for (const glm::vec3& c : corners)
    buckets.SlotVertices[0].push_back(Render::MakeVertex(c.x, c.y, c.z, 0xFFFFFFFF, 0, 0));
  Render::SceneObject object;
  object.spans.push_back({0, 0, static_cast<int32_t>(corners.size())});
  glm::vec3 centre{1};
  const Render::Camera camera = Render::ThumbnailCamera(buckets, &object, 1.0f, &centre);
  EXPECT_LT(glm::length(camera.CameraPosition), 100.0f);
  EXPECT_LT(glm::length(centre), 0.5f);
}

}  // namespace
