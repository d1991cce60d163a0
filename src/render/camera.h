#pragma once
// The free-flying camera and the input rules that move it: plain maths, driven by the window's
// handlers and read by the device once per drawn frame. Matrices follow the left-handed, row-vector
// conventions of the device the models were made for; a glm matrix here holds them in the same
// memory order (so m[3] is the translation row).
#include <cstdint>
#include <glm/glm.hpp>

namespace Render {

// Virtual-key codes of the keys the camera knows.
enum KeyCode : int32_t {
  kKeyEscape = 27,
  kKeyA = 65,
  kKeyD = 68,
  kKeyE = 69,
  kKeyQ = 81,
  kKeyS = 83,
  kKeyW = 87,
};
// Shift-state bits: any of them selects the slow speed.
enum ShiftState : int32_t { kShift = 1, kCtrl = 2, kAlt = 4 };
// Mouse-button bits.
enum MouseButton : int32_t { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };

constexpr float kFastSpeed = 0.75f;
constexpr float kSlowSpeed = 0.1f;
constexpr float kTurnPerUnit = 0.0001f;            // radian per 1/1440 inch of pointer travel
constexpr float kOrbitPerUnit = 0.0003f;           // the right button's orbit, likewise
constexpr float kFieldOfView = 3.1415926784f / 4;  // rounds to 0.7853982f
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 10000.0f;

struct Camera {
  glm::vec3 CameraPosition{0, 0, 0};
  glm::vec3 CameraVelocity{0, 0, 0};  // per drawn frame, along the camera's right, up, forward
  float CameraYaw = 0;                // about world y; neither limited nor wrapped
  float CameraPitch = 0;              // about the camera's x; positive looks down
  int32_t LastMouseButton = 0;
  float LastMouseX = 0;  // 1/1440 inch
  float LastMouseY = 0;
  float SpeedScale = 1;  // times the fast and slow speeds: a power of two, 1/64 to 64
  // Times the fast and slow speeds as well: 1 at the start; framing an object sets it to the
  // object's size, so that the camera flies at the model's scale.
  float SpeedUnit = 1;
  glm::vec3 OrbitCentre{0, 0, 0};  // what the right button turns the camera around
};

constexpr float kMinSpeedScale = 1.0f / 64;
constexpr float kMaxSpeedScale = 64.0f;

// What a key release asks of the window.
enum class KeyUpResult { None, Unload };
// What a typed character asks of the device's depth test.
enum class DepthTest { Unchanged, On, Off };

void KeyDown(Camera& camera, int32_t keyCode, int32_t shiftState);
KeyUpResult KeyUp(Camera& camera, int32_t keyCode);
DepthTest KeyPress(int32_t character);
// x, y: pointer position in the client area, 1/1440 inch. The left button turns the camera in
// place; the right one turns it around OrbitCentre, keeping its distance (see Orbit).
void MouseMove(Camera& camera, int32_t button, int32_t shiftState, float x, float y);
// Turns the camera by the given yaw and pitch and moves it on a sphere around `centre`, so that
// the centre stays where it was in the view.
void Orbit(Camera& camera, glm::vec3 centre, float yaw, float pitch);
void DoubleClick(Camera& camera);
// Each notch away from the user doubles the movement speed, each towards halves it, within
// kMinSpeedScale to kMaxSpeedScale; a key already held keeps its speed until pressed again.
void Wheel(Camera& camera, int32_t notches);

// Where the camera stands, looking along its present direction at the box's centre, for the box
// (min, max) to fill `fill` of the view in its tighter direction; `aspect` is width / height.
// A box whose corners do not all give finite numbers leaves the position as it is.
glm::vec3 FramePosition(const Camera& camera, glm::vec3 min, glm::vec3 max, float aspect,
                        float fill = 0.9f);

// (a, b, c) in camera space (right, up, forward) turned into world space by yaw and pitch.
glm::vec3 RotateYawPitch(float yaw, float pitch, glm::vec3 v);

struct Matrices {
  glm::mat4 world{1.0f};
  glm::mat4 view{1.0f};
  glm::mat4 projection{1.0f};
};

// Moves the camera by its velocity and gives the frame's transforms. `outerWidth` and
// `outerHeight` are the window's outer size, whose ratio is the aspect. Never yields a
// non-finite matrix element for a finite camera, also when the view is parallel to the up axis.
Matrices SetupMatrices(Camera& camera, float outerWidth, float outerHeight);

}  // namespace Render
