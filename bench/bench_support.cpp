#include "bench_support.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace bench_support {

long PeakRssBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs)
    if (run.run_type == Run::RT_Iteration)
      times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
  ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  for (const RatioGoal& g : goals_) {
    if (!times_.count(g.measured) || !times_.count(g.floor)) continue;
    const double real = times_[g.measured].first / times_[g.floor].first;
    const double cpu = times_[g.measured].second / times_[g.floor].second;
    std::printf("%s: %.2fx wall-clock, %.2fx CPU (goal at most %.1fx) %s\n", g.what, real, cpu,
                g.goal, std::max(real, cpu) <= g.goal ? "met" : "MISSED");
  }
  std::printf("peak RSS: %.1f MiB\n", PeakRssBytes() / 1048576.0);
}

}  // namespace bench_support
