// Texture extraction: cutting and writing the PNGs of one model's textures, and loading a sheet.
#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "texture/extraction.h"

namespace {

namespace fs = std::filesystem;
using TextureCache::TextureRequest;

// Smooth gradients with a little noise and keyed spots: closer to painted textures than pure
// noise (which no PNG compresses) or flat colour (which every PNG compresses to nothing).
uint32_t SheetRgb(int x, int y, uint32_t& noise) {
  noise = noise * 1664525u + 1013904223u;
  if ((x / 8 + y / 8) % 23 == 0) return 0x123456;
  const uint32_t jitter = (noise >> 28) & 7;
  return ((x + jitter) & 0xFF) << 16 | ((y + jitter) & 0xFF) << 8 | ((x ^ y) & 0xFF);
}

TextureCache::SheetImage MakeSheet(int width, int height) {
  TextureCache::SheetImage sheet{"texture0_0.bmp", width, height, {}};
  uint32_t noise = 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t rgb = SheetRgb(x, y, noise);
      sheet.texels.push_back(rgb == 0x123456 ? 0u : 0xFF000000u | rgb);
    }
  return sheet;
}

// 40 textures of a typical model: sides 32 to 256, packed row by row into a 1024 x 1024 sheet.
std::vector<TextureRequest> ModelRequests() {
  const int32_t sides[] = {32, 64, 64, 128, 32, 256, 64, 128, 32, 64};
  std::vector<TextureRequest> requests;
  int32_t x = 0, y = 0, rowHeight = 0;
  for (int i = 0; i < 40; ++i) {
    const int32_t width = sides[i % 10];
    const int32_t height = sides[(i + 3) % 10];
    if (x + width > 1024) x = 0, y += rowHeight, rowHeight = 0;
    requests.push_back(TextureRequest{0x4000 + i, width, height, x, y, 0, 0});
    x += width;
    rowHeight = std::max(rowHeight, height);
  }
  return requests;
}

void BM_WriteModelTextures(benchmark::State& state) {
  bench_support::TempDir dir;
  TextureCache::SheetSet8 sheets{dir.path(), {}};
  sheets.sheets[0] = MakeSheet(1024, 1024);
  const std::vector<TextureRequest> requests = ModelRequests();
  int64_t bytes = 0;
  for (const TextureRequest& r : requests) bytes += int64_t{r.Width} * r.Height * 4;

  int64_t pngBytes = 0;
  for (auto _ : state) {
    for (const TextureRequest& r : requests)
      benchmark::DoNotOptimize(TextureCache::CreateTexture(sheets, 0, r));
    state.PauseTiming();
    pngBytes = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      pngBytes += int64_t(entry.file_size());
      fs::remove(entry.path());
    }
    state.ResumeTiming();
  }
  state.counters["png_KB"] = double(pngBytes) / 1024;
  state.SetItemsProcessed(state.iterations() * int64_t(requests.size()));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["textures/s"] =
      benchmark::Counter(double(state.iterations() * requests.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteModelTextures)->Unit(benchmark::kMillisecond);

// The same 40 textures when every PNG already exists: the cut alone.
void BM_CutModelTexturesPngPresent(benchmark::State& state) {
  bench_support::TempDir dir;
  TextureCache::SheetSet8 sheets{dir.path(), {}};
  sheets.sheets[0] = MakeSheet(1024, 1024);
  const std::vector<TextureRequest> requests = ModelRequests();
  for (const TextureRequest& r : requests) TextureCache::CreateTexture(sheets, 0, r);
  for (auto _ : state)
    for (const TextureRequest& r : requests)
      benchmark::DoNotOptimize(TextureCache::CreateTexture(sheets, 0, r));
  state.SetItemsProcessed(state.iterations() * int64_t(requests.size()));
}
BENCHMARK(BM_CutModelTexturesPngPresent)->Unit(benchmark::kMicrosecond);

void BM_LoadSheet1024x2048(benchmark::State& state) {
  bench_support::TempDir dir;
  const int width = 1024, height = 2048;
  std::vector<uint8_t> rgb;
  uint32_t noise = 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = SheetRgb(x, y, noise);
      rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
  const fs::path file = dir.path() / "texture0_0.bmp";
  if (!stbi_write_bmp(file.c_str(), width, height, 3, rgb.data())) {
    state.SkipWithError("cannot write the sheet");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(TextureCache::LoadSheet(file, 0xFF123456u));
  state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(file)));
  state.counters["peak_rss_MB"] = double(bench_support::PeakRssBytes()) / (1 << 20);
}
BENCHMARK(BM_LoadSheet1024x2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
