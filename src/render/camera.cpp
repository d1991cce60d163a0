#include "render/view.h"
#define GLM_ENABLE_EXPERIMENTAL  // glm/gtx: the yaw-pitch-roll rotation

#include <algorithm>
#include <cmath>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

namespace Render {

void KeyDown(Camera& camera, int32_t keyCode, int32_t shiftState) {
  const float speed =
      (shiftState != 0 ? kSlowSpeed : kFastSpeed) * camera.SpeedScale * camera.SpeedUnit;
  glm::vec3& v = camera.CameraVelocity;
  switch (keyCode) {
    case kKeyA:
      v.x = -speed;
      break;
    case kKeyD:
      v.x = speed;
      break;
    case kKeyE:
      v.y = speed;
      break;
    case kKeyQ:
      v.y = -speed;
      break;
    case kKeyS:
      v.z = -speed;
      break;
    case kKeyW:
      v.z = speed;
      break;
    default:
      break;
  }
}

KeyUpResult KeyUp(Camera& camera, int32_t keyCode) {
  glm::vec3& v = camera.CameraVelocity;
  switch (keyCode) {
    case kKeyEscape:
      return KeyUpResult::Unload;
    case kKeyA:
    case kKeyD:
      v.x = 0;
      break;
    case kKeyE:
    case kKeyQ:
      v.y = 0;
      break;
    case kKeyS:
    case kKeyW:
      v.z = 0;
      break;
    default:
      break;
  }
  return KeyUpResult::None;
}

DepthTest KeyPress(int32_t character) {
  if (character == '+') return DepthTest::On;
  if (character == '-') return DepthTest::Off;
  return DepthTest::Unchanged;
}

void MouseMove(Camera& camera, int32_t button, int32_t /*shiftState*/, float x, float y) {
  // The first move after a button change only records where the pointer is, so pressing a
  // button never makes the view jump.
  if (button != camera.LastMouseButton) {
    camera.LastMouseButton = button;
  } else if (button == kLeftButton) {
    const float dx = x - camera.LastMouseX;
    const float dy = y - camera.LastMouseY;
    camera.CameraYaw = camera.CameraYaw + dx * kTurnPerUnit;
    camera.CameraPitch = camera.CameraPitch + dy * kTurnPerUnit;
  } else if (button == kRightButton) {
    Orbit(camera, camera.OrbitCentre, (x - camera.LastMouseX) * kOrbitPerUnit,
          (y - camera.LastMouseY) * kOrbitPerUnit);
  }
  camera.LastMouseX = x;
  camera.LastMouseY = y;
}

void Orbit(Camera& camera, glm::vec3 centre, float yaw, float pitch) {
  // The camera's offset from the centre in its own axes stays the same; only the axes turn.
  const glm::mat3 before(glm::eulerAngleYXZ(camera.CameraYaw, camera.CameraPitch, 0.0f));
  const glm::vec3 own = glm::transpose(before) * (camera.CameraPosition - centre);
  camera.CameraYaw += yaw;
  camera.CameraPitch += pitch;
  const glm::vec3 position = centre + RotateYawPitch(camera.CameraYaw, camera.CameraPitch, own);
  if (std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z))
    camera.CameraPosition = position;
}

void DoubleClick(Camera& camera) {
  camera.CameraYaw = 0;
  camera.CameraPitch = 0;
  camera.CameraPosition = {0, 0, -1.0f};
}

void Wheel(Camera& camera, int32_t notches) {
  notches = std::clamp(notches, -12, 12);
  camera.SpeedScale =
      std::clamp(std::ldexp(camera.SpeedScale, notches), kMinSpeedScale, kMaxSpeedScale);
}

glm::vec3 FramePosition(const Camera& camera, glm::vec3 min, glm::vec3 max, float aspect,
                        float fill) {
  const glm::vec3 forward = RotateYawPitch(camera.CameraYaw, camera.CameraPitch, {0, 0, 1});
  // The view's own axes: right from the world's up, as the view matrix forms them.
  glm::vec3 right = glm::cross(glm::vec3(0, 1, 0), forward);
  right = glm::length(right) > 1e-4f
              ? glm::normalize(right)
              : RotateYawPitch(camera.CameraYaw, camera.CameraPitch, {1, 0, 0});
  const glm::vec3 up = glm::cross(forward, right);
  const glm::vec3 centre = (min + max) * 0.5f;
  const float tanY = std::tan(kFieldOfView / 2) * fill;
  const float tanX = tanY * (aspect > 0 ? aspect : 1.0f);
  // Each corner at (x, y, z) from the centre along right, up and forward is inside the view
  // from distance d when |x| <= tanX (d + z) and |y| <= tanY (d + z).
  float distance = 0;
  for (int k = 0; k < 8; ++k) {
    const glm::vec3 corner{k & 1 ? max.x : min.x, k & 2 ? max.y : min.y, k & 4 ? max.z : min.z};
    const glm::vec3 o = corner - centre;
    const float x = glm::dot(o, right), y = glm::dot(o, up), z = glm::dot(o, forward);
    distance =
        std::max({distance, std::abs(x) / tanX - z, std::abs(y) / tanY - z, 2 * kNearPlane - z});
  }
  const glm::vec3 position = centre - forward * distance;
  const bool finite =
      std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z);
  return finite ? position : camera.CameraPosition;
}

glm::vec3 RotateYawPitch(float yaw, float pitch, glm::vec3 v) {
  // Roll about z, then pitch about x, then yaw about y: the column-vector product Y * X * Z.
  return glm::vec3(glm::eulerAngleYXZ(yaw, pitch, 0.0f) * glm::vec4(v, 0.0f));
}

namespace {

bool Finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// The look-at matrix built from a direction rather than from a target point, for views along
// the up axis: the direction is tipped a little towards the heading, which keeps the camera's
// right vector defined.
glm::mat4 LookAlongLH(glm::vec3 eye, glm::vec3 direction, float yaw, float pitch) {
  const float sign = std::cos(pitch) < 0 ? -1.0f : 1.0f;
  const glm::vec3 heading{std::sin(yaw) * sign, 0.0f, std::cos(yaw) * sign};
  const glm::vec3 z = glm::normalize(glm::normalize(direction) + 1e-3f * heading);
  const glm::vec3 x = glm::normalize(glm::cross(glm::vec3(0, 1, 0), z));
  const glm::vec3 y = glm::cross(z, x);
  glm::mat4 m(1.0f);
  for (int i = 0; i < 3; ++i) {
    m[i][0] = x[i];
    m[i][1] = y[i];
    m[i][2] = z[i];
  }
  m[3][0] = -glm::dot(x, eye);
  m[3][1] = -glm::dot(y, eye);
  m[3][2] = -glm::dot(z, eye);
  return m;
}

}  // namespace

Matrices SetupMatrices(Camera& camera, float outerWidth, float outerHeight) {
  Matrices m;
  const float yaw = camera.CameraYaw, pitch = camera.CameraPitch;
  camera.CameraPosition = camera.CameraPosition + RotateYawPitch(yaw, pitch, camera.CameraVelocity);
  const glm::vec3 eye = camera.CameraPosition;
  const glm::vec3 direction = RotateYawPitch(yaw, pitch, {0, 0, 1});
  const glm::vec3 at = eye + direction;
  const glm::vec3 up{0, 1, 0};
  // Looking straight up or down (or from so far out that eye and target round together) leaves
  // no right vector; the formula would give NaN there.
  const glm::vec3 forward = at - eye;
  const float forwardLength = glm::length(forward);
  const bool degenerate =
      !(forwardLength > 0) || glm::length(glm::cross(up, forward / forwardLength)) < 1e-4f;
  m.view = degenerate ? LookAlongLH(eye, direction, yaw, pitch) : glm::lookAtLH(eye, at, up);
  if (!Finite(m.view)) m.view = glm::mat4(1.0f);
  const float aspect = outerWidth > 0 && outerHeight > 0 ? outerWidth / outerHeight : 1.0f;
  m.projection = glm::perspectiveLH_ZO(kFieldOfView, aspect, kNearPlane, kFarPlane);
  return m;
}

}  // namespace Render
