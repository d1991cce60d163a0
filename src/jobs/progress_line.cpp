/*
 * Rewrites one terminal line as a batch advances. Start resets the clock, Show redraws at
 * intervals, and open_ tells Clear and End whether an unfinished line is there to wipe or close.
 */
#include "jobs/progress_line.h"

#include <cstdio>
#include <ostream>
#include <utility>

namespace facetry::app {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

}  // namespace

ProgressLine::ProgressLine(std::ostream& log, bool terminal, std::string what)
    : log_(log), terminal_(terminal), what_(std::move(what)) {}

void ProgressLine::Start(size_t total) {
  End();
  total_ = total;
  start_ = Clock::now();
  // An earlier batch's draw time would otherwise hold back this batch's first line.
  shown_ = {};
}

void ProgressLine::Show(size_t done, int64_t files) {
  if (!terminal_ || total_ < 2) return;
  const auto now = Clock::now();
  const bool last = done >= total_;
  // The last count skips the interval, so the finished line shows the full total: 124 of 124, not
  // 120.
  if (!last && now - shown_ < kInterval) return;
  shown_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char text[200];
  std::snprintf(text, sizeof text, "\r\x1b[K%s %zu of %zu, %.0f %s/s, %lld %s written",
                what_.c_str(), done, total_, seconds > 0 ? double(done) / seconds : 0.0,
                what_.c_str(), static_cast<long long>(files), files == 1 ? "file" : "files");
  log_ << text << (last ? "\n" : "") << std::flush;
  open_ = !last;
}

void ProgressLine::Clear() {
  if (open_) log_ << "\r\x1b[K";
  open_ = false;
}

void ProgressLine::End() {
  if (open_) log_ << "\n" << std::flush;
  open_ = false;
}

}  // namespace facetry::app
