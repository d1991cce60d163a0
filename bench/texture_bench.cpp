// Texture extraction: cutting and writing the PNGs of one model's textures, and loading a sheet.
#include <benchmark/benchmark.h>
#include <spng.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/png.h"
#include "bench_support.h"
#include "demo/demo_model.h"
#include "demo/demo_set.h"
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

// --- PNG encoders: the libspng encoder the textures were written with before, against ours ---

struct Rgba {
  uint32_t width, height;
  std::vector<uint8_t> bytes;
};

Rgba ToRgba(const TextureCache::TextureImage& image) {
  Rgba out{uint32_t(image.Width), uint32_t(image.Height), {}};
  for (const uint32_t argb : image.texels)
    out.bytes.insert(out.bytes.end(),
                     {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)});
  return out;
}

// The demo model's five textures, cut from the demo sheets.
std::vector<Rgba> DemoTextures() {
  bench_support::TempDir dir;
  demo::WriteDemoSet(dir.path());
  TextureCache::SheetSet8 sheets{dir.path(), {}};
  const demo::DemoMaterials& m = demo::Materials();
  std::vector<Rgba> textures;
  for (const demo::Material* material : {&m.ground, &m.side, &m.top, &m.window, &m.ends})
    textures.push_back(
        ToRgba(TextureCache::CreateTexture(sheets, 0, demo::TextureRequestOf(*material))));
  return textures;
}

// 100 textures of 64 to 256 texels a side from the painted-looking synthetic sheet.
std::vector<Rgba> LargerTextures() {
  bench_support::TempDir dir;
  TextureCache::SheetSet8 sheets{dir.path(), {}};
  sheets.sheets[0] = MakeSheet(1024, 1024);
  std::vector<Rgba> textures;
  const int32_t sides[] = {64, 128, 256, 192, 96};
  for (int i = 0; i < 100; ++i) {
    const int32_t w = sides[i % 5], h = sides[(i / 5) % 5];
    const TextureRequest request{0x5000 + i, w, h, (i * 37) % (1024 - w), (i * 53) % (1024 - h),
                                 0,          0};
    textures.push_back(ToRgba(TextureCache::CreateTexture(sheets, 0, request)));
  }
  return textures;
}

const std::vector<Rgba>& Corpus(int64_t which) {
  static const std::vector<Rgba> demo = DemoTextures(), larger = LargerTextures();
  return which == 0 ? demo : larger;
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

size_t EncodeWithSpng(const Rgba& image) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx.get(), &ihdr);
  spng_encode_image(ctx.get(), image.bytes.data(), image.bytes.size(), SPNG_FMT_PNG,
                    SPNG_ENCODE_FINALIZE);
  size_t length = 0;
  int error = 0;
  std::free(spng_get_png_buffer(ctx.get(), &length, &error));
  return length;
}

int deflateLevel = facetry::png::Options{}.level;

size_t EncodeWithDeflate(const Rgba& image) {
  return facetry::png::EncodeRgba(image.width, image.height, image.bytes, {deflateLevel}).size();
}

// Args: the corpus (0 the demo's textures, 1 the larger set), and for our encoder a deflate
// level other than its default (0: the default).
template <size_t (*Encode)(const Rgba&)>
void BM_EncodePng(benchmark::State& state) {
  const std::vector<Rgba>& corpus = Corpus(state.range(0));
  if (state.range(1)) deflateLevel = int(state.range(1));
  size_t pngBytes = 0, rawBytes = 0;
  for (auto _ : state) {
    pngBytes = rawBytes = 0;
    for (const Rgba& image : corpus) pngBytes += Encode(image), rawBytes += image.bytes.size();
  }
  state.counters["png_KB"] = double(pngBytes) / 1024;
  state.counters["textures"] = double(corpus.size());
  state.SetBytesProcessed(state.iterations() * int64_t(rawBytes));
}
BENCHMARK(BM_EncodePng<EncodeWithSpng>)
    ->Name("BM_EncodePng/spng")
    ->ArgsProduct({{0, 1}, {0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng<EncodeWithDeflate>)
    ->Name("BM_EncodePng/libdeflate")
    ->ArgsProduct({{0, 1}, {0, 1, 6}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
