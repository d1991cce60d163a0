// Frame time of the viewer at 1280x720 on SDL's offscreen driver, against the floor (gl_floor.h:
// the same buffers drawn by the least GL program), for the demo model and for a synthetic scene
// of 300,000 triangles over 100 textured slots; the same with every buffer re-created and
// refilled each frame; and the time from an empty process to the first drawn frame of the demo
// set (window, context, images, decoding, export, one frame).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bench_support.h"
#include "demo/demo_set.h"
#include "gl_floor.h"
#include "jobs/session.h"
#include "platform/gl_context.h"
#include "platform/window.h"
#include "render/device.h"
#include "render/view.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

// SDL on the offscreen driver with a few windows, for one benchmark.
struct Offscreen {
  explicit Offscreen(int count) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw std::runtime_error(SDL_GetError());
    facetry::platform::PrepareGlWindow();
    for (int i = 0; i < count; ++i) {
      windows.push_back(SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL));
      if (!windows.back()) throw std::runtime_error(SDL_GetError());
    }
  }
  ~Offscreen() {
    for (SDL_Window* window : windows) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  std::vector<SDL_Window*> windows;
};

struct Scene {
  Render::Buckets buckets;
  TextureCache::Cache textures;
  Render::Camera camera;
};

// The demo set decoded by the start-up, seen from the start position.
const Scene& DemoScene() {
  static const Scene* scene = [] {
    bench_support::TempDir dir;
    demo::WriteDemoSet(dir.path());
    facetry::Session session(dir.path());
    std::ostringstream log;
    facetry::LoadImages(session, log);
    facetry::ExportModel2(session, {}, log);
    auto* s = new Scene;
    s->buckets = session.run.buckets;
    s->textures = session.run.textures;
    s->camera.CameraPosition = {0, 1, -5};
    return s;
  }();
  return *scene;
}

// 100 slots of 3,000 small textured triangles each, scattered in front of the camera, clockwise
// on screen; every tenth slot translucent.
const Scene& SyntheticScene() {
  static const Scene* scene = [] {
    auto* s = new Scene;
    std::mt19937 random(8);
    std::uniform_real_distribution<float> x(-9, 9), y(-5, 5), z(12, 30), size(0.03f, 0.09f);
    for (int slot = 1; slot <= 100; ++slot) {
      TextureCache::TextureImage& image = s->textures.Textures[slot];
      image.Width = image.Height = 64;
      image.texels.resize(64 * 64);
      for (int i = 0; i < 64 * 64; ++i)
        image.texels[i] = 0xFF000000u | uint32_t(slot * 2654435761u + i * 40503u) >> 8;
      s->textures.TextureIDs[slot] = slot;
      const uint32_t colour = slot % 10 == 0 ? 0x80FFFFFF : 0xFFFFFFFF;
      auto& bucket = s->buckets.SlotVertices[slot];
      for (int t = 0; t < 3000; ++t) {
        const float cx = x(random), cy = y(random), cz = z(random), d = size(random);
        bucket.push_back({cx - d, cy - d, cz, colour, 0, 1});
        bucket.push_back({cx, cy + d, cz, colour, 0.5f, 0});
        bucket.push_back({cx + d, cy - d, cz, colour, 1, 1});
      }
      s->buckets.SlotOpaque[slot] = colour >> 24 == 255;
    }
    s->textures.TextureCount = 100;
    return s;
  }();
  return *scene;
}

// The machine this runs on is shared, so its speed drifts: each iteration draws one frame with
// each of the three renderers in turn, and the counters give their mean frame times (ms) and
// the ratios to the floor.
void Frames(benchmark::State& state, const Scene& scene) {
  Offscreen screen(3);
  Render::Device changed, everything;
  everything.reuploadEveryFrame = true;
  facetry::platform::SdlGlContext first(screen.windows[0]), second(screen.windows[1]);
  if (!changed.InitDirect3D(first) || !everything.InitDirect3D(second)) {
    state.SkipWithError("no GL context");
    return;
  }
  SDL_GL_SetSwapInterval(0);
  Render::Camera camera = scene.camera;
  const Render::Matrices m = Render::SetupMatrices(camera, kWidth, kHeight);
  bench_support::GlFloor floor(screen.windows[2], scene.buckets, scene.textures,
                               m.projection * m.view * m.world);
  using Clock = std::chrono::steady_clock;
  auto timed = [](auto&& frame) {
    const auto start = Clock::now();
    frame();
    glFinish();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  auto draw = [&](Render::Device& device) {
    Render::Camera still = scene.camera;
    device.FillVertexBuffers(scene.buckets, scene.textures);
    device.RenderFrame(scene.buckets, still, kWidth, kHeight);
  };
  double viewer = 0, reupload = 0, floorTime = 0;
  for (auto _ : state) {
    viewer += timed([&] { draw(changed); });
    reupload += timed([&] { draw(everything); });
    floorTime += timed([&] { floor.Frame(); });
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["viewer_ms"] = viewer / n;
  state.counters["reupload_ms"] = reupload / n;
  state.counters["floor_ms"] = floorTime / n;
  state.counters["viewer/floor"] = viewer / floorTime;
  state.counters["reupload/floor"] = reupload / floorTime;
  changed.ReleaseDirect3D();
  everything.ReleaseDirect3D();
}

void BM_Demo_Frames(benchmark::State& state) {
  Frames(state, DemoScene());
}
void BM_Synthetic300k_Frames(benchmark::State& state) {
  Frames(state, SyntheticScene());
}

// From nothing to the first frame read back: SDL, the window and context, the Model 2 images
// (from their caches, as on every start after the first), decoding, export, one frame.
void BM_Demo_StartToFirstFrame(benchmark::State& state) {
  bench_support::TempDir dir;
  demo::WriteDemoSet(dir.path());
  {
    facetry::Session warm(dir.path());  // writes the image caches once
    std::ostringstream log;
    facetry::LoadImages(warm, log);
  }
  for (auto _ : state) {
    facetry::app::ViewerOptions options;
    options.offscreen = true;
    options.width = kWidth;
    options.height = kHeight;
    options.screenshot = (dir.path() / "first.png").string();  // keeps frames: a read-back
    facetry::Session session(dir.path());
    facetry::app::Window window(options, session.run.buckets, session.run.textures);
    window.Open();
    std::ostringstream log;
    facetry::LoadImages(session, log);
    facetry::ExportModel2(session, {}, log);
    window.DrawOneFrame();
    benchmark::DoNotOptimize(window.device().LastFrame().rgb.data());
  }
}

BENCHMARK(BM_Demo_Frames)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Synthetic300k_Frames)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Demo_StartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
