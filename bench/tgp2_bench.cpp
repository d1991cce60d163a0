// Decoding a Model 2 object of 5001 quads (the walker's limit) through the FIFO, the sink and the
// export pools, and the same with the OBJ/MTL files written.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <memory>

#include "bench_support.h"
#include "decode/tgp2.h"
#include "rom/images.h"

namespace {

constexpr int64_t kList = 0x100;
constexpr int32_t kUV = 0x100;
constexpr int32_t kHeaders = 0x80000;
constexpr int32_t kObject = 0x40;
constexpr int kTextures = 16;

void PutWord(facetry::Image& image, int64_t index, float value) {
  image.SetWord32(index, std::bit_cast<uint32_t>(value));
}

// A strip of quads on a grid, every reuse selector 1 to 3 in turn, every eighth quad moving to the
// next of 16 textured headers; no ending header, so the limit cuts the list after 5001 records.
std::unique_ptr<TGP2_ROM::Images> MakeImages() {
  auto images = std::make_unique<TGP2_ROM::Images>();
  images->Tgp2Data.SetWord32(kObject / 4, kList);
  images->Tgp2Data.SetWord32(kObject / 4 + 1, kUV);
  images->Tgp2Data.SetWord32(kObject / 4 + 2, kHeaders);
  for (int64_t k = 0; k < 6; ++k) PutWord(images->Tgp2Model, kList + k, static_cast<float>(k));
  for (int64_t n = 0; n < 6000; ++n) {
    const int64_t p = kList + 6 + 10 * n;
    const uint32_t step = (n % 8 == 7 && n / 8 < kTextures - 1) ? 0x1000 : 0;
    images->Tgp2Model.SetWord32(p, step | static_cast<uint32_t>(1 + n % 3) << 8 | 1);
    for (int64_t k = 0; k < 6; ++k)
      PutWord(images->Tgp2Model, p + 4 + k, static_cast<float>(n % 97 + k * 0.5 + n / 97));
  }
  for (int t = 0; t < kTextures; ++t)
    images->Tgp2Textures.SetWord16(kHeaders + 4 * t, static_cast<uint16_t>(0x4009 + t * 0x40));
  for (int64_t i = 0; i < 8 * 6000; ++i)
    images->Tgp2Textures.SetWord16(kUV + i, static_cast<uint16_t>(i % 256));
  return images;
}

TextureCache::TextureImage NoTexels(const TextureCache::TextureRequest& r) {
  return {r.Width, r.Height, {}};
}

void BM_DecodeObjectIntoPools(benchmark::State& state) {
  const auto images = MakeImages();
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<facetry::DecodingRun>(*images, "", NoTexels);
    run->sink.pools = &run->exporter.pools;
    state.ResumeTiming();
    TGP2::SendTgp2Object(run->decoder, kUV, kHeaders, kList, TGP2::kListLimit);
    benchmark::DoNotOptimize(run->exporter.pools.VertexPool.data());
  }
  state.SetItemsProcessed(state.iterations() * (TGP2::kListLimit + 1));
  state.counters["peak_rss_MiB"] = static_cast<double>(bench_support::PeakRssBytes()) / (1 << 20);
}
BENCHMARK(BM_DecodeObjectIntoPools)->Unit(benchmark::kMillisecond);

void BM_DecodeAndExportObject(benchmark::State& state) {
  const auto images = MakeImages();
  bench_support::TempDir dir;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<facetry::DecodingRun>(*images, dir.path(), NoTexels);
    run->exporter.GameName = "daytona";
    state.ResumeTiming();
    TGP2::DecodeTgp2Object(run->decoder, run->exporter, kObject);
  }
  state.SetItemsProcessed(state.iterations() * (TGP2::kListLimit + 1));
}
BENCHMARK(BM_DecodeAndExportObject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
