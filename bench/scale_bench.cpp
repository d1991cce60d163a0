// Whole runs of the program on Model 2 sets of many objects, made by the demo encoder as the
// tables of a real set lie: the object records adjacent in Tgp2Data, the polygon lists, UV
// lists and texture headers back to back, 20 to 400 polygons an object (spread evenly on a
// log scale), 300 textures in all. For each set, in one run and taking turns:
//   export   `--all --format both --no-window`
//   catalog  `catalog` (the same export, then a thumbnail of each object and the page)
//   viewer   `--all --screenshot FILE --size 1280x720` with no display: the load drawn offscreen
//   alone    `--all --no-window`
//   load     the load of `--all` alone, in this process: with an offscreen window drawing the
//            scene as it grows, against none (the window's start and last frame left out)
// It reports the medians, catalog / export and the load with a window / without, how each grows
// from the smallest set to the largest (the exponent e of time ~ objects^e; 1 is linear) and the
// peak memory of each run: resident (from wait4, the pages of the mapped images it has read
// included) and its own (resident and not backed by a file, as sampled every 2 ms). The vr set is
// left out, so that the catalogue lists the same objects the export writes.
//
// Options: --sizes N,N,... (default 500,2000), --repetitions N (default 3), --only NAME,... (some
// of the commands, for a quick look; the ratios need both of theirs), --write N DIR (writes the
// set of N objects, its caches in place, as the data folder DIR and ends: for a profiler). The
// program measured is the facetry beside this benchmark, or the one FACETRY_BENCH_EXE names.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "demo/demo_set.h"
#include "demo/model2_encoder.h"
#include "jobs/jobs.h"
#include "jobs/run.h"
#include "jobs/session.h"
#include "platform/window.h"
#include "rom/images.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTextures = 300;

// --- The sets ---

// Texture k: a 32 x 32 rectangle of its own, the first 150 on texture0_0.bmp (512 x 512), the
// others on texture0_1.bmp.
demo::Material Texture(int k) {
  demo::Material m;
  m.mode = 2;
  m.colour = 0x7FFF;
  m.secondSheet = k >= kTextures / 2;
  const int j = m.secondSheet ? k - kTextures / 2 : k;
  const int across = m.secondSheet ? 32 : 16;
  m.x = 32 * (j % across);
  m.y = 32 * (j / across);
  return m;
}

// A strip of `count` quads in a row along x at its own place of a grid, the material changing
// every 16 quads through a few of the textures (and now and then an untextured grey run); the
// first run is textured, so that every object takes its colours in the same order.
demo::Model2Object StripObject(int index, int count) {
  demo::Material grey;
  grey.colour = 0x4210;
  demo::Model2Object o;
  const float z0 = float(index % 40) * 3.0f, y0 = float(index / 40) * 2.0f;
  for (int i = 0; i < count; ++i) {
    const int run = i / 16;
    const demo::Material m = run % 5 == 4 ? grey : Texture((index * 7 + run * 13) % kTextures);
    const float x0 = float(i) * 0.25f, x1 = float(i + 1) * 0.25f;
    o.polygons.push_back({{{x0, y0, z0, 0, 0, 0},
                           {x0, y0 + 0.5f, z0 + 1.0f, 0, 32, 0},
                           {x1, y0 + 0.5f, z0 + 1.0f, 32, 32, 0},
                           {x1, y0, z0, 32, 0, 0}},
                          m});
  }
  return o;
}

// 20 to 400 polygons, evenly on a log scale: many small objects and a few large ones.
int PolygonsOf(int index) {
  const double t = double((index * 2654435761u) % 1000u) / 999.0;
  return int(std::lround(20.0 * std::pow(20.0, t)));
}

// The demo images with `count` more objects packed after one another.
std::unique_ptr<TGP2_ROM::Images> ManyObjects(int count) {
  demo::DemoImages demo = demo::BuildDemoImages();
  demo::Placement at;
  at.address = 0x02400000;
  at.listWord = 0x130000;
  at.uvIndex = 0x300000;
  at.headerIndex = 0x600000;
  at.firstPaletteEntry = 0x100;  // every object: white, then grey
  for (int k = 0; k < count; ++k) {
    const demo::EncodedModel model =
        demo::EncodeModel2Object(*demo.images, StripObject(k, PolygonsOf(k)), at);
    at.address += 12;  // the next record follows this one's three words
    at.listWord = model.listEnd;
    at.uvIndex = model.uvEnd;
    at.headerIndex = model.headerEnd;
  }
  return std::move(demo.images);
}

// --- Running the program ---

struct Measure {
  double seconds = 0;
  double cpu = 0;  // user + system, of the process and its threads
  // Resident at its peak, the pages of the mapped inputs it has read included; and resident and
  // not backed by a file, the most seen. Both as read every 2 ms.
  long peakBytes = 0;
  long ownBytes = 0;
};

// A field of a running process's status ("VmHWM:", "RssAnon:"), in bytes; 0 when it cannot be
// read.
long StatusBytes(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field)) * 1024L;
  return 0;
}

// Runs the program with `args` and no display, its standard output into `out`, its standard error
// thrown away; throws when it does not exit with 0.
Measure Run(const std::vector<std::string>& args, const fs::path& out = "/dev/null") {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = bench_support::SpawnFacetry(args, out);
  int status = -1;
  rusage usage{};
  Measure m;
  while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
    // Not ru_maxrss: it keeps the high mark of this process, which the child was before exec.
    m.peakBytes = std::max(m.peakBytes, StatusBytes(pid, "VmHWM:"));
    m.ownBytes = std::max(m.ownBytes, StatusBytes(pid, "RssAnon:"));
    ::usleep(2000);
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  bench_support::RequireExitZero(status, args.front());
  return m;
}

struct Command {
  const char* name;
  std::vector<std::string> args;  // before --dir
};

// A data folder holding a set of `count` objects, its caches in place.
// Writes the data folder `data` holding a set of `count` objects, its caches in place; returns
// the objects the scan finds (the demo object and those planted).
int WriteSet(const fs::path& data, int objects) {
  demo::WriteDemoSet(data);
  for (const char* vr : {"vr", "vr.txt", "palette.bmp"}) fs::remove_all(data / vr);
  demo::WriteModel2Files(data, *ManyObjects(objects));
  const fs::path listing = data.parent_path() / "scan.txt";
  Run({"scan", "--dir", data.string()}, listing);  // and the caches are in place
  std::ifstream in(listing);
  int found = 0;
  for (std::string line; std::getline(in, line);) found += !line.empty();
  return found;
}

struct Set {
  bench_support::TempDir root;
  fs::path data = root.path() / "data";
  int found = 0;

  explicit Set(int objects) : found(WriteSet(data, objects)) {}

  // Removes what a run wrote, so that every run writes its files anew.
  void Reset() {
    for (const auto& entry : fs::directory_iterator(data)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("obj_") || name.starts_with("T_") || name == "catalog" ||
          name == "shot.png")
        fs::remove_all(entry.path());
    }
  }

  Measure Time(const Command& command) {
    Reset();
    std::vector<std::string> args = command.args;
    args.insert(args.end(), {"--dir", data.string()});
    for (std::string& arg : args)
      if (arg == "SHOT") arg = (data / "shot.png").string();
    return Run(args);
  }
};

// --- The viewer's load, in this process ---

// The load alone, from the first object to the last one committed, as the start-up runs it
// with `--all`: with an offscreen window of 1280 x 720 that draws the scene as it grows (the
// window and its device made before the clock starts), or with none. Both sides in this run.
double LoadSeconds(Set& set, bool window) {
  set.Reset();
  facetry::Session session(set.data);
  std::ostringstream log;
  facetry::LoadImages(session, log);
  std::vector<int32_t> addresses;
  for (const TGP2::ScanFind& find : facetry::app::ScanSession(session))
    addresses.push_back(find.address);
  std::unique_ptr<facetry::app::Window> shown;
  if (window) {
    facetry::app::ViewerOptions options;
    options.offscreen = true;
    options.width = 1280;
    options.height = 720;
    options.screenshot = (set.data / "shot.png").string();
    shown =
        std::make_unique<facetry::app::Window>(options, session.run.buckets, session.run.textures);
    shown->Open();
  }
  session.run.buckets.keep = window;
  facetry::app::ExportProgress progress(log, false, shown.get());
  const auto start = std::chrono::steady_clock::now();
  progress.Start(addresses.size());
  facetry::ExportModel2(session, addresses, log,
                        [&](size_t done, const facetry::ExportSummary& sofar) {
                          return progress.Object(done, sofar.files);
                        });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<int> ParseSizes(const char* text) {
  std::vector<int> sizes;
  for (const char* p = text; *p;) {
    char* end = nullptr;
    sizes.push_back(int(std::strtol(p, &end, 10)));
    p = *end == ',' ? end + 1 : end;
    if (end == p && *p) throw std::invalid_argument("--sizes N,N,...");
  }
  return sizes;
}

struct Medians {
  double seconds, cpu, peakMiB, ownMiB;
};

Medians MedianOf(const std::vector<Measure>& runs) {
  std::vector<double> s, c, p, o;
  for (const Measure& m : runs) {
    s.push_back(m.seconds);
    c.push_back(m.cpu);
    p.push_back(double(m.peakBytes) / 1048576.0);
    o.push_back(double(m.ownBytes) / 1048576.0);
  }
  return {bench_support::Median(s), bench_support::Median(c), bench_support::Median(p),
          bench_support::Median(o)};
}

void Verdict(const char* what, double value, double goal) {
  std::printf("  %-44s %6.2f (goal at most %.1f) %s\n", what, value, goal,
              value <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes{500, 2000};
  int repetitions = 3;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--sizes") == 0) sizes = ParseSizes(argv[i + 1]);
    if (std::strcmp(argv[i], "--repetitions") == 0) repetitions = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = "," + std::string(argv[i + 1]) + ",";
    if (std::strcmp(argv[i], "--write") == 0 && i + 2 < argc) {
      const fs::path data = fs::absolute(argv[i + 2]);
      std::printf("%s: the scan finds %d objects\n", data.c_str(),
                  WriteSet(data, std::atoi(argv[i + 1])));
      return 0;
    }
  }
  std::vector<Command> commands = {
      {"export", {"--all", "--format", "both", "--no-window"}},
      {"catalog", {"catalog"}},
      {"viewer", {"--all", "--screenshot", "SHOT", "--size", "1280x720"}},
      {"alone", {"--all", "--no-window"}},
      {"scan", {"scan"}},
  };
  const bool withLoad = only.empty() || only.find(",load,") != std::string::npos;
  if (!only.empty())
    std::erase_if(commands, [&](const Command& c) {
      return only.find("," + std::string(c.name) + ",") == std::string::npos;
    });
  std::map<int, std::map<std::string, Medians>> results;
  std::map<int, std::pair<double, double>> loadTimes;  // without a window, with one
  for (const int size : sizes) {
    Set set(size);
    std::map<std::string, std::vector<Measure>> runs;
    std::vector<double> loads[2];  // without a window, with one
    for (int r = 0; r < repetitions; ++r) {
      for (const Command& command : commands) runs[command.name].push_back(set.Time(command));
      if (withLoad)
        for (const bool window : {false, true}) loads[window].push_back(LoadSeconds(set, window));
    }
    std::printf("%d objects (the scan finds %d; median of %d runs):\n", size, set.found,
                repetitions);
    for (const Command& command : commands) {
      const Medians m = MedianOf(runs[command.name]);
      results[size][command.name] = m;
      std::printf("  %-8s %8.2f s wall-clock %8.2f s CPU %8.1f MiB peak (%.1f MiB its own)\n",
                  command.name, m.seconds, m.cpu, m.peakMiB, m.ownMiB);
    }
    auto& r = results[size];
    if (r.contains("catalog") && r.contains("export"))
      Verdict("catalog / export (wall-clock)", r["catalog"].seconds / r["export"].seconds, 1.5);
    if (r.contains("viewer") && r.contains("alone"))
      std::printf("  %-44s %6.2f (the window's own start, frame and screenshot included)\n",
                  "viewer / alone, whole runs (wall-clock)",
                  r["viewer"].seconds / r["alone"].seconds);
    if (withLoad) {
      const double without = bench_support::Median(loads[0]),
                   with = bench_support::Median(loads[1]);
      std::printf("  load     %8.2f s with the window, %.2f s without\n", with, without);
      loadTimes[size] = {without, with};
      Verdict("viewer load / load without a window", with / without, 1.3);
    }
    std::fflush(stdout);
  }
  if (sizes.size() >= 2) {
    const int low = sizes.front(), high = sizes.back();
    std::printf("growth from %d to %d objects (exponent of time ~ objects^e):\n", low, high);
    const double scale = std::log(double(high) / double(low));
    for (const Command& command : commands) {
      const double e =
          std::log(results[high][command.name].seconds / results[low][command.name].seconds) /
          scale;
      const double cpu =
          std::log(results[high][command.name].cpu / results[low][command.name].cpu) / scale;
      char what[64];
      std::snprintf(what, sizeof what, "%s: wall-clock (CPU %.2f)", command.name, cpu);
      Verdict(what, e, 1.1);
    }
    if (withLoad) {
      const auto& [a, b] = loadTimes[low];
      const auto& [c, d] = loadTimes[high];
      char what[64];
      std::snprintf(what, sizeof what, "load with a window (without: %.2f)",
                    std::log(c / a) / scale);
      Verdict(what, std::log(d / b) / scale, 1.1);
    }
    if (results[high].contains("alone")) {
      // Flat: what a run holds does not follow the objects, beyond the line an object keeps
      // for the summary at the end (a few hundred bytes). The resident figure also counts the
      // pages of the mapped images the objects' lists lie in: the set's own bytes.
      const Medians& a = results[low]["alone"];
      const Medians& b = results[high]["alone"];
      const double objects = double(high - low);
      std::printf(
          "  alone: peak memory from %d to %d objects: its own %.1f to %.1f MiB, "
          "resident %.1f to %.1f MiB\n",
          low, high, a.ownMiB, b.ownMiB, a.peakMiB, b.peakMiB);
      Verdict("alone: its own peak memory, KiB more an object",
              (b.ownMiB - a.ownMiB) * 1024 / objects, 1.0);
      std::printf("  alone: resident, KiB more an object %14.2f\n",
                  (b.peakMiB - a.peakMiB) * 1024 / objects);
    }
  }
  bench_support::PrintLoadAverage();
  return 0;
}
