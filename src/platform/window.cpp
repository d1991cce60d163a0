// Sections: life of the window (start-up, loop, unload); events; timer and failures.
#include "platform/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "export/object_files.h"
#include "render/view.h"

namespace facetry::app {

namespace {

constexpr uint32_t kPassPause = 16;        // ms after every pass
constexpr uint64_t kTimerInterval = 1000;  // ms
constexpr uint64_t kHintTime = 4000;       // ms the caption points to the printed keys

const char* const kKeysText =
    "Keys and mouse of the viewer:\n"
    "  W / S                 move forward / back while held\n"
    "  A / D                 move left / right while held\n"
    "  E / Q                 move up / down while held\n"
    "  Shift, Ctrl or Alt    held with a key: the slow speed\n"
    "  mouse wheel           movement speed times 2 / half (1/64 to 64 times)\n"
    "  drag, left button     turn\n"
    "  drag, right button    turn around the object shown (orbit)\n"
    "  double-click          back near the origin, looking along +z\n"
    "  - / +                 depth test off / on\n"
    "  PageDown or N         next object, framed\n"
    "  PageUp or P           previous object, framed\n"
    "  Home                  all objects together, framed\n"
    "  F                     frame the object shown (or all) from a raised three-quarter\n"
    "                        view; the speed then follows its size (W crosses it in 2 s)\n"
    "  L                     light from the camera on / off (on at the start for models\n"
    "                        written untextured, in neutral colours)\n"
    "  H                     this list\n"
    "  Escape                end\n";
// A busy X server now and then refuses a new connection; it is asked again before giving up.
constexpr int kDisplayTries = 5;
constexpr uint32_t kDisplayRetryPause = 200;  // ms

// SDL key -> the virtual-key code the camera rules use (letters as upper case).
int32_t VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<int32_t>(key - SDLK_a + 'A');
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<int32_t>(key);
  if (key == SDLK_ESCAPE) return Render::kKeyEscape;
  return 0;
}

int32_t ShiftState(uint16_t mod) {
  int32_t state = 0;
  if (mod & KMOD_SHIFT) state |= Render::kShift;
  if (mod & KMOD_CTRL) state |= Render::kCtrl;
  if (mod & KMOD_ALT) state |= Render::kAlt;
  return state;
}

int32_t Buttons(uint32_t sdlState) {
  int32_t button = 0;
  if (sdlState & SDL_BUTTON_LMASK) button |= Render::kLeftButton;
  if (sdlState & SDL_BUTTON_RMASK) button |= Render::kRightButton;
  if (sdlState & SDL_BUTTON_MMASK) button |= Render::kMiddleButton;
  return button;
}

// The display the viewer would open: DISPLAY, else WAYLAND_DISPLAY; "" when neither is set.
const char* DisplayName() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

// The video drivers to try: X when DISPLAY is set, Wayland when WAYLAND_DISPLAY is. Asking for
// Wayland without it only has its client library complain about XDG_RUNTIME_DIR on every try.
std::string DisplayDrivers() {
  std::string drivers;
  for (const auto& [variable, driver] :
       {std::pair{"DISPLAY", "x11"}, {"WAYLAND_DISPLAY", "wayland"}})
    if (const char* value = std::getenv(variable); value && *value)
      drivers += (drivers.empty() ? "" : ",") + std::string(driver);
  return drivers;
}

// Sends what is written to standard error (the descriptor, so C libraries included) to
// /dev/null while it lives: the X and Wayland client libraries print their own complaints on
// every failed try, which the viewer says once in its own words.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::cerr.flush();
    std::fflush(stderr);
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// Only a real display is taken: left to itself, SDL falls back to its offscreen driver when the
// display cannot be opened, and the viewer would then run unseen with nothing to close it.
// SDL_VIDEODRIVER set by the user still wins over this list.
bool OpenDisplay(std::string& why) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, DisplayDrivers().c_str());
  const QuietStandardError quiet;
  for (int attempt = 0; attempt < kDisplayTries; ++attempt) {
    if (attempt > 0) SDL_Delay(kDisplayRetryPause);
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
  }
  why = SDL_GetError();
  return false;
}

bool IsOffscreenDriver(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

}  // namespace

bool HasDisplay() {
  return *DisplayName() != '\0';
}

// --- Life of the window ---

Window::Window(ViewerOptions options, const Render::Buckets& buckets,
               const TextureCache::Cache& textures)
    : options_(std::move(options)), buckets_(buckets), textures_(textures) {
  device_.Report = [this](const std::string& text, const std::string& title,
                          const std::string& why) { ReportFailure(text, title, why); };
  device_.keepFrames = !options_.screenshot.empty();
}

Window::~Window() {
  device_.ReleaseDirect3D();
  if (window_) SDL_DestroyWindow(window_);
  // SDL itself stays up until the process ends, as the GL library does (PrepareGlWindow):
  // shutting it down would only drop what the still-loaded library points to.
}

bool Window::InitVideo() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  std::string why;
  if (!options_.offscreen && !OpenDisplay(why)) {
    std::cerr << "facetry: cannot open the display " << DisplayName() << " (SDL says: " << why
              << "); "
              << (options_.screenshot.empty() ? "the viewer is not shown"
                                              : "the viewer draws offscreen for the screenshot")
              << "\n";
    options_.offscreen = true;
  }
  if (options_.offscreen) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  }
  // Nothing can close a window no one sees: unless told how many, it ends after one frame.
  if (IsOffscreenDriver(SDL_GetCurrentVideoDriver())) {
    options_.offscreen = true;
    if (options_.frames < 0) options_.frames = 1;
  }
  return true;
}

void Window::Open() {
  SDL_Rect usable{0, 0, 1024, 768};
  const bool sized = options_.width > 0 && options_.height > 0;
  if (InitVideo()) {
    SDL_GetDisplayUsableBounds(0, &usable);
    const int width = sized ? options_.width : usable.w;
    const int height = sized ? options_.height : usable.h;
    platform::PrepareGlWindow();
    const uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    window_ =
        SDL_CreateWindow("Form1", usable.x, usable.y, width, height, flags | SDL_WINDOW_OPENGL);
    // Without OpenGL the window still opens; the device reports why it cannot draw.
    if (!window_) {
      const std::string why = SDL_GetError();
      window_ = SDL_CreateWindow("Form1", usable.x, usable.y, width, height, flags);
      SDL_SetError("%s", why.c_str());
    }
  }
  if (window_) {
    const std::string pending = SDL_GetError();
    SDL_ShowWindow(window_);
    // The outer frame, borders included, covers the usable area unless a size was given.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!sized && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
        top + left + bottom + right > 0)
      SDL_SetWindowSize(window_, std::max(1, usable.w - left - right),
                        std::max(1, usable.h - top - bottom));
    float hdpi = 0, vdpi = 0;
    if (SDL_GetDisplayDPI(SDL_GetWindowDisplayIndex(window_), nullptr, &hdpi, &vdpi) == 0 &&
        hdpi > 0 && vdpi > 0) {
      unitsPerPixelX_ = 1440.0f / hdpi;
      unitsPerPixelY_ = 1440.0f / vdpi;
    }
    SDL_SetError("%s", pending.c_str());
    PumpMessages();
  }
  camera_.CameraPosition = options_.camera.position;
  camera_.CameraYaw = options_.camera.yaw;
  camera_.CameraPitch = options_.camera.pitch;
  device_.SetLighting(options_.lit);
  if (ended_) return;
  Running_ = true;
  if (!device_.InitDirect3D(context_)) Running_ = false;
}

void Window::SceneDone() {
  state_.sceneDone = true;
  // The right button orbits around the whole scene until an object is framed.
  if (Render::Box box; Render::FramingBox(buckets_, nullptr, box))
    camera_.OrbitCentre = box.Centre();
  timerEnabled_ = true;
  lastTick_ = SDL_GetTicks64();
}

void Window::Pass() {
  PumpMessages();
  if (ended_) return;
  if (Running_) {
    // Only the frame a screenshot keeps is read back: the last pass's when the passes are
    // counted, otherwise every one (the window may be closed after any).
    device_.keepFrames =
        !options_.screenshot.empty() && (options_.frames < 0 || passes_ + 1 >= options_.frames);
    DrawOneFrame();
    ++FrameCount_;
  }
  ++passes_;
  SDL_Delay(kPassPause);
}

void Window::DrawOneFrame() {
  if (!Running_) return;
  if (!device_.FillVertexBuffers(buckets_, textures_) || !Running_) return;
  int width = 0, height = 0;
  if (window_) SDL_GetWindowSize(window_, &width, &height);
  int top = 0, left = 0, bottom = 0, right = 0;
  if (window_) SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right);
  device_.RenderFrame(buckets_, camera_, width + left + right, height + top + bottom,
                      Render::ShownObject(state_, buckets_));
}

void Window::StepObject(int32_t delta) {
  if (!Render::StepObject(state_, buckets_, delta)) return;
  FrameShown();
  SetCaption();
}

void Window::ShowAll() {
  Render::ShowAll(state_);
  FrameShown();
  SetCaption();
}

void Window::FrameShown() {
  int width = 1, height = 1;
  if (window_) SDL_GetWindowSize(window_, &width, &height);
  const float aspect = width > 0 && height > 0 ? float(width) / float(height) : 1.0f;
  Render::FrameShown(state_, camera_, buckets_, aspect);
}

void Window::SwitchLight() {
  device_.SetLighting(!device_.Lighting());
}

void Window::PrintKeys(std::ostream& out) {
  out << kKeysText << std::flush;
  hintUntil_ = SDL_GetTicks64() + kHintTime;
  SetCaption();
}

bool Window::ShowProgress(bool draw, bool now) {
  if (ended_) return false;
  const uint64_t start = SDL_GetTicks64();
  if (!now && start - lastProgress_ < kPassPause) return true;
  PumpMessages();
  if (ended_) return false;
  // A frame per step would let the drawing, not the export, set the pace: the frames are paced
  // by what they cost (load_frames.h). None is read back: the loop draws the one a screenshot
  // keeps.
  if (draw && Render::LoadFrameDue(loadFrames_, start)) {
    const bool keep = std::exchange(device_.keepFrames, false);
    DrawOneFrame();
    device_.FinishFrames();
    device_.keepFrames = keep;
    Render::LoadFrameDrawn(loadFrames_, start, SDL_GetTicks64());
  }
  lastProgress_ = SDL_GetTicks64();
  return true;
}

void Window::Loop() {
  SceneDone();
  while (!ended_ && Running_ && !FramesDone()) Pass();
  // Stopped: nothing is drawn, but the timer and the keys go on until the window is closed.
  // Without a window nothing could ever close it.
  while (!ended_ && !FramesDone() && window_) Pass();
  if (!ended_) Unload();
  WriteScreenshot();
}

void Window::EndByUser() {
  if (Running_ && !options_.screenshot.empty()) {
    device_.keepFrames = true;
    DrawOneFrame();
  }
  Unload();
}

void Window::Unload() {
  device_.ReleaseDirect3D();
  Running_ = false;
  ended_ = true;
}

void Window::WriteScreenshot() {
  if (options_.screenshot.empty()) return;
  if (device_.LastFrame().Empty()) {
    std::cerr << "facetry: no frame was drawn; " << options_.screenshot << " not written\n";
    return;
  }
  Render::WriteScreenshot(options_.screenshot, device_.LastFrame());
}

// --- Events ---

void Window::PumpMessages() {
  SDL_Event event;
  while (!ended_ && SDL_PollEvent(&event)) HandleEvent(event);
  if (!ended_ && timerEnabled_ && SDL_GetTicks64() - lastTick_ >= kTimerInterval) {
    lastTick_ = SDL_GetTicks64();
    TimerTick();
  }
}

void Window::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      EndByUser();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) EndByUser();
      break;
    case SDL_KEYDOWN: {
      const SDL_Keycode key = event.key.keysym.sym;
      switch (key) {
        case SDLK_PAGEDOWN:
        case SDLK_n:
          StepObject(1);
          return;
        case SDLK_PAGEUP:
        case SDLK_p:
          StepObject(-1);
          return;
        case SDLK_HOME:
          ShowAll();
          return;
        case SDLK_f:
          FrameShown();
          return;
        case SDLK_l:
          if (!event.key.repeat) SwitchLight();
          return;
        case SDLK_h:
          if (!event.key.repeat) PrintKeys(std::cout);
          return;
        default:
          break;
      }
      if (key == SDLK_KP_PLUS || key == SDLK_KP_MINUS) {
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        typed.text.text[0] = key == SDLK_KP_PLUS ? '+' : '-';
        HandleEvent(typed);
        break;
      }
      Render::KeyDown(camera_, VirtualKey(key), ShiftState(event.key.keysym.mod));
      break;
    }
    case SDL_KEYUP:
      if (Render::KeyUp(camera_, VirtualKey(event.key.keysym.sym)) == Render::KeyUpResult::Unload)
        EndByUser();
      break;
    case SDL_TEXTINPUT:
      for (const char* c = event.text.text; *c; ++c) {
        const Render::DepthTest depth = Render::KeyPress(static_cast<unsigned char>(*c));
        // Without a device there is no depth test to switch.
        if (depth != Render::DepthTest::Unchanged && device_.Ready())
          device_.SetDepthTest(depth == Render::DepthTest::On);
      }
      break;
    case SDL_MOUSEMOTION:
      Render::MouseMove(camera_, Buttons(event.motion.state), ShiftState(SDL_GetModState()),
                        static_cast<float>(event.motion.x) * unitsPerPixelX_,
                        static_cast<float>(event.motion.y) * unitsPerPixelY_);
      break;
    case SDL_MOUSEWHEEL: {
      const int32_t notches =
          event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      if (notches != 0) Render::Wheel(camera_, notches);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2)
        Render::DoubleClick(camera_);
      break;
    default:
      break;
  }
}

// --- Timer and failures ---

std::string Window::Caption() const {
  return window_ ? SDL_GetWindowTitle(window_) : "Form1";
}

void Window::TimerTick() {
  lastFrames_ = FrameCount_;
  SetCaption();
  FrameCount_ = 0;
}

void Window::SetCaption() {
  const std::string caption = Render::Caption(state_, buckets_, lastFrames_, textures_.TextureCount,
                                              hintUntil_ != 0 && SDL_GetTicks64() < hintUntil_);
  if (window_) SDL_SetWindowTitle(window_, caption.c_str());
}

void Window::ReportFailure(const std::string& text, const std::string& title,
                           const std::string& why) {
  std::cerr << "facetry: " << title << ": " << text;
  if (!why.empty()) std::cerr << " (" << why << ")";
  std::cerr << "\n";
  if (!options_.offscreen && window_)
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), window_);
  Running_ = false;
}

}  // namespace facetry::app
