// The whole Model 1 table walk on the demo set (3224 entries, every object exported), against
// its floor: the same quads handed straight to the sink and the same OBJ/MTL files written.
// Both run in one process so that their ratio compares like with like; the files go to the
// temporary folder (TMPDIR), so the figures include what the file system charges per file.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.h"
#include "decode/tgp.h"
#include "demo/model1_encoder.h"
#include "demo/vr_demo.h"
#include "export/object_files.h"
#include "scene/sink.h"
#include "texture/texture_cache.h"

namespace {

const demo::VrDemo& Demo() {
  static const demo::VrDemo demo = demo::BuildVrDemo();
  return demo;
}

int64_t DemoPolygons() {
  int64_t polygons = 0;
  for (const int32_t index : Demo().tableObject)
    polygons += static_cast<int64_t>(Demo().objects[index].quads.size());
  return polygons;
}

void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * TGP::kObjectTableEntries);
  state.counters["polygons_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * DemoPolygons()), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MiB"] = static_cast<double>(bench_support::PeakRssBytes()) / (1 << 20);
}

void BM_Model1WalkAndExport(benchmark::State& state) {
  const demo::VrDemo& demo = Demo();
  bench_support::TempDir dir;
  TextureCache::Cache cache;
  int64_t polygons = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto buckets = std::make_unique<Render::Buckets>();
    Render::PolygonSink sink{*buckets, cache, nullptr};
    modOBJ::Exporter exporter{dir.path(), "vr", 0, {}, false};
    TGP::Walker walker{*demo.images, sink, exporter};
    state.ResumeTiming();
    polygons = TGP::CheckModelsForQuads(walker).polygons;
  }
  if (polygons != DemoPolygons()) state.SkipWithError("the walk lost polygons");
  Report(state);
}
BENCHMARK(BM_Model1WalkAndExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Model1SinkAndExportFloor(benchmark::State& state) {
  const demo::VrDemo& demo = Demo();
  bench_support::TempDir dir;
  TextureCache::Cache cache;
  for (auto _ : state) {
    state.PauseTiming();
    auto buckets = std::make_unique<Render::Buckets>();
    Render::PolygonSink sink{*buckets, cache, nullptr};
    modOBJ::Exporter exporter{dir.path(), "vr", 0, {}, false};
    state.ResumeTiming();
    for (const int32_t index : demo.tableObject) {
      const demo::EncodedModel1Object& object = demo.objects[index];
      modOBJ::BeginObject(exporter);
      sink.pools = &exporter.pools;
      demo::ReplayModel1Object(object, demo.palette, sink);
      sink.pools = nullptr;
      modOBJ::EndObject(exporter, object.placement.modelIndex);
    }
  }
  Report(state);
}
BENCHMARK(BM_Model1SinkAndExportFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
