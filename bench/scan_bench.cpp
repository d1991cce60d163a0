// The object scan against one read of the two images it walks (Tgp2Data in full, Tgp2Model
// where records point), on the planted set (the demo images with more objects among random
// bytes); and the export of every object the scan finds, in objects a second, through the
// session the start-up uses (textures cut and written once, each object's files committed).
// Beside them, the scan of random images against that of crafted ones and of a thousand packed
// objects. Both sides of each ratio run in one process; the images are in memory, as mapped caches
// are once read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "bench_support.h"
#include "decode/tgp2.h"
#include "demo/demo_model.h"
#include "demo/demo_set.h"
#include "demo/planted_set.h"
#include "demo/scan_sets.h"
#include "jobs/jobs.h"
#include "jobs/session.h"

namespace {

const demo::PlantedSet& Set() {
  static const demo::PlantedSet set = demo::BuildPlantedSet();
  return set;
}

void BM_ScanTgp2Data(benchmark::State& state) {
  const TGP2_ROM::Images& images = *Set().demo.images;
  const TGP2::SheetSizes sheets = demo::DemoSheetSizes();
  size_t finds = 0;
  for (auto _ : state) finds = TGP2::ScanTgp2Objects(images, sheets).size();
  if (finds != Set().good.size()) state.SkipWithError("the scan missed objects");
  state.SetBytesProcessed(state.iterations() * int64_t(images.Tgp2Data.size()));
}
BENCHMARK(BM_ScanTgp2Data)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Every byte of both images read once, 64 bits at a time.
void BM_ReadTwoImagesFloor(benchmark::State& state) {
  const TGP2_ROM::Images& images = *Set().demo.images;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const facetry::Image* image : {&images.Tgp2Data, &images.Tgp2Model}) {
      const uint8_t* bytes = image->bytes.data();
      for (size_t i = 0; i + 8 <= image->size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        sum += word;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(images.Tgp2Data.size()));
}
BENCHMARK(BM_ReadTwoImagesFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Images a scan must get through at the speed of its bytes: random ones, and crafted ones that
// make every position a record of a long list.
void ScanImages(benchmark::State& state, const TGP2_ROM::Images& images, size_t expected) {
  const TGP2::SheetSizes sheets = demo::DemoSheetSizes();
  size_t finds = 0;
  for (auto _ : state) {
    std::ostringstream warnings;
    finds = TGP2::ScanTgp2Objects(images, sheets, &warnings).size();
  }
  if (finds != expected) state.SkipWithError("the scan found other objects");
  state.SetBytesProcessed(state.iterations() * int64_t(images.Tgp2Data.size()));
}

void BM_ScanRandomImages(benchmark::State& state) {
  static const auto images = demo::RandomImages(7);
  ScanImages(state, *images, 0);
}
BENCHMARK(BM_ScanRandomImages)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ScanEndlessList(benchmark::State& state) {
  static const auto images = demo::EndlessListImages();
  ScanImages(state, *images, 0);
}
BENCHMARK(BM_ScanEndlessList)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ScanRepeatedRecords(benchmark::State& state) {
  static const auto images = demo::RepeatedRecordImages(1000);
  ScanImages(state, *images, 1);
}
BENCHMARK(BM_ScanRepeatedRecords)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ScanEndlessSuffixes(benchmark::State& state) {
  static const auto images = demo::EndlessSuffixImages();
  ScanImages(state, *images, 0);
}
BENCHMARK(BM_ScanEndlessSuffixes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Every position a record of its own list in one run that ends within the walker's limit: each
// list an object, with texture indexes of its own.
void BM_ScanEndingSuffixes(benchmark::State& state) {
  static const auto images = demo::EndingSuffixImages();
  ScanImages(state, *images, 1);
}
BENCHMARK(BM_ScanEndingSuffixes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same with a texture-header step in every quad: each list reads headers of its own.
void BM_ScanEndingSuffixesSteppingHeaders(benchmark::State& state) {
  static const auto images = demo::EndingSuffixImages(true);
  ScanImages(state, *images, 1);
}
BENCHMARK(BM_ScanEndingSuffixesSteppingHeaders)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A thousand objects packed as tables hold them.
void BM_ScanPackedSet(benchmark::State& state) {
  static const demo::PackedSet set = demo::BuildPackedSet(1000);
  ScanImages(state, *set.demo.images, set.objects.size());
}
BENCHMARK(BM_ScanPackedSet)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A set of 64 objects of 40 quads each beside the demo object, written as a data folder.
struct ManyObjects {
  bench_support::TempDir data;
  std::vector<int32_t> addresses;
  ManyObjects() {
    demo::WriteDemoSet(data.path());
    demo::DemoImages images = demo::BuildDemoImages();
    addresses.push_back(images.model.placement.address);
    for (uint32_t k = 0; k < 64; ++k) {
      demo::Placement placement;
      placement.address = static_cast<int32_t>(0x02100000 + 16 * k);
      placement.listWord = 0x200000 + 0x1000 * k;
      placement.uvIndex = 0x500000 + 0x1000 * k;  // in the second chip pair
      placement.headerIndex = 0x180000 + 0x100 * k;
      placement.firstPaletteEntry = static_cast<int32_t>(0x100 + 8 * k);
      demo::EncodeModel2Object(*images.images, demo::SyntheticModel(40), placement);
      addresses.push_back(placement.address);
    }
    demo::WriteModel2Files(data.path(), *images.images);
  }
};

void BM_ExportAllObjects(benchmark::State& state) {
  static ManyObjects set;
  facetry::ExportSummary summary;
  for (auto _ : state) {
    state.PauseTiming();
    bench_support::TempDir out;
    auto session = std::make_unique<facetry::Session>(set.data.path(), out.path());
    std::ostringstream log;
    facetry::LoadImages(*session, log);
    state.ResumeTiming();
    summary = facetry::ExportModel2(*session, set.addresses, log);
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
  if (summary.exported != int32_t(set.addresses.size())) state.SkipWithError("objects were lost");
  state.SetItemsProcessed(state.iterations() * int64_t(set.addresses.size()));
}
BENCHMARK(BM_ExportAllObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::RatioReporter reporter({
      {"scan of Tgp2Data / one read of Tgp2Data and Tgp2Model", "BM_ScanTgp2Data",
       "BM_ReadTwoImagesFloor", 2.0},
      {"scan of an endless list at every position / scan of random bytes", "BM_ScanEndlessList",
       "BM_ScanRandomImages", 10.0},
      {"scan of 1000 records of one 4999-quad list / scan of random bytes",
       "BM_ScanRepeatedRecords", "BM_ScanRandomImages", 10.0},
      // Every list of its own, all in one run of polygons: the run is measured once.
      {"scan of endless lists, one a position / scan of random bytes", "BM_ScanEndlessSuffixes",
       "BM_ScanRandomImages", 10.0},
      {"scan of lists that end, one a position / scan of random bytes", "BM_ScanEndingSuffixes",
       "BM_ScanRandomImages", 10.0},
      {"the same, each list stepping through headers of its own / scan of random bytes",
       "BM_ScanEndingSuffixesSteppingHeaders", "BM_ScanRandomImages", 10.0},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
