// Batches of objects as whole runs of the program, against the floor of their bytes:
//   - `facetry model1 --no-window` on the demo set (119 objects of the 3224 table entries);
//   - `facetry --all --no-window` on a Model 2 set of 48 objects (the demo object and 47 more
//     planted beside it, sharing their textures);
//   - the `model1` run repeated over the files of the run before, as a user repeats it.
// Each floor writes the files its run writes (the same names and sizes, as the run lists them on
// standard output) into a folder of its own on the same file system, then makes them durable
// with one sync of that file system. The caches are in place for both sides; the objects' files
// and textures are removed before each repetition, so every run writes them anew.
// A second floor reads first, whole, the inputs its run reads whole (the caches the run checks
// and the tables; not the sheets, whose rows a run reads only where a texture is cut), as the
// I/O floor of launch_bench does: a run cannot write what it has not read.
//
// Beside the ratios, the fixed cost of one process: a run on the --all folder that asks for one
// address holding no object, so that it starts, maps the caches, checks their record and ends.
//
// The program measured is the facetry beside this benchmark, or the one named by the environment
// variable FACETRY_BENCH_EXE (to measure another build on the same folders). Run it with
// --benchmark_enable_random_interleaving=true on a shared machine: the sides then take turns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "demo/demo_model.h"
#include "demo/demo_set.h"
#include "demo/model2_encoder.h"
#include "rom/images.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPlanted = 47;
// An object address of the --all folder where no object lies: the record there is all zero.
constexpr const char* kNoObject = "0x02000000";

// Runs the program with `args`, its standard output into `out` (or thrown away); throws when it
// does not exit with 0.
void Run(const std::vector<std::string>& args, const fs::path& out = "/dev/null") {
  int status = -1;
  ::waitpid(bench_support::SpawnFacetry(args, out), &status, 0);
  bench_support::RequireExitZero(status, args.front());
}

// The demo images with 47 more objects, at record addresses of their own, of 8 to 31 quads.
std::unique_ptr<TGP2_ROM::Images> ManyObjects() {
  demo::DemoImages demo = demo::BuildDemoImages();
  for (int k = 0; k < kPlanted; ++k) {
    demo::Placement placement;
    placement.address = 0x02400000 + k * 0x40;
    placement.listWord = 0x180000 + uint32_t(k) * 0x800;
    placement.uvIndex = 0x500000 + uint32_t(k) * 0x1000;  // in the second chip pair
    placement.headerIndex = 0x140000 + uint32_t(k) * 0x800;
    placement.firstPaletteEntry = 0x40 + k * 0x10;
    demo::EncodeModel2Object(*demo.images, demo::SyntheticModel(8 + k % 24), placement);
  }
  return std::move(demo.images);
}

struct Written {
  std::string name;  // relative to the output folder
  size_t size = 0;
};

// A data folder, the arguments of its run and what that run writes.
struct Batch {
  bench_support::TempDir root;
  fs::path data = root.path() / "data";
  fs::path scratch = root.path() / "scratch";
  std::vector<std::string> args;
  std::vector<std::string> inputs;  // read whole by the run, relative to the data folder
  std::vector<Written> written;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16, 'x');

  Batch(std::vector<std::string> runArgs, std::vector<std::string> read, bool model2)
      : args(std::move(runArgs)), inputs(std::move(read)) {
    fs::create_directories(scratch);
    demo::WriteDemoSet(data);
    if (model2) demo::WriteModel2Files(data, *ManyObjects());
    args.insert(args.end(), {"--dir", data.string(), "--no-window"});
    Run(args);  // the caches and the model files
    Reset();
    const fs::path listing = root.path() / "wrote.txt";
    Run(args, listing);
    std::ifstream in(listing);
    const std::string prefix = "wrote " + data.string() + "/";
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(prefix)) {
        const std::string name = line.substr(prefix.size());
        written.push_back({name, size_t(fs::file_size(data / name))});
        fs::create_directories((scratch / name).parent_path());
      }
    if (written.empty()) throw std::runtime_error("the run wrote nothing");
  }

  // Removes the objects and textures a run wrote.
  void Reset() {
    for (const auto& entry : fs::directory_iterator(data)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("obj_") || name.starts_with("T_")) fs::remove(entry.path());
    }
  }

  void Floor() {
    for (const Written& file : written) {
      const fs::path path = scratch / file.name;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("cannot create " + path.string());
      for (size_t done = 0; done < file.size;) {
        const ssize_t n = ::write(fd, buffer.data(), std::min(buffer.size(), file.size - done));
        if (n <= 0) throw std::runtime_error("cannot write " + path.string());
        done += size_t(n);
      }
      ::close(fd);
    }
    const int fd = ::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(fd);
    ::close(fd);
  }

  void ReadInputs() {
    for (const std::string& name : inputs) {
      const fs::path path = data / name;
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("cannot open " + path.string());
      while (::read(fd, buffer.data(), buffer.size()) > 0) {
      }
      ::close(fd);
    }
  }

  void RemoveFloorFiles() {
    for (const Written& file : written) fs::remove(scratch / file.name);
  }
};

Batch& Model1() {
  static Batch batch({"model1"},
                     {"v60_data.bin", "tgp_model.bin", "tgp_data.bin", "tgp_color.bin",
                      "tgp_palette.bin", "vr.txt", "palette.bmp"},
                     false);
  return batch;
}

Batch& All() {
  static Batch batch({"--all"},
                     {"tgp2_model.bin", "tgp2_data.bin", "tgp2_textures.bin", "tgp2_palette.bin",
                      "RGB555to888Table.bin"},
                     true);
  return batch;
}

void Measured(benchmark::State& state, Batch& batch) {
  for (auto _ : state) {
    state.PauseTiming();
    batch.Reset();
    state.ResumeTiming();
    Run(batch.args);
  }
  state.counters["files"] = double(batch.written.size());
}

// The run repeated over the files of the run before, as a user repeats it.
void Again(benchmark::State& state, Batch& batch) {
  Run(batch.args);  // before the timed loop
  for (auto _ : state) Run(batch.args);
  state.counters["files"] = double(batch.written.size());
}

void Floor(benchmark::State& state, Batch& batch, bool reading = false) {
  for (auto _ : state) {
    state.PauseTiming();
    batch.RemoveFloorFiles();
    state.ResumeTiming();
    if (reading) batch.ReadInputs();
    batch.Floor();
  }
  state.counters["files"] = double(batch.written.size());
}

// One process that writes nothing: its start, the mapping of the caches and their record check.
void BM_OneProcess(benchmark::State& state) {
  Batch& batch = All();
  for (auto _ : state) Run({"--dir", batch.data.string(), "--no-window", "--address", kNoObject});
}

void BM_Model1Run(benchmark::State& s) {
  Measured(s, Model1());
}
void BM_Model1Again(benchmark::State& s) {
  Again(s, Model1());
}
void BM_Model1Floor(benchmark::State& s) {
  Floor(s, Model1());
}
void BM_Model1ReadFloor(benchmark::State& s) {
  Floor(s, Model1(), true);
}
void BM_AllReadFloor(benchmark::State& s) {
  Floor(s, All(), true);
}
void BM_AllRun(benchmark::State& s) {
  Measured(s, All());
}
void BM_AllFloor(benchmark::State& s) {
  Floor(s, All());
}
BENCHMARK(BM_Model1Run)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_Model1Again)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_Model1Floor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_Model1ReadFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_AllReadFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_AllRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_OneProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_AllFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

// After the table: the median of each side's repetitions and the ratios against their goals.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        seconds_[run.run_name.function_name].push_back(run.GetAdjustedRealTime() / 1000.0);
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("medians of the repetitions:\n");
    Ratio("model1 on the demo set", "BM_Model1Run", "BM_Model1Floor", 1.5);
    Ratio("--all on 48 objects", "BM_AllRun", "BM_AllFloor", 1.5);
    Ratio("model1 repeated over the files of the run before", "BM_Model1Again", "BM_Model1Floor",
          1.5);
    Ratio("model1, against its inputs read and its files written", "BM_Model1Run",
          "BM_Model1ReadFloor", 1.5);
    Ratio("--all, against its inputs read and its files written", "BM_AllRun", "BM_AllReadFloor",
          1.5);
    const double fixed = bench_support::Median(seconds_["BM_OneProcess"]);
    if (!std::isnan(fixed)) {
      std::printf(
          "fixed cost of one process (start, mapping the caches, their record check): %.0f ms",
          fixed * 1000);
      for (const auto& [name, run] : {std::pair{"model1", "BM_Model1Run"}, {"--all", "BM_AllRun"}})
        if (const double m = bench_support::Median(seconds_[run]); !std::isnan(m))
          std::printf(", %.0f%% of the %s run", 100 * fixed / m, name);
      std::printf("\n");
    }
    bench_support::PrintLoadAverage();
  }

 private:
  void Ratio(const char* what, const char* measured, const char* floor, double goal) {
    bench_support::PrintMedianRatio(what, seconds_[measured], seconds_[floor], goal);
  }
  std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
