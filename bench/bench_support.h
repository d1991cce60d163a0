#pragma once
// Shared benchmark helpers.
#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace bench_support {

using support::TempDir;

// Starts the program (the one FACETRY_BENCH_EXE names, else the one built) with `args` and no
// display, its standard output into `out`, its standard error thrown away; returns its pid.
// Throws when it cannot be started.
pid_t SpawnFacetry(const std::vector<std::string>& args,
                   const std::filesystem::path& out = "/dev/null");

// Throws, naming the program and `what`, unless `status` (from waitpid) is an exit with 0.
void RequireExitZero(int status, const std::string& what);

// Peak resident set size of this process so far, in bytes.
long PeakRssBytes();

// A goal set as a ratio: the measured benchmark's time over its floor's, at most `goal`.
struct RatioGoal {
  const char* what;
  const char* measured;
  const char* floor;
  double goal;
};

// Prints each goal's ratio after the table, by wall-clock and by CPU time (the CPU figure is
// steadier on a shared machine), then this process's peak memory.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<RatioGoal> goals) : goals_(std::move(goals)) {}
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::vector<RatioGoal> goals_;
  std::map<std::string, std::pair<double, double>> times_;  // wall-clock, CPU
};

// The median of `values`; NaN when there are none.
double Median(std::vector<double> values);

// "<what>: M ms against a floor of F ms: Rx (goal at most Gx) met|MISSED", from the medians of
// each side's repetitions (in seconds); nothing when a side did not run.
void PrintMedianRatio(const char* what, const std::vector<double>& measured,
                      const std::vector<double>& floor, double goal);

// "load average at the end: ...": how busy the machine was while the figures were taken.
void PrintLoadAverage();

}  // namespace bench_support
