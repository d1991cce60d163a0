// ROM sets held as zips: assembling the five chip images from vr.zip and daytona.zip against the
// floor of inflating the same members with libarchive alone into memory; and `verify` of both
// sets against inflating the same members (or reading the same chip files) and computing their
// CRC32 with zlib. All sides run on the same files in one temporary folder, page cache warm.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "bench_support.h"
#include "jobs/jobs.h"
#include "rom/images.h"
#include "sys/files.h"

namespace {

namespace fs = std::filesystem;
using facetry::ChipRow;

// The name serves twice: as the subfolder of folders/ and as the stem of the zip file. The row
// tables are borrowed by pointer, not copied.
struct SetRows {
  const char* name;
  std::vector<const std::vector<ChipRow>*> rows;
};

// Built on the first call. The order here fixes the order of the archives and which seed each chip
// gets, so changing it changes the chip contents.
const std::vector<SetRows>& Sets() {
  static const std::vector<SetRows> sets = {
      {"vr", {&TGP_ROM::V60DataRows(), &TGP_ROM::TgpModelRows(), &TGP_ROM::TgpDataRows()}},
      {"daytona", {&TGP2_ROM::Tgp2ModelRows(), &TGP2_ROM::Tgp2DataRows()}}};
  return sets;
}

// Chip bytes that deflate to about half their size, as ROM data does: four random bits under a
// slowly changing high nibble.
std::vector<uint8_t> ChipBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  // The xorshift steps below turn zero into zero for good, so the state must not start there; the
  // + 1 keeps seed 0 usable. The multiplier is odd, so different seeds give different starting
  // states.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The high nibble is bits 16 to 19 of the offset, so it changes every 64 KiB and repeats after
    // 1 MiB. At offset 0x30000, i >> 12 is 0x30 and the byte lies between 0x30 and 0x3F.
    bytes[i] = static_cast<uint8_t>((x & 0x0F) | ((i >> 12) & 0xF0));
  }
  return bytes;
}

void WriteZip(const fs::path& file,
              const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_filename(a, file.c_str());
  for (const auto& [name, bytes] : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size has to be set before the header is written, because the data that follows is
    // counted against it.
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    archive_write_header(a, entry);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(entry);
  }
  // Closing writes the zip's central directory, which the seekable reader in InflateAll uses to
  // find the members.
  archive_write_close(a);
  archive_write_free(a);
}

// zips/ holds vr.zip and daytona.zip; folders/ the same chips as vr/ and daytona/.
struct Fixture {
  // Must stay the first member: the initialisers of zips and folders call dir.path(), and members
  // are initialised in order of declaration.
  bench_support::TempDir dir;
  fs::path zips = dir.path() / "zips";
  fs::path folders = dir.path() / "folders";
  std::vector<fs::path> archives;
  std::vector<std::pair<fs::path, size_t>> chipFiles;  // path, bytes read
  // The images live here rather than in the benchmark, so repeated iterations assemble into the
  // same two objects.
  TGP_ROM::Images model1;
  TGP2_ROM::Images model2;

  Fixture() {
    uint32_t seed = 1;
    // Each chip's bytes are made once and go both to a file of its own and into the zip, so the
    // folder and zip benchmarks see the same data. The seed runs on across both sets, giving each
    // chip its own contents.
    for (const SetRows& set : Sets()) {
      fs::create_directories(zips);
      fs::create_directories(folders / set.name);
      std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
      for (const auto* rows : set.rows)
        for (const ChipRow& row : *rows)
          for (const auto& chip : row.chips) {
            members.emplace_back(chip.primary(), ChipBytes(row.n, seed++));
            const fs::path file = folders / set.name / chip.primary();
            // The unnamed stream is destroyed at the end of this statement, which flushes and
            // closes the file before the next chip.
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(members.back().second.data()),
                       static_cast<std::streamsize>(row.n));
            chipFiles.emplace_back(file, row.n);
          }
      archives.push_back(zips / (std::string(set.name) + ".zip"));
      WriteZip(archives.back(), members);
    }
  }
};

// The benchmarks call this before their timed loops, so making the files is never part of a
// measurement.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Every member of every archive inflated by libarchive alone into a buffer of its own size,
// and handed to `each`.
template <typename Each>
void InflateAll(const std::vector<fs::path>& archives, std::vector<std::vector<uint8_t>>& buffers,
                Each each) {
  // Counts members across all the archives, not within one, so buffer k belongs to the same member
  // on every call with the same list.
  size_t k = 0;
  for (const fs::path& file : archives) {
    archive* a = archive_read_new();
    archive_read_support_format_zip_seekable(a);
    archive_read_open_filename(a, file.c_str(), 1 << 16);
    // The entry belongs to the archive and is replaced by the next header, so it is not freed
    // here.
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      // Buffers are added only during the first pass; later passes reuse them, which keeps
      // allocation out of the floor after the first iteration.
      if (buffers.size() <= k) buffers.emplace_back(size_t(archive_entry_size(entry)));
      std::vector<uint8_t>& buffer = buffers[k++];
      size_t got = 0;
      la_ssize_t n;
      // One call may return fewer bytes than asked, so reading goes on from got until the buffer
      // is full, or until 0 (end of data) or a negative result (error).
      while (got < buffer.size() &&
             (n = archive_read_data(a, buffer.data() + got, buffer.size() - got)) > 0)
        got += size_t(n);
      each(buffer);
    }
    archive_read_free(a);
  }
}

void BM_AssembleFromZips(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    TGP_ROM::BuildV60Data(f.zips, f.model1);
    TGP_ROM::BuildTgpModel(f.zips, f.model1);
    TGP_ROM::BuildTgpData(f.zips, f.model1);
    TGP2_ROM::BuildTgp2Model(f.zips, f.model2);
    TGP2_ROM::BuildTgp2Data(f.zips, f.model2);
    benchmark::DoNotOptimize(f.model2.Tgp2Data.bytes.data());
  }
  // The byte count is a literal, not summed from the rows. The six benchmarks share it, so their
  // rates compare directly, and a change to the row tables must be carried into each.
  state.SetBytesProcessed(state.iterations() * 49283072);
}

void BM_InflateOnly(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<std::vector<uint8_t>> buffers;
  for (auto _ : state) {
    // The empty callback leaves inflation as the only work on this side.
    InflateAll(f.archives, buffers, [](const std::vector<uint8_t>&) {});
    benchmark::DoNotOptimize(buffers.back().data());
  }
  state.SetBytesProcessed(state.iterations() * 49283072);
}

void BM_VerifyZips(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    const auto report = facetry::app::Verify(f.zips, {});
    benchmark::DoNotOptimize(report.sets.data());
  }
  state.SetBytesProcessed(state.iterations() * 49283072);
}

void BM_InflateAndCrc(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<std::vector<uint8_t>> buffers;
  for (auto _ : state) {
    uLong sum = 0;
    InflateAll(f.archives, buffers, [&](const std::vector<uint8_t>& bytes) {
      // Starting from 0 gives each member a CRC of its own. Adding them up only makes the result
      // depend on every one, so that none can be optimised away.
      sum += crc32(0, bytes.data(), static_cast<uInt>(bytes.size()));
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * 49283072);
}

void BM_VerifyFolders(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    const auto report = facetry::app::Verify(f.folders, {});
    benchmark::DoNotOptimize(report.sets.data());
  }
  state.SetBytesProcessed(state.iterations() * 49283072);
}

void BM_ReadFilesAndCrc(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    uLong sum = 0;
    for (const auto& [file, size] : f.chipFiles) {
      // Shrinking a vector keeps its capacity, so once the largest chip has been read no further
      // allocation takes place.
      buffer.resize(size);
      facetry::files::ReadPrefix(file, buffer);
      sum += crc32(0, buffer.data(), static_cast<uInt>(buffer.size()));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * 49283072);
}

// The reporter in main finds results by these function names, so renaming a benchmark means
// changing its string there too.
BENCHMARK(BM_AssembleFromZips)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VerifyZips)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InflateAndCrc)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VerifyFolders)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadFilesAndCrc)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// Initialize takes the library's own flags out of argv first, so whatever remains is unrecognised
// and ends the program with 1. A missed goal is only printed; the exit code stays 0.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::RatioReporter reporter({
      {"cold start from zips / inflating alone", "BM_AssembleFromZips", "BM_InflateOnly", 1.3},
      {"verify of zips / inflating + CRC32", "BM_VerifyZips", "BM_InflateAndCrc", 1.2},
      {"verify of folders / reading + CRC32", "BM_VerifyFolders", "BM_ReadFilesAndCrc", 1.2},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
