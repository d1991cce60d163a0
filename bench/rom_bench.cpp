// ROM images: assembling the five chip images against only reading the chip files; a start from
// the cache files against only reading those files, and against the same start without checking
// the caches against their record and checksums. All run on the same files in one temporary
// folder; the page cache is warm for every side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <streambuf>

#include "bench_support.h"
#include "rom/images.h"
#include "rom/sets.h"
#include "sys/files.h"

namespace {

namespace fs = std::filesystem;
using facetry::ChipRow;

const std::vector<const std::vector<ChipRow>*>& AllRows() {
  static const std::vector<const std::vector<ChipRow>*> rows = {
      &TGP_ROM::V60DataRows(), &TGP_ROM::TgpModelRows(), &TGP_ROM::TgpDataRows(),
      &TGP2_ROM::Tgp2ModelRows(), &TGP2_ROM::Tgp2DataRows()};
  return rows;
}

const char* FolderOf(const std::vector<ChipRow>* rows) {
  return rows == &TGP2_ROM::Tgp2ModelRows() || rows == &TGP2_ROM::Tgp2DataRows() ? "daytona" : "vr";
}

void WriteFile(const fs::path& file, size_t size, unsigned seed) {
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 9) + seed);
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};

// The chip sets and tables of both boards, and the caches a first start writes.
struct Fixture {
  bench_support::TempDir dir;
  std::vector<std::pair<fs::path, uint32_t>> chips;  // file, bytes read
  std::vector<fs::path> startFiles;                  // what a cached start reads
  TGP_ROM::Images model1;
  TGP2_ROM::Images model2;
  NullBuffer nullBuffer;
  std::ostream quiet{&nullBuffer};

  Fixture() {
    fs::create_directories(dir.path() / "vr");
    fs::create_directories(dir.path() / "daytona");
    unsigned seed = 1;
    for (const auto* rows : AllRows())
      for (const ChipRow& row : *rows)
        for (const auto& chip : row.chips) {
          const fs::path file = dir.path() / FolderOf(rows) / chip.primary();
          WriteFile(file, row.n, seed++);
          chips.emplace_back(file, row.n);
        }
    WriteFile(dir.path() / "tgp2_textures.bin", 0x1000000, 90);
    WriteFile(dir.path() / "tgp2_palette.bin", 0x4000, 91);
    WriteFile(dir.path() / "RGB555to888Table.bin", 0x20000, 92);
    TGP_ROM::LoadTgpImages(dir.path(), model1, quiet);
    TGP2_ROM::LoadTgp2Images(dir.path(), model2, quiet);
    for (const char* name :
         {"v60_data.bin", "tgp_model.bin", "tgp_data.bin", "tgp2_model.bin", "tgp2_data.bin",
          "tgp2_textures.bin", "tgp2_palette.bin", "RGB555to888Table.bin"})
      startFiles.push_back(dir.path() / name);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_AssembleFromChips(benchmark::State& state) {
  Fixture& f = Shared();
  const fs::path& dir = f.dir.path();
  for (auto _ : state) {
    TGP_ROM::BuildV60Data(dir, f.model1);
    TGP_ROM::BuildTgpModel(dir, f.model1);
    TGP_ROM::BuildTgpData(dir, f.model1);
    TGP2_ROM::BuildTgp2Model(dir, f.model2);
    TGP2_ROM::BuildTgp2Data(dir, f.model2);
    benchmark::DoNotOptimize(f.model2.Tgp2Data.bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * 49283072);
}

// Every chip read whole into a buffer of its own, as the assembly ends with every chip byte
// somewhere in memory.
void BM_ReadChipsOnly(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<std::vector<uint8_t>> buffers;
  for (const auto& chip : f.chips) buffers.emplace_back(chip.second);
  for (auto _ : state) {
    for (size_t k = 0; k < buffers.size(); ++k)
      facetry::files::ReadPrefix(f.chips[k].first, buffers[k]);
    benchmark::DoNotOptimize(buffers.back().data());
  }
  state.SetBytesProcessed(state.iterations() * 49283072);
}

void BM_StartFromCaches(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    TGP_ROM::LoadTgpImages(f.dir.path(), f.model1, f.quiet);
    TGP2_ROM::LoadTgp2Images(f.dir.path(), f.model2, f.quiet);
    benchmark::DoNotOptimize(f.model2.Tgp2Data.bytes.data());
  }
}

// The same start as an earlier version made it, without verification: a cache was used when it
// had the image's size and was not older than any chip, and read as it was.
void BM_StartFromCachesUnverified(benchmark::State& state) {
  Fixture& f = Shared();
  struct Cache {
    facetry::Image* image;
    const char* name;
    const std::vector<ChipRow>* rows;
  };
  const Cache caches[] = {
      {&f.model1.V60Data, "v60_data.bin", &TGP_ROM::V60DataRows()},
      {&f.model1.TgpModel, "tgp_model.bin", &TGP_ROM::TgpModelRows()},
      {&f.model1.TgpData, "tgp_data.bin", &TGP_ROM::TgpDataRows()},
      {&f.model2.Tgp2Model, "tgp2_model.bin", &TGP2_ROM::Tgp2ModelRows()},
      {&f.model2.Tgp2Data, "tgp2_data.bin", &TGP2_ROM::Tgp2DataRows()},
  };
  for (auto _ : state) {
    for (const Cache& cache : caches) {
      const fs::path file = f.dir.path() / cache.name;
      if (facetry::files::FileSize(file) != int64_t(cache.image->size())) state.SkipWithError("");
      const auto written = fs::last_write_time(file);
      for (const ChipRow& row : *cache.rows)
        for (const auto& chip : row.chips) {
          const fs::path path = facetry::FindChip(f.dir.path() / FolderOf(cache.rows), chip);
          if (fs::last_write_time(path) > written) state.SkipWithError("stale");
        }
      // Read whole, as that version did: mapping it would read nothing until a decoder asks.
      facetry::files::ReadPrefix(file, cache.image->bytes);
    }
    for (auto [image, name] : {std::pair{&f.model2.Tgp2Textures, "tgp2_textures.bin"},
                               std::pair{&f.model2.Tgp2Palette, "tgp2_palette.bin"},
                               std::pair{&f.model2.Rgb555To888, "RGB555to888Table.bin"}})
      facetry::ReadImageFile(*image, f.dir.path() / name);
    benchmark::DoNotOptimize(f.model2.Tgp2Data.bytes.data());
  }
}

void BM_ReadCachesOnly(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<std::vector<uint8_t>> buffers;
  for (const fs::path& file : f.startFiles) buffers.emplace_back(fs::file_size(file));
  for (auto _ : state) {
    for (size_t k = 0; k < buffers.size(); ++k)
      facetry::files::ReadPrefix(f.startFiles[k], buffers[k]);
    benchmark::DoNotOptimize(buffers.back().data());
  }
}

BENCHMARK(BM_AssembleFromChips)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadChipsOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StartFromCaches)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StartFromCachesUnverified)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadCachesOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::RatioReporter reporter({
      {"assembly / chip reading", "BM_AssembleFromChips", "BM_ReadChipsOnly", 1.3},
      {"cached start / cache reading", "BM_StartFromCaches", "BM_ReadCachesOnly", 1.2},
      {"cached start, verified / unverified", "BM_StartFromCaches", "BM_StartFromCachesUnverified",
       1.1},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
