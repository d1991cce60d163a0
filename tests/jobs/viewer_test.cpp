// The viewer of the facetry executable on SDL's offscreen driver (no display needed), and the
// main window driven in this process with synthetic SDL events.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_set.h"
#include "demo/planted_set.h"
#include "export/object_files.h"
#include "jobs/session.h"
#include "platform/window.h"
#include "render/view.h"
#include "support/picture_differences.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Render::Picture;
using Render::ReadScreenshot;
using testing_support::Differences;
using testing_support::RunFacetry;
using testing_support::TempDir;

// The object file that the default run exports. Tests that check for it delete it first, because
// the folder is shared and a file left by an earlier test would satisfy the check.
const char* const kObj = "obj_daytona_0283FBB4.obj";
// No display for the child, whatever the test runs under.
const std::vector<std::string> kHeadless = {"DISPLAY", "WAYLAND_DISPLAY"};

// Takes the list by value, so a shared constant such as kHeadless can be extended for one run
// without changing it for the others.
std::vector<std::string> With(std::vector<std::string> base, const std::string& entry) {
  base.push_back(entry);
  return base;
}

// Runs the executable as a child process on one demo folder that the whole suite shares. What a
// run exports stays there for the tests after it, so a test that depends on a file being absent
// has to remove it itself.
class ViewerRun : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The folder is held by a plain pointer so that
  // TearDownTestSuite decides when it goes, not the destruction of statics at program exit.
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    demo::WriteDemoSet(folder_->path());
  }
  static void TearDownTestSuite() { delete folder_; }
  static fs::path Dir() { return folder_->path(); }
  static TempDir* folder_;
};
TempDir* ViewerRun::folder_ = nullptr;

TEST_F(ViewerRun, DemoScreenshotMatchesTheCheckedInPicture) {
  TempDir out;
  const auto run = RunFacetry({"--dir", Dir().string(), "--screenshot", (out / "demo.png").string(),
                               "--frames", "2", "--size", "320x240"},
                              testing_support::WithEnvironment(kHeadless));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(fs::exists(Dir() / kObj)) << "the export happens before the viewer draws";
  const Picture got = ReadScreenshot(out / "demo.png");
  const Picture want = ReadScreenshot(fs::path(FACETRY_TEST_DATA) / "demo_view.png");
  // Zero differences are allowed, so a change to the demo set, the start-up camera or the drawing
  // shows up here and needs a new checked-in picture.
  EXPECT_EQ(Differences(got, want), 0) << "regenerate with scripts/screenshots if intended";
}

TEST_F(ViewerRun, WithoutADisplayTheExportIsDoneAndOneLineSaysHowToGetAPicture) {
  fs::remove(Dir() / kObj);
  const auto run =
      RunFacetry({"--dir", Dir().string()}, testing_support::WithEnvironment(kHeadless));
  // Having no display is not an error: the export is the run's main result, so the exit code stays
  // 0 and the viewer's absence is only reported.
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(fs::exists(Dir() / kObj));
  EXPECT_NE(run.output.find("viewer needs a display"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("--screenshot"), std::string::npos) << run.output;
}

TEST_F(ViewerRun, UsageErrors) {
  // The parsers' own cases are in viewer_options_test.cpp; here, that the command line refuses.
  const std::vector<std::vector<std::string>> cases = {
      {"--no-window", "--screenshot", "x.png"},
      {"--no-window", "--frames", "2"},
      {"--frames", "-1"},
      {"--size", "0x10"},
      {"--camera", "1,2"},
      // PNG bytes under another name would mislead.
      {"--screenshot", "x.jpg"},
      {"--screenshot", "png"},
  };

  for (const auto& args : cases) {
    auto full = args;
    full.insert(full.begin(), {"--dir", Dir().string()});
    const auto run = RunFacetry(full, testing_support::WithEnvironment(kHeadless));
    // The message reads args[0] and args[1], so every case in the table needs at least two
    // entries.
    EXPECT_EQ(run.exitCode, 1) << args[0] << " " << args[1] << "\n" << run.output;
  }
}

// A picture that cannot be written is known before anything is exported, for both commands.
TEST_F(ViewerRun, AScreenshotThatCannotBeWrittenStopsTheRunBeforeTheExport) {
  fs::remove(Dir() / kObj);
  TempDir out;
  // Three targets that cannot be written: a path whose parent folders do not exist, a name already
  // taken by a directory, and a path that runs through a regular file.
  fs::create_directory(out / "taken.png");
  testing_support::WriteBytes(out / "file", {1});
  for (const fs::path& shot :
       {out / "no" / "such" / "x.png", out / "taken.png", out / "file" / "x.png"})
    for (const char* command : {"", "model1"}) {
      std::vector<std::string> args = {"--dir", Dir().string(), "--screenshot", shot.string()};
      // The command has to come before the options, so it is inserted at the front of the finished
      // list.
      if (*command) args.insert(args.begin(), command);
      const auto run = RunFacetry(args, testing_support::WithEnvironment(kHeadless));
      EXPECT_EQ(run.exitCode, 4) << shot << "\n" << run.output;
      EXPECT_NE(run.output.find("facetry: cannot write the screenshot " + shot.string()),
                std::string::npos)
          << run.output;
      EXPECT_FALSE(fs::exists(Dir() / kObj)) << shot;
      // This holds only while no test of this suite completes a model1 run in the shared folder;
      // one that did would leave its import behind and fail this check.
      EXPECT_FALSE(fs::exists(Dir() / "tgp_color.bin")) << shot << ": model1 began its import";
    }
}

// Offscreen, or on a display that cannot be opened, nothing could ever close the window: the
// viewer ends after one frame unless --frames says otherwise.
TEST_F(ViewerRun, AViewerNoOneCanSeeEndsAfterOneFrame) {
  // One way of running without a visible window: the environment entries for the child, whether a
  // screenshot is asked for, and what standard error has to contain.
  struct Case {
    std::vector<std::string> environment;
    bool screenshot;
    std::string text;
  };
  // Without XDG_RUNTIME_DIR the Wayland client library complains on every try; the run says only
  // its own line.
  const std::vector<std::string> unusable = {"DISPLAY=:65000", "WAYLAND_DISPLAY",
                                             "XDG_RUNTIME_DIR"};
  const std::vector<std::string> wayland = {"DISPLAY", "WAYLAND_DISPLAY=wayland-65000",
                                            "XDG_RUNTIME_DIR"};
  // A text that ends in a space requires the message to go on after the display's name. None of
  // the cases passes --frames, so each depends on the viewer's own one-frame limit.
  for (const Case& c :
       {Case{kHeadless, true, ""}, Case{unusable, true, "cannot open the display :65000"},
        Case{unusable, false, "cannot open the display :65000 "},
        Case{wayland, false, "cannot open the display wayland-65000 "}}) {
    TempDir out;
    std::vector<std::string> args = {"--dir", Dir().string(), "--size", "64x48"};
    if (c.screenshot) args.insert(args.end(), {"--screenshot", (out / "shot.png").string()});
    const auto environment = testing_support::WithEnvironment(c.environment);
    // A pending alarm survives exec, and SIGALRM ends a process by default, so a viewer stuck in
    // its loop is killed after 120 seconds and the exit code check fails.
    const auto run = RunFacetry(args, [&] {
      environment();
      ::alarm(120);  // a viewer that never ends fails the case instead of hanging the tests
    });
    EXPECT_EQ(run.exitCode, 0) << c.environment[0] << "\n" << run.output;
    // Checks both directions: the picture exists when it was asked for, and none appears when it
    // was not.
    EXPECT_EQ(fs::exists(out / "shot.png"), c.screenshot) << c.environment[0];
    EXPECT_NE(run.standardError.find(c.text), std::string::npos) << run.standardError;
    EXPECT_EQ(run.standardError.find("XDG_RUNTIME_DIR"), std::string::npos) << run.standardError;
  }
}

// The export is still done and the program ends normally; the box text is on stderr.
TEST_F(ViewerRun, DeviceFailuresAreReportedAndTheExportIsStillDone) {
  struct Case {
    std::string environment, text;
  };
  // The first entry makes Mesa report OpenGL 3.1, and the viewer then fails at creating its
  // device. The second names an EGL library that does not exist, so it fails earlier, at the base
  // system. Each stage has its own message.
  for (const Case& c : {Case{"MESA_GL_VERSION_OVERRIDE=3.1",
                             "ERROR: Could not create Direct3D Device from DirectX 8!"},
                        Case{"SDL_VIDEO_EGL_DRIVER=no-such-egl-library.so",
                             "Error: Could not create base Direct3D system."}}) {
    TempDir out;
    // Removed for each case; otherwise the first case's export would satisfy the check in the
    // second.
    fs::remove(Dir() / kObj);
    const auto run = RunFacetry({"--dir", Dir().string(), "--screenshot",
                                 (out / "none.png").string(), "--frames", "3", "--size", "64x48"},
                                testing_support::WithEnvironment(With(kHeadless, c.environment)));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(Dir() / kObj)) << c.environment;
    EXPECT_FALSE(fs::exists(out / "none.png")) << "no frame was drawn";
    EXPECT_NE(run.output.find("no frame was drawn"), std::string::npos) << run.output;
  }
}

// --- The main window in this process ---

class WindowEvents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    demo::WriteDemoSet(folder_->path());
  }
  static void TearDownTestSuite() { delete folder_; }
  WindowEvents() {
    facetry::app::ViewerOptions options;
    options.screenshot = (*folder_ / "escape.png").string();
    options.width = 64;
    options.height = 48;
    options.offscreen = true;
    Open(options, {});
  }
  // The window over the scene of `addresses` (empty: the start-up object), as a run shows it
  // once its export is done.
  void Open(const facetry::app::ViewerOptions& options, const std::vector<int32_t>& addresses) {
    // LoadImages and ExportModel2 fill the session before the window is built on its buckets and
    // textures, so the window starts with a complete scene.
    session_ = std::make_unique<facetry::Session>(folder_->path());
    std::ostringstream log;
    facetry::LoadImages(*session_, log);
    facetry::ExportModel2(*session_, addresses, log);
    window_ = std::make_unique<facetry::app::Window>(options, session_->run.buckets,
                                                     session_->run.textures);
    window_->Open();
    // The export has already finished above, so the scene can be reported done as soon as the
    // window is open.
    window_->SceneDone();
  }

  // Only queues the event; the window handles it in its next Pass, so several pushes before one
  // Pass are handled together. SDL_PushEvent returns 1 when the event was queued, 0 when a filter
  // dropped it and a negative value on error. A failed ASSERT leaves only this function, and the
  // test carries on.
  static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
  // Sets the key symbol and modifiers but leaves the scancode 0, so these tests reach only
  // handlers that go by the symbol.
  static void Key(uint32_t type, SDL_Keycode key, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    Push(e);
  }
  static void Text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // snprintf cuts the text to SDL's fixed buffer and terminates it.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    Push(e);
  }
  // Gives the absolute position only; xrel and yrel stay 0. A turn of the camera therefore has to
  // come from the difference between two successive positions.
  static void Motion(uint32_t buttons, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.state = buttons;
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
  }
  static void Click(uint8_t clicks) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = clicks;
    Push(e);
  }

  static TempDir* folder_;
  std::unique_ptr<facetry::Session> session_;  // outlives the window that draws it
  // Declared after session_ because members are destroyed in reverse order: at the end of a test
  // the window goes first, then the buckets and textures it was given.
  std::unique_ptr<facetry::app::Window> window_;
};
TempDir* WindowEvents::folder_ = nullptr;

TEST_F(WindowEvents, HandlersMoveTheCameraAndEscapeEndsTheLoopWithTheScreenshot) {
  facetry::app::Window& w = *window_;
  ASSERT_TRUE(w.Running());
  EXPECT_EQ(w.Caption(), "Form1");
  // A reference, so each check below sees the camera as the latest Pass left it.
  const Render::Camera& camera = w.camera();
  EXPECT_EQ(camera.CameraPosition, glm::vec3(0, 1, -5));

  Key(SDL_KEYDOWN, SDLK_w);
  w.Pass();
  // One frame of W moves 0.75 forward: -5 + 0.75 = -4.25.
  EXPECT_FLOAT_EQ(camera.CameraPosition.z, -4.25f);
  Key(SDL_KEYDOWN, SDLK_w, KMOD_LSHIFT);  // a repeat with Shift held: slow
  w.Pass();
  EXPECT_FLOAT_EQ(camera.CameraVelocity.z, 0.1f);
  Key(SDL_KEYUP, SDLK_w);
  // The minus arrives as typed text and the plus as a keypad key, so the two depth test switches
  // cover both kinds of input event.
  Text("-");
  w.Pass();
  EXPECT_FLOAT_EQ(camera.CameraVelocity.z, 0.0f);
  EXPECT_FALSE(w.device().DepthTest());
  Key(SDL_KEYDOWN, SDLK_KP_PLUS);
  w.Pass();
  EXPECT_TRUE(w.device().DepthTest());
  // A model with its textures starts unlit; L switches the light on and off.
  EXPECT_FALSE(w.device().Lighting());
  Key(SDL_KEYDOWN, SDLK_l);
  w.Pass();
  EXPECT_TRUE(w.device().Lighting());
  Key(SDL_KEYDOWN, SDLK_l);
  w.Pass();
  EXPECT_FALSE(w.device().Lighting());

  // 15 units of 1/1440 inch per pixel without a reported dpi; the first move only records.
  Motion(SDL_BUTTON_LMASK, 10, 10);
  Motion(SDL_BUTTON_LMASK, 30, 0);
  Motion(SDL_BUTTON_LMASK | SDL_BUTTON_RMASK, 50, 50);
  Motion(SDL_BUTTON_LMASK | SDL_BUTTON_RMASK, 90, 90);
  w.Pass();
  // From (10,10) to (30,0) is 20 pixels right and 10 up, which gives a yaw of 0.03 and a pitch of
  // -0.015. The moves with both buttons held must add nothing to either.
  EXPECT_NEAR(camera.CameraYaw, 20 * 15 * 0.0001f, 1e-6f);
  EXPECT_NEAR(camera.CameraPitch, -10 * 15 * 0.0001f, 1e-6f);

  Key(SDL_KEYDOWN, SDLK_w);
  Click(2);
  w.Pass();
  EXPECT_EQ(camera.CameraYaw, 0.0f);
  // The double click puts the camera at (0, 0, -1), not back at its start of (0, 1, -5); the W
  // held in the same Pass then adds 0.75.
  EXPECT_EQ(camera.CameraPosition, glm::vec3(0, 0, -0.25f)) << "reset, then one frame of W";
  Click(1);
  w.Pass();
  // W was never released, so this Pass adds another 0.75: -0.25 + 0.75 = 0.5. A reset would have
  // given -0.25 again.
  EXPECT_EQ(camera.CameraPosition, glm::vec3(0, 0, 0.5f)) << "a single click resets nothing";

  const int32_t frames = w.FrameCount();
  Key(SDL_KEYDOWN, SDLK_ESCAPE);
  Key(SDL_KEYUP, SDLK_ESCAPE);
  w.Pass();
  EXPECT_TRUE(w.Ended());
  EXPECT_EQ(w.FrameCount(), frames) << "no frame after Escape";
  // Escape draws nothing more, so the file has to hold the last frame drawn before it.
  w.WriteScreenshot();
  const Picture shot = ReadScreenshot(*folder_ / "escape.png");
  EXPECT_EQ(Differences(shot, w.device().LastFrame()), 0);
  EXPECT_EQ(shot.width, 64);
}

TEST_F(WindowEvents, TimerWritesFramesAndTexturesIntoTheCaption) {
  facetry::app::Window& w = *window_;
  // Runs on real time: 1100 ms is long enough for the caption's timer to tick.
  const uint64_t start = SDL_GetTicks64();
  while (SDL_GetTicks64() - start < 1100) w.Pass();
  EXPECT_NE(w.Caption(), "Form1");
  const std::string caption = w.Caption();
  const auto dash = caption.find(" - ");
  // Has to stop the test here: npos + 3 wraps round to 2, and the substr below would compare an
  // unrelated part of the caption.
  ASSERT_NE(dash, std::string::npos) << caption;
  EXPECT_GT(std::stoi(caption.substr(0, dash)), 0) << caption;
  EXPECT_EQ(caption.substr(dash + 3), "6") << "the demo model has six textures";
  // The count restarts at the tick, so the frames since then are at most the number in the
  // caption: with 60 there, FrameCount may be 60 but not 61.
  EXPECT_LT(w.FrameCount(), std::stoi(caption.substr(0, dash)) + 1) << "reset at the tick";
}

// --- Several objects in the window ---

class WindowObjects : public WindowEvents {
 protected:
  // Hides the base class's function of the same name, so only this one runs for this suite. It
  // reuses the inherited folder_, which works because GoogleTest finishes one suite, teardown
  // included, before it starts the next.
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    demo::WriteDemoSet(folder_->path());
    set_ = new demo::PlantedSet(demo::BuildPlantedSet());
    // Written after the demo set, so that the planted images are the ones the sessions load.
    demo::WriteModel2Files(folder_->path(), *set_->demo.images);
  }
  static void TearDownTestSuite() {
    delete set_;
    delete folder_;
  }
  WindowObjects() {
    // The base constructor has already called Open for the start-up object at 64x48; the Open
    // below puts a new session and window in their place.
    facetry::app::ViewerOptions options;
    options.screenshot = (*folder_ / "objects.png").string();
    options.width = 96;
    options.height = 64;
    options.offscreen = true;
    Open(options, set_->good);
  }
  static void Wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    Push(e);
  }
  static demo::PlantedSet* set_;
};
demo::PlantedSet* WindowObjects::set_ = nullptr;

TEST_F(WindowObjects, KeysStepThroughTheObjectsAndHomeShowsAllAgain) {
  facetry::app::Window& w = *window_;
  ASSERT_TRUE(w.Running());
  // The steps below use the shown index to look up an address in set_->good, so the scene must
  // hold one object for each address.
  ASSERT_EQ(session_->run.buckets.objects.size(), set_->good.size());
  EXPECT_EQ(w.ShownObject(), -1) << "all of them after loading";
  // Home fixes the view before the reference picture is taken, so the Home at the end of the steps
  // can be compared with it pixel by pixel.
  Key(SDL_KEYDOWN, SDLK_HOME);  // all of them, framed
  w.Pass();
  EXPECT_EQ(w.ShownObject(), -1);
  const Picture all = w.device().LastFrame();

  struct Step {
    SDL_Keycode key;
    int32_t shown;  // -1: all
  };
  // Stepping wraps at both ends: from all, PageDown goes to object 0; PageUp from 0 goes to 3, the
  // last of four, and N from 3 goes back to 0.
  const Step steps[] = {{SDLK_PAGEDOWN, 0}, {SDLK_n, 1}, {SDLK_p, 0},
                        {SDLK_PAGEUP, 3},   {SDLK_n, 0}, {SDLK_HOME, -1}};
  for (const Step& step : steps) {
    Key(SDL_KEYDOWN, step.key);
    w.Pass();
    EXPECT_EQ(w.ShownObject(), step.shown) << SDL_GetKeyName(step.key);
    const std::string caption = w.Caption();
    // With all objects shown the caption names no place in the list. The continue also keeps -1
    // from being used as an index below.
    if (step.shown < 0) {
      EXPECT_EQ(caption.find("("), std::string::npos) << caption;
      continue;
    }
    // The caption counts from 1: shown object 3 reads "(4/4)".
    const std::string place = modOBJ::AddressText(set_->good[size_t(step.shown)]) + " (" +
                              std::to_string(step.shown + 1) + "/4)";
    EXPECT_TRUE(caption.ends_with(" - " + place)) << caption;
  }
  EXPECT_EQ(Differences(w.device().LastFrame(), all), 0) << "Home draws all again";
  Key(SDL_KEYDOWN, SDLK_PAGEDOWN);
  w.Pass();
  // Shows that the comparison above means something: one object alone does not draw the same
  // picture as all four.
  EXPECT_GT(Differences(w.device().LastFrame(), all), 0);
}

// PageDown and F frame the object from the thumbnails' raised three-quarter view, W then flies
// at its scale, and a drag with the right button turns the camera around it.
TEST_F(WindowObjects, FFramesTheObjectShownAndTheRightButtonOrbitsAroundIt) {
  facetry::app::Window& w = *window_;
  const Render::Camera& camera = w.camera();
  Key(SDL_KEYDOWN, SDLK_PAGEDOWN);
  w.Pass();
  const Render::SceneObject& object = session_->run.buckets.objects[0];
  Render::Box box;
  ASSERT_TRUE(Render::FramingBox(session_->run.buckets, &object, box));
  // The aspect ratio has to match the 96 by 64 window set in the constructor, or the expected
  // position would differ from the camera's.
  const glm::vec3 framed =
      Render::ThumbnailCamera(session_->run.buckets, &object, 96.0f / 64.0f).CameraPosition;
  EXPECT_EQ(camera.CameraPosition, framed);
  EXPECT_FLOAT_EQ(camera.CameraPitch, Render::kThumbnailPitch);
  EXPECT_EQ(camera.OrbitCentre, box.Centre());

  Key(SDL_KEYDOWN, SDLK_w);
  w.Pass();
  const glm::vec3 extent = box.max - box.min;
  // The flying speed is fitted to the object: kCrossingFrames frames of W cover the longest side
  // of its box.
  EXPECT_NEAR(glm::distance(camera.CameraPosition, framed) * Render::kCrossingFrames,
              std::max({extent.x, extent.y, extent.z}), 1e-3f);
  // W is released before F is handled; otherwise the same Pass would fly on from the framed
  // position and the exact comparison would fail.
  Key(SDL_KEYUP, SDLK_w);
  Key(SDL_KEYDOWN, SDLK_f);
  w.Pass();
  EXPECT_EQ(camera.CameraPosition, framed) << "F frames it again";

  const float distance = glm::distance(camera.CameraPosition, box.Centre());
  Motion(SDL_BUTTON_RMASK, 10, 10);
  // The first move only records a position, so the drag is 30 pixels right and 10 down.
  Motion(SDL_BUTTON_RMASK, 40, 20);
  w.Pass();
  EXPECT_GT(camera.CameraYaw, Render::kThumbnailYaw);
  EXPECT_NEAR(glm::distance(camera.CameraPosition, box.Centre()), distance, 1e-3f);
  const glm::vec3 forward = Render::RotateYawPitch(camera.CameraYaw, camera.CameraPitch, {0, 0, 1});
  // Orbiting keeps the camera aimed at the centre: a dot product above 0.9999 means the view
  // direction is less than one degree off.
  EXPECT_GT(glm::dot(glm::normalize(box.Centre() - camera.CameraPosition), forward), 0.9999f);
}

TEST_F(WindowObjects, WheelSetsTheSpeedWithinItsLimitsAndHPointsToTheTerminal) {
  facetry::app::Window& w = *window_;
  Wheel(1);
  Key(SDL_KEYDOWN, SDLK_w);
  w.Pass();
  // One notch up doubles the speed: 0.75 becomes 1.5.
  EXPECT_FLOAT_EQ(w.camera().CameraVelocity.z, 1.5f);
  for (int i = 0; i < 20; ++i) Wheel(-1);
  Key(SDL_KEYDOWN, SDLK_w, KMOD_LSHIFT);
  w.Pass();
  // Twenty notches down stop at the lower limit, a factor of 1/64, here applied to the 0.1 that W
  // moves with Shift held.
  EXPECT_FLOAT_EQ(w.camera().CameraVelocity.z, 0.1f / 64);
  Key(SDL_KEYUP, SDLK_w);

  // The capture has to surround the Pass, because the key is handled and the help printed there,
  // not when the event is pushed.
  testing::internal::CaptureStdout();
  Key(SDL_KEYDOWN, SDLK_h);
  w.Pass();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("PageDown"), std::string::npos) << printed;
  EXPECT_NE(printed.find("mouse wheel"), std::string::npos) << printed;
  EXPECT_TRUE(w.Caption().ends_with("H: keys on the terminal")) << w.Caption();
}

}  // namespace
