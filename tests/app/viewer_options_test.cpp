/*
 * Feeds texts to ParseSize and ParseCamera, which return an empty string on success and a problem
 * otherwise, and compares the values they write through their reference arguments. The accepted
 * camera texts all go into one object, so a check there can also see what an earlier call left
 * behind.
 */
#include "app/viewer_options.h"

#include <gtest/gtest.h>

namespace {

using facetry::app::CameraStart;
using facetry::app::ParseCamera;
using facetry::app::ParseSize;

TEST(ViewerOptionsTest, Size) {
  struct Case {
    const char* text;
    int32_t width, height;  // 0: refused
  };
  // Both ends of the range are pinned: a side of 16384 passes and 16385 is refused, 1 passes and 0
  // is refused.
  for (const Case& c : {Case{"1280x720", 1280, 720}, Case{"1x16384", 1, 16384}, Case{"0x10", 0, 0},
                        Case{"16385x10", 0, 0}, Case{"640", 0, 0}, Case{"64x48x2", 0, 0},
                        Case{"x48", 0, 0}, Case{"64x", 0, 0}, Case{"-64x48", 0, 0}}) {
    int32_t width = -1, height = -1;
    const std::string problem = ParseSize(c.text, width, height);
    EXPECT_EQ(problem.empty(), c.width != 0) << c.text << ": " << problem;
    if (c.width != 0) {
      EXPECT_EQ(width, c.width) << c.text;
      EXPECT_EQ(height, c.height) << c.text;
    }
  }
}

TEST(ViewerOptionsTest, Camera) {
  CameraStart camera;
  // These numbers are exact in a float, so plain equality is enough.
  EXPECT_EQ(ParseCamera("1.5,-2,3e2", camera), "");
  EXPECT_EQ(camera.position, glm::vec3(1.5f, -2, 300));
  EXPECT_EQ(camera.yaw, 0.0f) << "angles stay at their start when not given";
  EXPECT_EQ(ParseCamera("0,1,-5,0.25,-1.5", camera), "");
  EXPECT_EQ(camera.yaw, 0.25f);
  EXPECT_EQ(camera.pitch, -1.5f);
  // Numbers too small for a float are the nearest it holds, not refused.
  const std::pair<const char*, glm::vec3> tiny[] = {
      {"1e-45,-1e-45,0", {1e-45f, -1e-45f, 0}},
      {"1e-50,2.5e-39,0", {0, 2.5e-39f, 0}},
      {"3.4028234e38,0x1p-3,0", {3.4028234e38f, 0.125f, 0}},
  };
  for (const auto& [text, position] : tiny) {
    EXPECT_EQ(ParseCamera(text, camera), "") << text;
    EXPECT_EQ(camera.position, position) << text;
  }
  // 1e39 is beyond the largest float, about 3.4e38, and 1e999 is beyond even a double; both are
  // refused, unlike the tiny values above.
  for (const char* bad : {"1,2", "1,2,3,4", "1,2,3,4,5,6", "1,,3", "1,2,nan", "1,2,inf", "a,b,c",
                          "1,2,3x", "", "1e39,0,0", "1,2, 3", "1,2,1e999"}) {
    CameraStart untouched;
    EXPECT_NE(ParseCamera(bad, untouched), "") << bad;
  }
}

}  // namespace
