/*
 * Starts the measured program as a child process and turns benchmark times into ratios against a
 * floor. The pid from SpawnFacetry goes to the caller's waitpid, and the status from there to
 * RequireExitZero. RatioReporter gathers times by function name as runs are reported and divides
 * them in Finalize, once all have ended. PrintMedianRatio does the same for callers that keep
 * lists of repetitions in seconds.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace bench_support {
namespace {

// An empty variable counts as unset.
std::string Program() {
  const char* chosen = std::getenv("FACETRY_BENCH_EXE");
  return chosen && *chosen ? chosen : FACETRY_EXE;
}

}  // namespace

pid_t SpawnFacetry(const std::vector<std::string>& args, const std::filesystem::path& out) {
  std::vector<std::string> all{Program()};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers reach into the strings of all, which must not change before the spawn.
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
      env.push_back(*e);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, and with a plain path does no PATH search.
  const int error = ::posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error(all[0] + " cannot be started: " + std::strerror(error));
  return pid;
}

void RequireExitZero(int status, const std::string& what) {
  // The message shows the raw wait status: on Linux an exit code of 1 appears as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(Program() + " " + what + " failed (status " + std::to_string(status) +
                             ")");
}

long PeakRssBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB.
  return usage.ru_maxrss * 1024L;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  // Aggregates are skipped, and a later run of the same function replaces the earlier one.
  for (const Run& run : runs)
    if (run.run_type == Run::RT_Iteration)
      times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
  ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  for (const RatioGoal& g : goals_) {
    // Checked first because operator[] would insert zero times for a benchmark that did not run.
    if (!times_.count(g.measured) || !times_.count(g.floor)) continue;
    const double real = times_[g.measured].first / times_[g.floor].first;
    const double cpu = times_[g.measured].second / times_[g.floor].second;
    // The worse ratio decides: 1.25x wall-clock and 1.35x CPU miss a goal of 1.3.
    std::printf("%s: %.2fx wall-clock, %.2fx CPU (goal at most %.1fx) %s\n", g.what, real, cpu,
                g.goal, std::max(real, cpu) <= g.goal ? "met" : "MISSED");
  }
  std::printf("peak RSS: %.1f MiB\n", PeakRssBytes() / 1048576.0);
}

// Takes a copy, so sorting leaves the caller's order alone. For 4, 1, 3, 2 the result is (2 + 3) /
// 2 = 2.5.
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
