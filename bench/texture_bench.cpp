// Texture extraction: cutting and writing the PNGs of one model's textures, and loading a sheet.
#include <benchmark/benchmark.h>
#include <spng.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "codec/png.h"
#include "demo/demo_model.h"
#include "demo/demo_set.h"
#include "demo/model2_encoder.h"
#include "png_baseline.h"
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

// --- PNG encoders: ours against the one it replaced (png_baseline.cpp) and against libspng ---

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

// `count` textures of 32 to 256 texels a side cut from `sheet`, at places spread over it.
std::vector<Rgba> CutTextures(TextureCache::SheetImage sheet, int count, int salt) {
  bench_support::TempDir dir;
  TextureCache::SheetSet8 sheets{dir.path(), {}};
  const int32_t sheetWidth = sheet.width, sheetHeight = sheet.height;
  sheets.sheets[0] = std::move(sheet);
  std::vector<Rgba> textures;
  const int32_t sides[] = {64, 128, 32, 256, 64, 128};
  for (int i = 0; i < count; ++i) {
    const int32_t w = sides[(i + salt) % 6], h = sides[(i / 6 + salt) % 6];
    const TextureRequest request{0x5000 + i,
                                 w,
                                 h,
                                 (i * 37 + salt * 101) % (sheetWidth - w + 1),
                                 (i * 53 + salt * 67) % (std::min(sheetHeight, 1536) - h + 1),
                                 0,
                                 0};
    textures.push_back(ToRgba(TextureCache::CreateTexture(sheets, 0, request)));
  }
  return textures;
}

// A board's colour: 5 bits a channel widened to 8 as the colour table does.
uint32_t Rgb555(uint32_t r, uint32_t g, uint32_t b) {
  const auto widen = [](uint32_t v) { return (v & 31) << 3 | (v & 31) >> 2; };
  return 0xFF000000u | widen(r) << 16 | widen(g) << 8 | widen(b);
}

// Shapes painted in 15-bit colour: bands of shading, hard edges, a dithered stretch and keyed
// holes, as the boards' own textures are.
TextureCache::SheetImage PaintedSheet(int width, int height) {
  TextureCache::SheetImage sheet{"texture0_0.bmp", width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int cell = (x / 48) * 7 + (y / 40) * 13;
      const uint32_t base = uint32_t(cell * 5) % 24, shade = uint32_t(x % 48 + y % 40) / 12;
      const bool dither = cell % 5 == 1 && (x + y) % 2 == 0;
      const bool hole =
          cell % 11 == 3 && (x % 48 - 24) * (x % 48 - 24) + (y % 40 - 20) * (y % 40 - 20) < 90;
      sheet.texels.push_back(hole ? 0u
                                  : Rgb555(base + shade + dither, 4 + (base * 3 + shade) % 20,
                                           (31 - base - shade) % 32));
    }
  return sheet;
}

// Flat patterns of a few colours each (stripes, checks, lettering-like blocks): the textures an
// indexed PNG holds.
TextureCache::SheetImage FewColourSheet(int width, int height) {
  TextureCache::SheetImage sheet{"texture0_0.bmp", width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int region = (x / 64) + (y / 64) * 16, colours = 2 + region % 14;
      const int pattern = region % 3 == 0   ? (x / 4 + y / 4) % colours
                          : region % 3 == 1 ? (y / 3) % colours
                                            : ((x * x + y) / 16) % colours;
      sheet.texels.push_back(pattern == 0 && region % 4 == 0
                                 ? 0u
                                 : Rgb555(uint32_t(pattern * 7 + region), uint32_t(pattern * 3),
                                          uint32_t(31 - pattern)));
    }
  return sheet;
}

// 300 textures of 32 to 256 texels a side, a third from each kind of sheet: the PNG encoder is
// measured against the one it replaced on these.
std::vector<Rgba> ManyTextures() {
  std::vector<Rgba> all = CutTextures(MakeSheet(1024, 1024), 100, 0);
  for (Rgba& t : CutTextures(PaintedSheet(1024, 1024), 100, 1)) all.push_back(std::move(t));
  for (Rgba& t : CutTextures(FewColourSheet(1024, 1024), 100, 2)) all.push_back(std::move(t));
  return all;
}

// The 300 textures of a generated set of many objects: a 32 x 32 rectangle each, of its own,
// the first 150 from the demo's texture0_0.bmp, the others from its texture0_1.bmp.
std::vector<Rgba> SetTextures() {
  bench_support::TempDir dir;
  demo::WriteDemoSet(dir.path());
  TextureCache::SheetSet8 sheets{dir.path(), {}};
  std::vector<Rgba> textures;
  for (int k = 0; k < 300; ++k) {
    demo::Material m;
    m.mode = 2;
    m.secondSheet = k >= 150;
    const int j = m.secondSheet ? k - 150 : k, across = m.secondSheet ? 32 : 16;
    m.x = 32 * (j % across);
    m.y = 32 * (j / across);
    textures.push_back(ToRgba(TextureCache::CreateTexture(sheets, 0, demo::TextureRequestOf(m))));
  }
  return textures;
}

const std::vector<Rgba>& Corpus(int64_t which) {
  static const std::vector<Rgba> demo = DemoTextures(), many = ManyTextures(), set = SetTextures();
  return which == 0 ? demo : which == 1 ? many : set;
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

size_t EncodeWithSpng(const Rgba& image, int) {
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

size_t EncodeWithBaseline(const Rgba& image, int level) {
  return png_baseline::EncodeRgba(image.width, image.height, image.bytes, level).size();
}

size_t EncodeWithOurs(const Rgba& image, int level) {
  return facetry::png::EncodeRgba(image.width, image.height, image.bytes, {level}).size();
}

// Args: the corpus (0 the demo's textures, 1 the 300 cut from three kinds of
// sheet, 2 the 300 of a generated set), and a deflate level
// other than the encoder's default (0: the default, 7 for the baseline).
template <size_t (*Encode)(const Rgba&, int)>
void BM_EncodePng(benchmark::State& state) {
  const std::vector<Rgba>& corpus = Corpus(state.range(0));
  const int level = state.range(1)                 ? int(state.range(1))
                    : Encode == EncodeWithBaseline ? 7
                                                   : facetry::png::Options{}.level;
  size_t pngBytes = 0, rawBytes = 0;
  for (auto _ : state) {
    pngBytes = rawBytes = 0;
    for (const Rgba& image : corpus)
      pngBytes += Encode(image, level), rawBytes += image.bytes.size();
  }
  state.counters["png_KB"] = double(pngBytes) / 1024;
  state.counters["textures"] = double(corpus.size());
  state.SetBytesProcessed(state.iterations() * int64_t(rawBytes));
}
BENCHMARK(BM_EncodePng<EncodeWithSpng>)
    ->Name("BM_EncodePng/spng")
    ->ArgsProduct({{0, 1}, {0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng<EncodeWithBaseline>)
    ->Name("BM_EncodePng/baseline")
    ->ArgsProduct({{0, 1, 2}, {0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng<EncodeWithOurs>)
    ->Name("BM_EncodePng/ours")
    ->ArgsProduct({{0, 1, 2}, {0, 1, 4, 6}})
    ->Unit(benchmark::kMillisecond);

// After the table: ours against the baseline on each set of 300 textures, by CPU time (steadier
// than the wall-clock on a shared machine) and by bytes, both sides from this run: the median of
// each side's repetitions. On a shared machine run it with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true, so that the sides take turns and a burst of other
// work lands in one repetition, not in one side.
class EncoderReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.benchmark_name().starts_with("BM_EncodePng")) {
        Side& side = sides_[run.benchmark_name()];
        side.cpu.push_back(run.GetAdjustedCPUTime());
        side.kb = run.counters.at("png_KB").value;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    Compare("300 textures cut from three kinds of sheet", "1");
    Compare("the 300 textures of a generated set", "2");
    bench_support::PrintLoadAverage();
  }

 private:
  void Compare(const char* what, const std::string& corpus) {
    const auto base = sides_.find("BM_EncodePng/baseline/" + corpus + "/0");
    const auto ours = sides_.find("BM_EncodePng/ours/" + corpus + "/0");
    if (base == sides_.end() || ours == sides_.end()) return;
    const double baseMs = bench_support::Median(base->second.cpu);
    const double oursMs = bench_support::Median(ours->second.cpu);
    const double speed = baseMs / oursMs, bytes = ours->second.kb / base->second.kb;
    std::printf(
        "PNG encoding of %s: %.1f ms against %.1f ms before (medians of %zu and %zu): %.2fx faster "
        "(goal at least 4x) %s; %.0f KB against %.0f KB: %.3fx the bytes (goal at most 1.02x) %s\n",
        what, oursMs, baseMs, ours->second.cpu.size(), base->second.cpu.size(), speed,
        speed >= 4 ? "met" : "MISSED", ours->second.kb, base->second.kb, bytes,
        bytes <= 1.02 ? "met" : "MISSED");
  }

  struct Side {
    std::vector<double> cpu;  // ms, one a repetition
    double kb = 0;            // the PNG bytes, the same in every repetition
  };
  std::map<std::string, Side> sides_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  EncoderReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
