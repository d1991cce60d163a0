#pragma once
// The main window: it presents a scene (the buckets and texture cache a run fills and owns)
// while the run exports it, then in its frame loop; with the one-second caption timer, the
// input handlers and the unload path. It owns the camera and the render device.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "platform/gl_context.h"
#include "render/device.h"
#include "render/view.h"
#include "scene/sink.h"
#include "texture/texture_cache.h"

struct SDL_Window;
union SDL_Event;

namespace facetry::app {

struct CameraStart {
  glm::vec3 position{0, 1.0f, -5.0f};
  float yaw = 0;
  float pitch = 0;
};

struct ViewerOptions {
  std::string screenshot;         // written when the program ends; empty: none
  int32_t frames = -1;            // passes of the loop before the program ends; -1: no limit
  int32_t width = 0, height = 0;  // window size; 0: the display's usable area
  CameraStart camera;
  bool offscreen = false;  // no display: draw on SDL's offscreen driver, show no boxes
  bool lit = false;        // the light from the camera on at the start (L switches it)
};

class Window {
 public:
  // Draws `buckets` with `textures`; both outlive the window.
  Window(ViewerOptions options, const Render::Buckets& buckets,
         const TextureCache::Cache& textures);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the video, shows and places the window, pumps once, sets the camera start and makes
  // the device. Closed at once, the window has Ended() and shows nothing further.
  void Open();
  // For the export, while the scene grows: handles the pending window events (at most about 60
  // times a second, unless `now`) and, with `draw`, draws a frame when one is due by what the
  // last one cost (Render::LoadFrameDue). Returns false once the window has been closed: the
  // export should stop.
  bool ShowProgress(bool draw, bool now = false);
  // The scene is complete: the objects can be stepped through and the caption timer runs.
  void SceneDone();
  // The rest of the window's life: SceneDone, the frame loop, the idle Stopped state (until
  // closed), unload and the screenshot.
  void Loop();
  // One pass of the frame loop: pump events, upload, draw, count, sleep 16 ms. In the Stopped
  // state only the events are pumped.
  void Pass();
  // Uploads and draws one frame now, outside the loop, when the device is drawing.
  void DrawOneFrame();
  // Ends the run: releases the device; the loop makes no further pass.
  void Unload();
  // Escape, quit or a closed window: a --screenshot is drawn once more first, so it shows what
  // every input before the end gave (the last pass may have come before the last events).
  void EndByUser();
  // Dispatches one window event to its handler.
  void HandleEvent(const SDL_Event& event);
  // Writes the last drawn frame to the --screenshot file, if one was asked for and drawn.
  void WriteScreenshot();

  // The objects of the scene, one at a time once it is complete, each framed: the next (+1) or
  // previous (-1) one, wrapping; from the whole scene, +1 is the first and -1 the last. Needs two
  // or more (Render::StepObject).
  void StepObject(int32_t delta);
  // The whole scene again, framed.
  void ShowAll();
  // Render::FrameShown for the window's shape: the raised three-quarter view of what is shown,
  // and the movement speed at its scale.
  void FrameShown();
  // The light from the camera on or off (key L).
  void SwitchLight();
  // Prints the keys and mouse actions on `out` and says so in the caption for a few seconds.
  void PrintKeys(std::ostream& out);
  // -1: the whole scene; otherwise the index of the object shown.
  int32_t ShownObject() const { return state_.shown; }

  bool Running() const { return Running_; }
  bool Ended() const { return ended_; }
  int32_t FrameCount() const { return FrameCount_; }
  int32_t Passes() const { return passes_; }
  std::string Caption() const;
  Render::Camera& camera() { return camera_; }
  Render::Device& device() { return device_; }

 private:
  // Opens the display, or SDL's offscreen driver when asked for or when the display cannot be
  // opened (said on stderr). Offscreen, the loop ends after one pass unless --frames says more.
  bool InitVideo();
  void PumpMessages();
  void TimerTick();
  void SetCaption();
  void ReportFailure(const std::string& text, const std::string& title, const std::string& why);
  bool FramesDone() const { return options_.frames >= 0 && passes_ >= options_.frames; }

  ViewerOptions options_;
  const Render::Buckets& buckets_;
  const TextureCache::Cache& textures_;
  SDL_Window* window_ = nullptr;
  platform::SdlGlContext context_{window_};
  Render::Device device_;
  Render::Camera camera_;
  bool Running_ = false;
  bool ended_ = false;
  bool timerEnabled_ = false;
  uint64_t lastTick_ = 0;
  uint64_t lastProgress_ = 0;      // when ShowProgress last did its work
  Render::LoadFrames loadFrames_;  // the frames ShowProgress drew
  int32_t FrameCount_ = 0;
  int32_t passes_ = 0;
  int32_t lastFrames_ = 0;  // frames counted in the last second, for the caption
  Render::ViewerState state_;
  uint64_t hintUntil_ = 0;        // until then the caption says where the keys were printed
  float unitsPerPixelX_ = 15.0f;  // 1/1440 inch per pixel
  float unitsPerPixelY_ = 15.0f;
};

// Thumbnails of the scene's objects, drawn one after another by the viewer's device (its states,
// its clear colour) on one hidden square window of SDL's offscreen driver: no display is needed
// or used.
class ThumbnailDevice {
 public:
  ThumbnailDevice() = default;
  ~ThumbnailDevice();
  ThumbnailDevice(const ThumbnailDevice&) = delete;
  ThumbnailDevice& operator=(const ThumbnailDevice&) = delete;

  // The window, `size` pixels square, and the device on it; false with `why` when either cannot
  // be had (no OpenGL 3.3, no offscreen driver).
  bool Open(int32_t size, std::string& why);
  // Brings the device's buffers and textures up to date with the scene.
  bool Upload(const Render::Buckets& buckets, const TextureCache::Cache& textures,
              std::string& why);
  // The light from the camera for the next drawings (Device::SetLighting).
  void SetLighting(bool on) { device_.SetLighting(on); }
  // Draws `object` alone from ThumbnailCamera into `picture` (RGB, top row first).
  bool Draw(const Render::Buckets& buckets, const Render::SceneObject& object,
            Render::Picture& picture, std::string& why);
  // The same from `camera`, which the caller has from ThumbnailCamera already.
  bool Draw(const Render::Buckets& buckets, const Render::SceneObject& object,
            const Render::Camera& camera, Render::Picture& picture, std::string& why);

 private:
  SDL_Window* window_ = nullptr;
  platform::SdlGlContext context_{window_};
  Render::Device device_;
  int32_t size_ = 0;
  std::string failure_;
};

// True when a window can be shown (an X11 or Wayland display is named in the environment).
bool HasDisplay();

// Thumbnails are drawn on threads of their own, each with its own device: Mesa's software
// renderer then rasterises on the drawing thread rather than on a pool of its own for each
// device, which would only take turns with them for the cores. The user's own LP_NUM_THREADS
// stands. Call before any other thread is started: it sets the process's environment.
void DrawOnTheDrawingThreads();
// Frees what SDL keeps for the calling thread (its current context, its error text), which it
// frees by itself only for threads of its own: call last in a thread that had a ThumbnailDevice.
void EndDrawingThread();

}  // namespace facetry::app
