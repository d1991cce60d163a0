// The camera rules driven without a device: input sequences and the frames after them, and the
// transforms against the look-at and perspective formulas written out here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "render/view.h"

namespace {

using namespace Render;

// Scripts camera input as data: each sequence case is a list of Step values that Apply replays on
// a fresh Camera, after which position, velocity and angles are compared with expected numbers.
// The later tests set a Camera's fields directly and check the returned matrices against Rotated,
// a rotation written out separately from the code under test. SetupMatrices links the two halves,
// since it both advances the camera by its velocity and returns that frame's transforms. A
// sequence without a frame step can therefore turn the camera but not carry it along its velocity.
struct Step {
  enum Kind { Down, Up, Move, DoubleClickStep, Frames } kind;
  int32_t a = 0;  // key code, button, or frame count
  int32_t shift = 0;
  float x = 0, y = 0;
};
Step Down_(int32_t key, int32_t shift = 0) {
  return {Step::Down, key, shift};
}
Step Up_(int32_t key) {
  return {Step::Up, key};
}
// The 0 fills the shift field, which a move does not use; without it x would land in shift.
Step Move_(int32_t button, float x, float y) {
  return {Step::Move, button, 0, x, y};
}
Step Click2() {
  return {Step::DoubleClickStep};
}
Step Frames_(int32_t n) {
  return {Step::Frames, n};
}

struct Case {
  // Also becomes the test's name through the generator at the end of the suite, so it has to be
  // unique and made of letters and digits.
  std::string name;
  std::vector<Step> steps;
  // Position is in world space but velocity is along the camera's own axes: after a quarter turn
  // of yaw, W still gives velocity (0, 0, 0.75) while the position moves along x.
  glm::vec3 position, velocity;
  // Cases that leave these out expect the camera not to have turned, or to have been turned back.
  float yaw = 0, pitch = 0;
};

// Results of KeyUp and SetupMatrices are dropped here, because a sequence is judged only by the
// state it leaves in the camera.
void Apply(Camera& camera, const Step& step) {
  switch (step.kind) {
    case Step::Down:
      KeyDown(camera, step.a, step.shift);
      break;
    case Step::Up:
      KeyUp(camera, step.a);
      break;
    case Step::Move:
      MouseMove(camera, step.a, 0, step.x, step.y);
      break;
    case Step::DoubleClickStep:
      DoubleClick(camera);
      break;
    case Step::Frames:
      // Each call moves the camera one step, so the count matters: three frames at 0.75 take z
      // from -5 to -2.75.
      for (int i = 0; i < step.a; ++i) SetupMatrices(camera, 1280, 720);
      break;
  }
}

class CameraSequence : public ::testing::TestWithParam<Case> {};

TEST_P(CameraSequence, EndsAtTheExpectedState) {
  const Case& c = GetParam();
  Camera camera;
  // Every expected position in the cases counts from this point, except after a double click,
  // which moves the camera to a place of its own.
  camera.CameraPosition = {0, 1.0f, -5.0f};
  for (const Step& step : c.steps) Apply(camera, step);
  constexpr float kTolerance = 1e-5f;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(camera.CameraPosition[i], c.position[i], kTolerance) << "position " << i;
    EXPECT_NEAR(camera.CameraVelocity[i], c.velocity[i], kTolerance) << "velocity " << i;
  }
  EXPECT_NEAR(camera.CameraYaw, c.yaw, kTolerance);
  EXPECT_NEAR(camera.CameraPitch, c.pitch, kTolerance);
}

const float kHalfPi = static_cast<float>(std::numbers::pi / 2);

// A drag turns by 0.0001 per unit: 150 across and -20 down give yaw 0.015 and pitch -0.002. In the
// button-change case the first drag gives yaw 0.01, the moves to (900, 900) and (1000, 900) only
// record, and the last adds 0.01 to both angles. Releasing either key of an axis zeroes that axis,
// even with the opposite key still down. The double click resets position and angles but keeps
// velocity: one more frame of 0.75 ends at z -0.25, so the reset put it at z -1.
INSTANTIATE_TEST_SUITE_P(
    Input, CameraSequence,
    ::testing::Values(
        Case{"StartPositionOneFrame", {Frames_(1)}, {0, 1, -5}, {0, 0, 0}},
        Case{"WThreeFrames", {Down_(kKeyW), Frames_(3)}, {0, 1, -2.75f}, {0, 0, 0.75f}},
        Case{"ShiftIsSlow", {Down_(kKeyW, kShift), Frames_(2)}, {0, 1, -4.8f}, {0, 0, 0.1f}},
        Case{"CtrlIsSlow", {Down_(kKeyS, kCtrl), Frames_(1)}, {0, 1, -5.1f}, {0, 0, -0.1f}},
        Case{"AltIsSlow", {Down_(kKeyD, kAlt), Frames_(1)}, {0.1f, 1, -5}, {0.1f, 0, 0}},
        Case{"EAndQMoveUpAndDown",
             {Down_(kKeyE), Frames_(2), Down_(kKeyQ), Frames_(1)},
             {0, 1.75f, -5},
             {0, -0.75f, 0}},
        Case{"AThenDMovesRight",
             {Down_(kKeyA), Down_(kKeyD), Frames_(1)},
             {0.75f, 1, -5},
             {0.75f, 0, 0}},
        Case{"ReleasingAStopsBoth",
             {Down_(kKeyA), Down_(kKeyD), Up_(kKeyA), Frames_(1)},
             {0, 1, -5},
             {0, 0, 0}},
        Case{"ReleasingDStopsBoth",
             {Down_(kKeyA), Down_(kKeyD), Up_(kKeyD), Frames_(1)},
             {0, 1, -5},
             {0, 0, 0}},
        Case{"OtherAxesKeepTheirSpeed",
             {Down_(kKeyW), Down_(kKeyE, kShift), Up_(kKeyQ), Frames_(1)},
             {0, 1, -4.25f},
             {0, 0, 0.75f}},
        Case{"KeyRepeat",
             {Down_(kKeyW), Down_(kKeyW), Down_(kKeyW), Frames_(1)},
             {0, 1, -4.25f},
             {0, 0, 0.75f}},
        Case{"OtherKeysDoNothing",
             {Down_('X'), Down_(kKeyEscape), Frames_(1)},
             {0, 1, -5},
             {0, 0, 0}},
        Case{"ButtonThreeDoesNotTurn", {Move_(3, 0, 0), Move_(3, 150, 300)}, {0, 1, -5}, {0, 0, 0}},
        Case{
            "MiddleButtonDoesNotTurn", {Move_(4, 0, 0), Move_(4, 150, 300)}, {0, 1, -5}, {0, 0, 0}},
        Case{"FirstMoveAfterPressOnlyRecords",
             {Move_(0, 0, 0), Move_(1, 100, 50), Move_(1, 250, 30)},
             {0, 1, -5},
             {0, 0, 0},
             0.015f,
             -0.002f},
        Case{"ButtonChangeMidDragOnlyRecords",
             {Move_(1, 0, 0), Move_(1, 100, 0), Move_(3, 900, 900), Move_(1, 1000, 900),
              Move_(1, 1100, 1000)},
             {0, 1, -5},
             {0, 0, 0},
             0.02f,
             0.01f},
        Case{"YawQuarterTurnMovesWAlongX",
             {Move_(1, 0, 0), Move_(1, kHalfPi / 0.0001f, 0), Down_(kKeyW), Frames_(1)},
             {0.75f, 1, -5},
             {0, 0, 0.75f},
             kHalfPi,
             0},
        Case{"PitchDownMovesWDown",
             {Move_(1, 0, 0), Move_(1, 0, 5000), Down_(kKeyW), Frames_(1)},
             {0, 1 - 0.75f * std::sin(0.5f), -5 + 0.75f * std::cos(0.5f)},
             {0, 0, 0.75f},
             0,
             0.5f},
        Case{"DoubleClickWhileWHeld",
             {Move_(1, 0, 0), Move_(1, 3000, 2000), Down_(kKeyW), Frames_(2), Click2(), Frames_(1)},
             {0, 0, -0.25f},
             {0, 0, 0.75f}}),
    [](const auto& info) { return info.param.name; });

// These results are return values, which the sequence cases cannot see.
TEST(CameraKeys, EscapeReleaseUnloadsAndPlusMinusSwitchTheDepthTest) {
  Camera camera;
  EXPECT_EQ(KeyUp(camera, kKeyEscape), KeyUpResult::Unload);
  EXPECT_EQ(KeyUp(camera, kKeyW), KeyUpResult::None);
  EXPECT_EQ(KeyPress('+'), DepthTest::On);
  EXPECT_EQ(KeyPress('-'), DepthTest::Off);
  EXPECT_EQ(KeyPress('='), DepthTest::Unchanged);
}

// (a, b, c) in camera space -> world space, written out from the yaw-pitch rotation.
glm::vec3 Rotated(float yaw, float pitch, glm::vec3 v) {
  const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  // Pitch is applied about x first, then yaw about y. For (0, 0, 1) a pitch of 0.5 gives y =
  // -sin(0.5), so positive pitch looks down, and a yaw of a quarter turn gives (1, 0, 0).
  return {v.x * cy + v.y * sp * sy + v.z * cp * sy, v.y * cp - v.z * sp,
          -v.x * sy + v.y * sp * cy + v.z * cp * cy};
}

TEST(CameraMatrices, RotationFollowsTheYawPitchFormula) {
  // Only the first entry spells out its type, as nested braces cannot be deduced. The last pair
  // goes past half a turn of yaw and past vertical, so wrapping or clamping that changed the
  // result would show.
  for (const auto& [yaw, pitch] :
       {std::pair{0.0f, 0.0f}, {0.7f, 0.0f}, {0.0f, -0.4f}, {2.5f, 1.1f}, {-4.0f, 3.0f}})
    for (const glm::vec3 v : {glm::vec3{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3f, -2, 5}}) {
      const glm::vec3 got = RotateYawPitch(yaw, pitch, v), want = Rotated(yaw, pitch, v);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << yaw << " " << pitch;
    }
}

// Where a world point lands on screen: x and y in -1 to 1 (right and up positive), depth 0 at
// the near plane and 1 at the far one. The matrices are row-vector ones (element [row][column]
// in glm's m[row][column]), so glm's matrix-times-vector applies them in the boards' order.
glm::vec3 OnScreen(const Matrices& m, glm::vec3 point) {
  const glm::vec4 clip = m.projection * (m.view * (m.world * glm::vec4(point, 1)));
  // Points must not lie in the eye's own plane, where w is 0; those used below are all ahead of
  // it.
  return glm::vec3(clip) / clip.w;
}

TEST(CameraMatrices, PointsLandWhereTheCameraLooks) {
  struct View {
    glm::vec3 position, velocity;
    float yaw, pitch, width, height;
  };
  for (const View& v : {View{{0, 1, -5}, {0, 0, 0}, 0, 0, 1280, 720},
                        View{{3, -2, 7}, {0.75f, 0, -0.1f}, 0.8f, -0.3f, 640, 480},
                        View{{-100, 50, 20}, {0, 0.75f, 0.75f}, -2.2f, 1.2f, 300, 900}}) {
    Camera camera;
    camera.CameraPosition = v.position;
    camera.CameraVelocity = v.velocity;
    camera.CameraYaw = v.yaw;
    camera.CameraPitch = v.pitch;
    const Matrices m = SetupMatrices(camera, v.width, v.height);
    // SetupMatrices moves the camera before building the view, so the expected eye already
    // includes one frame of velocity, rotated from camera axes to world.
    const glm::vec3 eye = v.position + Rotated(v.yaw, v.pitch, v.velocity);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(camera.CameraPosition[i], eye[i], 1e-4f);
    const glm::vec3 ahead = Rotated(v.yaw, v.pitch, {0, 0, 1});
    const glm::vec3 right = Rotated(v.yaw, v.pitch, {1, 0, 0});
    const glm::vec3 up = Rotated(v.yaw, v.pitch, {0, 1, 0});

    const glm::vec3 centre = OnScreen(m, eye + 10.0f * ahead);
    EXPECT_NEAR(centre.x, 0, 1e-4f);
    EXPECT_NEAR(centre.y, 0, 1e-4f);
    const glm::vec3 toTheRight = OnScreen(m, eye + 10.0f * ahead + right);
    EXPECT_GT(toTheRight.x, 0.01f);
    EXPECT_NEAR(toTheRight.y, 0, 1e-4f);
    const glm::vec3 above = OnScreen(m, eye + 10.0f * ahead + up);
    EXPECT_GT(above.y, 0.01f);
    EXPECT_NEAR(above.x, 0, 1e-4f);
    // A wider window shows more across: the same offset lands nearer the middle.
    EXPECT_NEAR(toTheRight.x * v.width / v.height, above.y, 1e-3f);
    EXPECT_NEAR(OnScreen(m, eye + 0.1f * ahead).z, 0, 1e-4f) << "near plane";
    EXPECT_NEAR(OnScreen(m, eye + 10000.0f * ahead).z, 1, 1e-4f) << "far plane";
    // Still ahead of the eye, so w stays positive and the sign of the depth survives the divide;
    // halfway to the near plane it comes to about -1.
    const glm::vec3 behind = OnScreen(m, eye + 0.05f * ahead);
    EXPECT_LT(behind.z, 0) << "nearer than the near plane";
  }
}

// Looking along the vertical makes the view direction parallel to a fixed world up, where a plain
// look-at cross product vanishes and normalizing it gives NaN. The far position adds rounding:
// near 2e7 floats are 2 apart, so adding a unit direction to the position can change nothing.
TEST(CameraMatrices, LookingStraightUpOrDownStaysFinite) {
  for (const float pitch : {kHalfPi, -kHalfPi})
    for (const glm::vec3 position : {glm::vec3{0, 1, -5}, glm::vec3{1e7f, -3e6f, 2e7f}})
      for (const float yaw : {0.0f, 1.0f, -2.5f}) {
        Camera camera;
        camera.CameraPosition = position;
        camera.CameraYaw = yaw;
        camera.CameraPitch = pitch;
        const Matrices m = SetupMatrices(camera, 800, 600);
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(m.view[r][c])) << pitch;
        // The view's forward axis (third column) points down for a positive pitch.
        EXPECT_NEAR(m.view[1][2], pitch > 0 ? -1.0f : 1.0f, 1e-3f);
      }
}

}  // namespace
