#pragma once
// The free-flying camera and the input rules that move it: plain maths, driven by the window's
// handlers and read by the device once per drawn frame. Matrices follow the left-handed, row-vector
// conventions of the device the models were made for; a glm matrix here holds them in the same
// memory order (so m[3] is the translation row).

#include <cstdint>
#include <filesystem>
#include <glm/glm.hpp>
#include <span>
#include <string>
#include <vector>

#include "scene/sink.h"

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

// What the camera frames: the bulk of an object's drawn corners, not their whole box, so that a
// stray far-off vertex (a coordinate of 65504 among ones of size 10) or a wide thin ground plane
// under a model does not shrink the model to a dot. Along each axis, the corners whose
// coordinate lies within the 10th to 90th percentile range of all of them, widened by a quarter
// of that range on either side, are kept; the box is the box of the kept coordinates. An object
// spread evenly keeps its whole box (the widened range covers it); corners beyond are left out
// of the frame, not out of the picture.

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

// Frames while a scene loads. Drawing then is a courtesy, not the work: a frame is drawn when at
// least kLoadFrameGap ms have passed since the last one ended and that one took less than a
// tenth of the time since, so that the frames take at most about a tenth of the load however
// large the scene has grown. A plain rule of given times, for the window to ask.

namespace Render {

constexpr uint64_t kLoadFrameGap = 16;  // ms

struct LoadFrames {
  bool any = false;       // a frame was drawn
  uint64_t lastEnd = 0;   // ms, when the last frame was finished
  uint64_t lastCost = 0;  // ms it took
};

// Whether a frame is due at `now` (ms, the same clock).
bool LoadFrameDue(const LoadFrames& frames, uint64_t now);
// A frame was drawn from `start` to `end` (ms).
void LoadFrameDrawn(LoadFrames& frames, uint64_t start, uint64_t end);

}  // namespace Render

// A drawn frame as plain pixels, and writing it as a PNG.

namespace Render {

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, top row first
  bool Empty() const { return width == 0 || height == 0; }
};

// Writes `picture` as an 8-bit RGB PNG, whole or not at all. Throws DataError(WriteFailed).
void WriteScreenshot(const std::filesystem::path& file, const Picture& picture);
// Reads an 8-bit RGB or RGBA PNG (alpha dropped). Throws DataError(MissingInput / BadData).
Picture ReadScreenshot(const std::filesystem::path& file);

}  // namespace Render

// Where the camera stands for an object's thumbnail: a three-quarter view from the front left and
// above, framed as the viewer's F key frames the object shown (the bulk of its corners, see
// framing.h), in a square picture.

namespace Render {

constexpr float kThumbnailYaw = 0.7853982f;  // turned a quarter of the way from +z towards +x
constexpr float kThumbnailPitch = 0.45f;     // looking down

// The camera at the thumbnail's angles framing `object` (or the whole scene) for `aspect`
// (width / height); `centre` gets the framed box's centre. An object without a finite corner
// leaves the camera at the origin.
Camera ThumbnailCamera(const Buckets& buckets, const SceneObject* object, float aspect = 1.0f,
                       glm::vec3* centre = nullptr);
// The picture as PNG bytes, in the smallest colour type that keeps it exactly: a thumbnail of
// flat-shaded polygons is mostly a small palette.
std::vector<uint8_t> ThumbnailPng(const Picture& picture);

}  // namespace Render

// What the viewer shows and where its camera stands for it, apart from any window: the object
// shown (or all of them), stepping through them, framing, and the caption. The window turns its
// events into these calls; a test drives them directly.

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
