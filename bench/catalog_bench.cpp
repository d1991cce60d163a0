// Thumbnails a second: the objects of the demo vr set (119, on a grid) drawn one after another
// by the thumbnail device on SDL's offscreen driver, each read back and, in the second case,
// encoded as the PNG the catalogue writes. At the default 256 pixels square and at 128.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "bench_support.h"
#include "decode/tgp.h"
#include "demo/vr_demo.h"
#include "export/object_files.h"
#include "platform/window.h"
#include "render/view.h"
#include "scene/sink.h"
#include "texture/texture_cache.h"

namespace {

struct Scene {
  Render::Buckets buckets;
  TextureCache::Cache textures;
};

// The walk of the whole table keeps every object's polygons in the buckets, as the catalogue's.
const Scene& DemoScene() {
  static const Scene* scene = [] {
    auto made = std::make_unique<Scene>();
    const demo::VrDemo demo = demo::BuildVrDemo();
    bench_support::TempDir dir;
    Render::PolygonSink sink{made->buckets, made->textures, nullptr};
    modOBJ::Exporter exporter{dir.path(), "vr", 0, {}, false};
    TGP::Walker walker{*demo.images, sink, exporter};
    TGP::CheckModelsForQuads(walker);
    if (made->buckets.objects.empty()) throw std::runtime_error("no objects in the demo set");
    return made.release();
  }();
  return *scene;
}

void Thumbnails(benchmark::State& state, bool encode) {
  const Scene& scene = DemoScene();
  facetry::app::ThumbnailDevice device;
  std::string why;
  if (!device.Open(static_cast<int32_t>(state.range(0)), why) ||
      !device.Upload(scene.buckets, scene.textures, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  Render::Picture picture;
  size_t next = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const Render::SceneObject& object =
        scene.buckets.objects[next++ % scene.buckets.objects.size()];
    if (!device.Draw(scene.buckets, object, picture, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    if (encode) bytes += static_cast<int64_t>(Render::ThumbnailPng(picture).size());
    benchmark::DoNotOptimize(picture.rgb.data());
  }
  state.SetItemsProcessed(state.iterations());  // items/s: thumbnails a second
  if (encode) state.counters["png_bytes"] = double(bytes) / double(state.iterations());
}

void BM_ThumbnailDrawn(benchmark::State& state) {
  Thumbnails(state, false);
}
BENCHMARK(BM_ThumbnailDrawn)->Arg(256)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbnailDrawnAndEncoded(benchmark::State& state) {
  Thumbnails(state, true);
}
BENCHMARK(BM_ThumbnailDrawnAndEncoded)
    ->Arg(256)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
