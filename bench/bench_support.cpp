#include "bench_support.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintMedianRatio(const char* what, const std::vector<double>& measured,
                      const std::vector<double>& floor, double goal) {
  const double m = Median(measured), f = Median(floor);
  if (std::isnan(m) || std::isnan(f)) return;
  std::printf("%s: %.0f ms against a floor of %.0f ms: %.2fx (goal at most %.1fx) %s\n", what,
              m * 1000, f * 1000, m / f, goal, m / f <= goal ? "met" : "MISSED");
}

void PrintLoadAverage() {
  double load[3] = {};
  if (::getloadavg(load, 3) == 3)
    std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace bench_support
