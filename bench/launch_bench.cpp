// The whole start-up as a process, on a data folder of full size, against the I/O floor measured
// in the same run.
//
// The folder: both chip sets (28 chips), the three table files and eight 2048 x 2048 24-bit
// sheets, with a 320-polygon object at the start-up address whose 12 textures come from four
// sheets, all made with the demo encoder. A cold start finds no caches, a warm one finds them;
// neither finds the PNGs, so both cut and write every texture.
//
// The floor does only the I/O such a start cannot avoid, with plain read and write calls: it
// reads every input file the run needs whole (cold: the chips; warm: the caches; both: the
// tables), of the four sheets the textures are cut from only the header and the part of each row
// a texture covers, as the program reads them, and writes the bytes the run writes (cold: the
// caches; both: the OBJ, MTL and PNGs), made durable with one sync of the file system at the end,
// as the program makes its outputs durable together.
//
// The program measured is the facetry beside this benchmark, or the one named by the environment
// variable FACETRY_BENCH_EXE (to measure another build against the same folder). Run it with
// --benchmark_enable_random_interleaving=true on a shared machine: the sides then take turns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "codec/picture.h"
#include "demo/bmp_writer.h"
#include "demo/demo_set.h"
#include "demo/model2_encoder.h"
#include "rom/images.h"
#include "sys/files.h"
#include "texture/extraction.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 2048;
constexpr int kPolygons = 320;
const char* const kCaches[] = {"v60_data.bin", "tgp_model.bin", "tgp_data.bin", "tgp2_model.bin",
                               "tgp2_data.bin"};
const char* const kTables[] = {"tgp2_textures.bin", "tgp2_palette.bin", "RGB555to888Table.bin"};

// Twelve 64 x 64 to 256 x 128 rectangles, three on each of the four sheets the object uses:
// texture0_0 (plain), texture0_1 (second sheet), texture0_0a and texture0_1a (keyed).
std::vector<demo::Material> Materials() {
  std::vector<demo::Material> materials;
  for (int k = 0; k < 12; ++k) {
    demo::Material m;
    const int sheet = k % 4;
    m.mode = 2 | (sheet >= 2 ? 1 : 0);
    m.secondSheet = sheet % 2 == 1;
    m.widthExp = 1 + k % 3;
    m.heightExp = 1 + (k / 3) % 2;
    m.x = (k * 7 % 24) * 32;
    m.y = 128 + k * 96;
    m.colour = 0x7FFF;
    materials.push_back(m);
  }
  return materials;
}

// One strip of quads along x, changing material every 27 quads.
demo::Model2Object Object() {
  const std::vector<demo::Material> materials = Materials();
  demo::Model2Object object;
  for (int i = 0; i < kPolygons; ++i) {
    const float x0 = float(i) * 0.5f, x1 = float(i + 1) * 0.5f;
    const demo::Material& m = materials[size_t(i / 27) % materials.size()];
    const int32_t w = 32 << m.widthExp, h = 32 << m.heightExp;
    object.polygons.push_back(
        {{{x0, 0, 1, 0, h, i % 8}, {x0, 0, 0, 0, 0, 0}, {x1, 0, 0, w, 0, 7}, {x1, 0, 1, w, h, 0}},
         m});
  }
  return object;
}

// Gradients with a little noise and the sheet's key colour in spots, as painted sheets are.
std::vector<uint8_t> SheetBmp(uint32_t key, unsigned seed) {
  demo::Picture picture(kSide, kSide, 0);
  uint32_t noise = seed;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const uint32_t jitter = (noise >> 28) & 7;
      const bool keyed = (x / 8 + y / 8) % 23 == 0;
      picture.rgb[size_t(y) * kSide + size_t(x)] =
          keyed
              ? key
              : ((x + jitter) & 0xFF) << 16 | ((y + jitter + seed) & 0xFF) << 8 | ((x ^ y) & 0xFF);
    }
  return demo::EncodeBmp24(picture);
}

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  facetry::files::WriteFileAtomic(file, bytes);
}

struct RunResult {
  double seconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;
};

// Programs are started from a small process forked before the fixture is built: a child's peak
// memory counts the memory of the process it was forked from until it starts the program, so
// starting it from this benchmark, which holds the fixture, would report the fixture's size.
class Launcher {
 public:
  Launcher() {
    int requests[2], replies[2];
    if (::pipe(requests) != 0 || ::pipe(replies) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(requests[1]);
      ::close(replies[0]);
      Serve(requests[0], replies[1]);
    }
    ::close(requests[0]);
    ::close(replies[1]);
    to_ = requests[1];
    from_ = replies[0];
  }

  // Runs `argv` (program first), its output thrown away; throws when it fails.
  RunResult Run(const std::vector<std::string>& argv) {
    std::string request;
    for (const std::string& arg : argv) request += arg + '\0';
    const uint64_t length = request.size();
    if (::write(to_, &length, sizeof length) != sizeof length ||
        ::write(to_, request.data(), length) != ssize_t(length))
      throw std::runtime_error("launcher gone");
    Reply reply{};
    if (::read(from_, &reply, sizeof reply) != sizeof reply)
      throw std::runtime_error("launcher gone");
    if (reply.status != 0)
      throw std::runtime_error(argv[0] + " failed (status " + std::to_string(reply.status) + ")");
    return reply.result;
  }

 private:
  struct Reply {
    int status;
    RunResult result;
  };

  [[noreturn]] static void Serve(int in, int out) {
    uint64_t length = 0;
    while (::read(in, &length, sizeof length) == sizeof length) {
      std::string request(length, '\0');
      for (size_t done = 0; done < length;) {
        const ssize_t n = ::read(in, request.data() + done, length - done);
        if (n <= 0) ::_exit(1);
        done += size_t(n);
      }
      std::vector<char*> argv;
      for (size_t at = 0; at < request.size(); at = request.find('\0', at) + 1)
        argv.push_back(request.data() + at);
      argv.push_back(nullptr);
      const auto start = std::chrono::steady_clock::now();
      const pid_t pid = ::fork();
      if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
      }
      int status = -1;
      rusage usage{};
      if (pid > 0) ::wait4(pid, &status, 0, &usage);
      const auto end = std::chrono::steady_clock::now();
      const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
      };
      const Reply reply{
          status,
          {std::chrono::duration<double>(end - start).count(),
           seconds(usage.ru_utime) + seconds(usage.ru_stime), double(usage.ru_maxrss) / 1024.0}};
      if (::write(out, &reply, sizeof reply) != sizeof reply) ::_exit(1);
    }
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

Launcher* gLauncher = nullptr;

RunResult Launch(const std::string& exe, std::vector<std::string> args) {
  args.insert(args.begin(), exe);
  return gLauncher->Run(args);
}

struct Output {
  std::string name;
  size_t size = 0;
  bool cache = false;
};

// A stretch of a sheet file that a start reads.
struct SheetRead {
  fs::path file;
  uint64_t offset = 0;
  size_t size = 0;
};

// The header of each sheet a texture is cut from and, for each texture, the bytes of its rows.
std::vector<SheetRead> SheetReads(const fs::path& data) {
  std::vector<SheetRead> reads;
  std::map<int, TextureCache::BmpRows> layouts;
  for (const demo::Material& m : Materials()) {
    const TextureCache::TextureRequest r = demo::TextureRequestOf(m);
    const int index = TextureCache::SheetIndexFor(r, 0);
    const fs::path file = data / TextureCache::SheetFileName(index);
    if (!layouts.count(index)) {
      std::vector<uint8_t> header(TextureCache::kBmpHeaderBytes);
      header.resize(facetry::files::ReadPrefix(file, header));
      const auto rows = TextureCache::FindBmpRows(header, uint64_t(fs::file_size(file)));
      if (!rows) throw std::runtime_error("not a sheet the rows are read from: " + file.string());
      layouts[index] = *rows;
      reads.push_back({file, 0, header.size()});
    }
    const TextureCache::BmpRows& rows = layouts[index];
    for (int32_t y = r.Y; y < r.Y + r.Height; ++y) {
      const int64_t row = rows.bottomUp ? int64_t{rows.height} - 1 - y : y;
      reads.push_back({file, rows.offset + uint64_t(row) * rows.stride + uint64_t(r.X) * 3,
                       size_t(r.Width) * 3});
    }
  }
  return reads;
}

struct Fixture {
  bench_support::TempDir root;
  fs::path data = root.path() / "data";
  fs::path scratch = root.path() / "scratch";
  std::string exe;
  std::set<std::string> inputs;  // every file of the data folder before any run
  std::vector<fs::path> coldReads, warmReads;
  std::vector<SheetRead> sheetReads;
  std::vector<Output> outputs;  // what a cold start writes
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 20);

  Fixture() {
    const char* chosen = std::getenv("FACETRY_BENCH_EXE");
    exe = chosen && *chosen ? chosen : FACETRY_EXE;
    fs::create_directories(data / "daytona");
    fs::create_directories(data / "vr");
    fs::create_directories(scratch);

    auto images = std::make_unique<TGP2_ROM::Images>();
    demo::FillRgb555Table(images->Rgb555To888);
    demo::Placement placement;
    placement.address = 0x0283FBB4;
    demo::EncodeModel2Object(*images, Object(), placement);
    for (const auto* rows : {&TGP2_ROM::Tgp2ModelRows(), &TGP2_ROM::Tgp2DataRows()}) {
      const facetry::Image& image =
          rows == &TGP2_ROM::Tgp2ModelRows() ? images->Tgp2Model : images->Tgp2Data;
      for (const facetry::ChipRow& row : *rows)
        for (int chip = 0; chip < 2; ++chip) {
          const fs::path file = data / "daytona" / row.chips[size_t(chip)].primary();
          WriteBytes(file, demo::ChipBytes(image, row, chip));
          coldReads.push_back(file);
        }
    }
    unsigned seed = 1;
    for (const auto* rows :
         {&TGP_ROM::V60DataRows(), &TGP_ROM::TgpModelRows(), &TGP_ROM::TgpDataRows()})
      for (const facetry::ChipRow& row : *rows)
        for (const facetry::ChipName& chip : row.chips) {
          std::vector<uint8_t> bytes(row.n);
          uint32_t noise = seed++;
          for (uint8_t& b : bytes) b = uint8_t((noise = noise * 1664525u + 1013904223u) >> 24);
          const fs::path file = data / "vr" / chip.primary();
          WriteBytes(file, bytes);
          coldReads.push_back(file);
        }
    WriteBytes(data / kTables[0],
               {images->Tgp2Textures.bytes.begin(), images->Tgp2Textures.bytes.end()});
    WriteBytes(data / kTables[1],
               {images->Tgp2Palette.bytes.begin(), images->Tgp2Palette.bytes.end()});
    WriteBytes(data / kTables[2],
               {images->Rgb555To888.bytes.begin(), images->Rgb555To888.bytes.end()});
    for (int index = 0; index < 8; ++index)
      WriteBytes(data / TextureCache::SheetFileName(index),
                 SheetBmp(TextureCache::SheetColourKey(index) & 0xFFFFFF, unsigned(index)));
    for (const auto& entry : fs::recursive_directory_iterator(data))
      if (entry.is_regular_file()) inputs.insert(fs::relative(entry.path(), data).string());

    std::vector<fs::path> both;
    for (const char* table : kTables) both.push_back(data / table);
    coldReads.insert(coldReads.end(), both.begin(), both.end());
    sheetReads = SheetReads(data);
    for (const char* cache : kCaches) warmReads.push_back(data / cache);
    warmReads.insert(warmReads.end(), both.begin(), both.end());

    // One cold start tells what a start writes.
    Launch(exe, Arguments());
    for (const auto& entry : fs::directory_iterator(data)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || inputs.count(name)) continue;
      const bool cache =
          std::find(std::begin(kCaches), std::end(kCaches), name) != std::end(kCaches);
      outputs.push_back({name, size_t(entry.file_size()), cache});
    }
  }

  bool HaveCaches() const {
    return std::all_of(std::begin(kCaches), std::end(kCaches),
                       [&](const char* cache) { return fs::exists(data / cache); });
  }

  std::vector<std::string> Arguments() const { return {"--dir", data.string(), "--no-window"}; }

  // Removes what runs wrote: everything, or everything but the caches (and whatever records
  // the program keeps beside them).
  void Reset(bool keepCaches) {
    for (const auto& entry : fs::directory_iterator(data)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || inputs.count(name)) continue;
      const bool product = name.starts_with("T_") || name.starts_with("obj_");
      if (keepCaches && !product) continue;
      fs::remove(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(scratch)) fs::remove(entry.path());
  }

  void ReadWhole(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }

  void ReadSheets() {
    std::map<fs::path, int> open;
    for (const SheetRead& read : sheetReads) {
      int& fd = open[read.file];
      if (fd == 0) fd = ::open(read.file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("cannot open " + read.file.string());
      if (::pread(fd, buffer.data(), read.size, off_t(read.offset)) != ssize_t(read.size))
        throw std::runtime_error("cannot read " + read.file.string());
    }
    for (const auto& [file, fd] : open) ::close(fd);
  }

  void Write(const fs::path& file, size_t size) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + file.string());
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, buffer.data(), std::min(buffer.size(), size - done));
      if (n <= 0) throw std::runtime_error("cannot write " + file.string());
      done += size_t(n);
    }
    ::close(fd);
  }

  void Floor(bool cold) {
    for (const fs::path& file : cold ? coldReads : warmReads) ReadWhole(file);
    ReadSheets();
    for (const Output& output : outputs)
      if (cold || !output.cache) Write(scratch / output.name, output.size);
    const int fd = ::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(fd);
    ::close(fd);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void Start(benchmark::State& state, bool cold) {
  Fixture& f = Shared();
  RunResult last;
  for (auto _ : state) {
    state.PauseTiming();
    f.Reset(!cold);
    if (!cold && !f.HaveCaches()) Launch(f.exe, f.Arguments()), f.Reset(true);
    state.ResumeTiming();
    last = Launch(f.exe, f.Arguments());
  }
  state.counters["peak_MiB"] = last.peakMiB;
  state.counters["cpu_s"] = last.cpuSeconds;
}

void Floor(benchmark::State& state, bool cold) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    f.Reset(true);
    state.ResumeTiming();
    f.Floor(cold);
  }
}

void BM_ColdStart(benchmark::State& s) {
  Start(s, true);
}
void BM_ColdFloor(benchmark::State& s) {
  Floor(s, true);
}
void BM_WarmStart(benchmark::State& s) {
  Start(s, false);
}
void BM_WarmFloor(benchmark::State& s) {
  Floor(s, false);
}
BENCHMARK(BM_ColdStart)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(9);
BENCHMARK(BM_ColdFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(9);
BENCHMARK(BM_WarmStart)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(9);
BENCHMARK(BM_WarmFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(9);

// After the table: the median of each side's repetitions, the two ratios against their goals,
// and the start-ups' peak memory.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) {
        const std::string name = run.run_name.function_name;
        seconds_[name].push_back(run.GetAdjustedRealTime() / 1000.0);
        if (const auto peak = run.counters.find("peak_MiB"); peak != run.counters.end())
          peaks_[name].push_back(peak->second.value);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("medians of %zu repetitions:\n", seconds_["BM_ColdStart"].size());
    Ratio("cold start", "BM_ColdStart", "BM_ColdFloor", 1.3);
    Ratio("warm start", "BM_WarmStart", "BM_WarmFloor", 1.5);
    for (const char* name : {"BM_ColdStart", "BM_WarmStart"}) {
      const auto& peaks = peaks_[name];
      if (peaks.empty()) continue;
      const double top = *std::max_element(peaks.begin(), peaks.end());
      std::printf("%s peak memory: median %.1f MiB, highest %.1f MiB (goal at most 120) %s\n", name,
                  bench_support::Median(peaks), top, top <= 120 ? "met" : "MISSED");
    }
    bench_support::PrintLoadAverage();
  }

 private:
  void Ratio(const char* what, const char* measured, const char* floor, double goal) {
    bench_support::PrintMedianRatio(what, seconds_[measured], seconds_[floor], goal);
  }
  std::map<std::string, std::vector<double>> seconds_;
  std::map<std::string, std::vector<double>> peaks_;
};

}  // namespace

int main(int argc, char** argv) {
  Launcher launcher;
  gLauncher = &launcher;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
