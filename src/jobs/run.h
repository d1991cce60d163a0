#pragma once
// The skeleton every command runs on, in this order: the output folder prepared (created,
// locked, repaired), the inputs checked, the window opened when one is shown, the images
// loaded, the files exported, the scene shown. A command supplies only its own steps.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "jobs/jobs.h"
#include "jobs/progress_line.h"
#include "platform/window.h"

namespace facetry::app {

// What the export step reports as it goes: the progress line on a terminal, and the window
// (when one is open), which draws the growing scene and ends the export once it is closed.
class ExportProgress {
 public:
  ExportProgress(std::ostream& log, bool terminal, Window* window);

  std::ostream& log() { return log_; }
  // A window draws the scene as it grows: the export keeps the polygons it decodes.
  bool draws() const { return window_ != nullptr; }
  // A batch of `total` objects starts.
  void Start(size_t total);
  // `done` objects of the batch finished, `files` written so far. Returns false once the
  // window has been closed: the batch ends there.
  bool Object(size_t done, int64_t files);
  // Between steps that are not objects (the lines of a listing): keeps the window answering,
  // at once when `now`. Returns false once it has been closed.
  bool Between(bool now = false);
  // Says `text` on a line of its own, in place of the progress line.
  void Say(const std::string& text);
  // The batch has ended, perhaps before its last object.
  void End() { line_.End(); }

 private:
  std::ostream& log_;
  ProgressLine line_;
  Window* window_;
  size_t total_ = 0;
};

// A command's own steps. `check` reads what the command needs and throws DataError naming what
// is missing, writing nothing; `load` loads the images; `write` exports and returns the exit
// code. Empty steps are skipped.
struct Steps {
  std::function<void()> check;
  std::function<void()> load;
  std::function<int(ExportProgress&)> write;
  bool listWritten = true;  // standard output lists each file written: "wrote <path>"
};

// The window a command shows its scene in: what it draws, and how.
struct Showing {
  const ViewerOptions& viewer;
  bool noWindow = false;  // --no-window: the export alone
  const Render::Buckets& buckets;
  const TextureCache::Cache& textures;
  // Read when the window opens, after the check: the scene is drawn lit at the start (its
  // models are untextured, in neutral colours). None: unlit.
  const bool* lit = nullptr;
};

// Runs `steps` on `folders` (resolved); with `showing`, the scene is shown in a window when
// there is a display or a screenshot is asked for (offscreen), and otherwise one line says
// that the viewer needs one. Returns the exit code; DataError passes through, a MissingInput
// one from the check or the load having removed the folders the run created.
int RunCommand(const Folders& folders, const Steps& steps, const Showing* showing = nullptr);

}  // namespace facetry::app
