// The Model 2 path end to end on encoder-built objects: decoding through the FIFO into the sink
// and writing the OBJ/MTL, against the floor of the same polygons handed straight to the sink
// and written (no ROM decoding). Objects: the demo car and a strip of 5001 textured quads. Also
// the PNG writing of every texture of the demo set.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "decode/tgp2.h"
#include "demo/demo_model.h"
#include "demo/demo_set.h"
#include "demo/model2_encoder.h"
#include "export/object_files.h"
#include "scene/sink.h"
#include "texture/extraction.h"
#include "texture/texture_cache.h"

namespace {

namespace fs = std::filesystem;

// One folder with the demo set written into it (sheets for texture cutting), and the images of
// the demo object plus a 5001-quad strip at another address.
struct Fixture {
  bench_support::TempDir dir;
  demo::DemoImages demo = demo::BuildDemoImages();
  demo::EncodedModel strip;
  TextureCache::SheetSet8 sheets;  // loaded once, as in a run that decodes several objects
  static constexpr int32_t kStripAddress = 0x02100000;

  Fixture() {
    demo::WriteDemoSet(dir.path());
    sheets.dir = dir.path();
    demo::Placement placement;
    placement.address = kStripAddress;
    placement.listWord = 0x200000;
    placement.uvIndex = 0x400000;
    placement.headerIndex = 0x300000;
    placement.firstPaletteEntry = 0x100;
    strip = demo::EncodeModel2Object(*demo.images, demo::SyntheticModel(5001), placement);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// A fresh run (texture cache, buckets, decoder) over the shared images and sheets; PNGs already
// on disk are kept, so every pass cuts its textures but writes no PNG.
std::unique_ptr<facetry::DecodingRun> MakeRun(Fixture& f) {
  auto run = std::make_unique<facetry::DecodingRun>(
      *f.demo.images, f.dir.path(), [&f](const TextureCache::TextureRequest& r) {
        return TextureCache::CreateTexture(f.sheets, 0, r);
      });
  run->exporter.GameName = "daytona";
  return run;
}

void DecodeAndExport(benchmark::State& state, bool stripObject) {
  Fixture& f = Shared();
  const int32_t address = stripObject ? Fixture::kStripAddress : TGP2::kStartupObject;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = MakeRun(f);
    state.ResumeTiming();
    TGP2::DecodeTgp2Object(run->decoder, run->exporter, address);
    state.counters["polygons"] = run->decoder.Tgp2PolygonCount;
  }
}

void ReplayAndExport(benchmark::State& state, bool stripObject) {
  Fixture& f = Shared();
  const demo::EncodedModel& model = stripObject ? f.strip : f.demo.model;
  const int32_t address = stripObject ? Fixture::kStripAddress : TGP2::kStartupObject;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = MakeRun(f);
    state.ResumeTiming();
    modOBJ::BeginObject(run->exporter);
    run->sink.pools = &run->exporter.pools;
    demo::ReplayPolygons(model, run->sink, [&](const TextureCache::TextureRequest& r) {
      TextureCache::AddTexture(run->textures, r, run->decoder.CreateTexture);
    });
    modOBJ::EndObject(run->exporter, address);
  }
}

void BM_DemoObject_DecodeExport(benchmark::State& s) {
  DecodeAndExport(s, false);
}
void BM_DemoObject_SinkExportFloor(benchmark::State& s) {
  ReplayAndExport(s, false);
}
void BM_Strip5001_DecodeExport(benchmark::State& s) {
  DecodeAndExport(s, true);
}
void BM_Strip5001_SinkExportFloor(benchmark::State& s) {
  ReplayAndExport(s, true);
}
BENCHMARK(BM_DemoObject_DecodeExport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoObject_SinkExportFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Strip5001_DecodeExport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Strip5001_SinkExportFloor)->Unit(benchmark::kMicrosecond);

// Cutting every texture of the demo object and writing its PNG into an empty folder.
void BM_DemoTextures_WritePngs(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<TextureCache::TextureRequest> requests;
  for (const auto& record : demo::ExpectedDecode(f.demo.model))
    if (record.requestsTexture) requests.push_back(record.request);
  TextureCache::SheetSet8& sheets = f.sheets;
  bench_support::TempDir out;
  int64_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& entry : fs::directory_iterator(out.path())) fs::remove(entry.path());
    TextureCache::Cache cache;
    state.ResumeTiming();
    for (const auto& request : requests) {
      TextureCache::AddTexture(cache, request, [&](const TextureCache::TextureRequest& r) {
        const auto texels = TextureCache::CreateTexture(sheets, 0, r);
        TextureCache::WritePng(out.path() / TextureCache::TextureFileName(r.ID, 0), texels);
        ++written;
        return texels;
      });
    }
  }
  state.counters["textures"] =
      benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoTextures_WritePngs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
