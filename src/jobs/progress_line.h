#pragma once
// The progress of a batch on a terminal: one line that is rewritten as the batch goes,
// "objects 40 of 124, 95 objects/s, 80 files written". Elsewhere (a pipe, a file) nothing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace facetry::app {

class ProgressLine {
 public:
  // `what` names the things counted: "objects", "thumbnails".
  ProgressLine(std::ostream& log, bool terminal, std::string what = "objects");

  // A batch of `total` starts; its rate is counted from now. A batch of one shows no line.
  void Start(size_t total);
  // `done` of the batch finished, `files` written so far: at most every 100 ms, and always the
  // last, which ends the line.
  void Show(size_t done, int64_t files);
  // Wipes the line, so that another line can be said in its place.
  void Clear();
  // Ends a line that a batch stopped before its last left open.
  void End();

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& log_;
  bool terminal_;
  std::string what_;
  size_t total_ = 0;
  bool open_ = false;  // a line is shown and not ended
  Clock::time_point start_{};
  Clock::time_point shown_{};
};

}  // namespace facetry::app
