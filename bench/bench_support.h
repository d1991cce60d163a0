#pragma once
// Shared benchmark helpers.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace bench_support {

using support::TempDir;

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

}  // namespace bench_support
