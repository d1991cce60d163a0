/*
 * Runs a command's steps in a fixed order and reports their progress to the terminal line and,
 * when there is one, the window. RunCommand prepares the output folder, runs the check, opens the
 * window, then loads and exports, handing the write step an ExportProgress. A false return from
 * Object or Between tells that step to stop. Errors pass through to the caller.
 */
#include "jobs/run.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "base/data_error.h"
#include "commit/output_folder.h"
#include "jobs/session.h"
#include "sys/files.h"

namespace facetry::app {

namespace fs = std::filesystem;

ExportProgress::ExportProgress(std::ostream& log, bool terminal, Window* window)
    : log_(log), line_(log, terminal), window_(window) {}

void ExportProgress::Start(size_t total) {
  line_.Start(total);
  total_ = total;
}

bool ExportProgress::Object(size_t done, int64_t files) {
  line_.Show(done, files);
  // Without a window nothing can end the batch early, so the answer is true.
  return !window_ || window_->ShowProgress(true, done >= total_);
}

bool ExportProgress::Between(bool now) {
  return !window_ || window_->ShowProgress(false, now);
}

void ExportProgress::Say(const std::string& text) {
  line_.Clear();
  log_ << text << "\n";
}

namespace {

// A run stopped for missing input leaves nothing behind, not even the folders it made.
void RunStep(const std::function<void()>& step, const std::vector<fs::path>& created) {
  if (!step) return;
  try {
    step();
  } catch (const DataError& e) {
    // Only MissingInput removes the created folders; any other DataError leaves them in place and
    // is rethrown just the same.
    if (e.fault() == Fault::MissingInput) files::RemoveCreatedFolders(created);
    throw;
  }
}

// The window, when one is to be shown: on the display, or offscreen for a screenshot.
std::unique_ptr<Window> OpenWindow(const Showing* showing) {
  if (!showing || showing->noWindow) return nullptr;
  const bool display = HasDisplay();
  if (!display && showing->viewer.screenshot.empty()) return nullptr;
  ViewerOptions viewer = showing->viewer;
  viewer.offscreen = !display;
  // The lit flag is read through its pointer here, after the check, which may still have changed
  // it.
  viewer.lit = showing->lit && *showing->lit;
  auto window = std::make_unique<Window>(viewer, showing->buckets, showing->textures);
  window->Open();
  return window;
}

}  // namespace

int RunCommand(const Folders& folders, const Steps& steps, const Showing* showing) {
  const std::vector<fs::path> created = files::CreateFolders(folders.out);
  const files::FolderLock lock(folders.out, std::cerr);
  std::optional<files::WrittenFiles> written;
  if (steps.listWritten)
    written.emplace([](const fs::path& file) { std::cout << "wrote " << file.string() << "\n"; });
  // The repair precedes the check, so that the check sees the output folder as a finished commit
  // left it.
  RepairOutputFolder(folders.out, std::cerr);
  RunStep(steps.check, created);
  const std::unique_ptr<Window> window = OpenWindow(showing);
  int code = 0;
  // A window closed as it opened ends the run before anything is loaded.
  if (!window || !window->Ended()) {
    RunStep(steps.load, created);
    ExportProgress progress(std::cerr, ::isatty(STDERR_FILENO) == 1, window.get());
    if (steps.write) code = steps.write(progress);
    progress.End();
    // The listing of written files goes out before the window's loop starts, not after it.
    std::cout.flush();
  }
  if (window)
    window->Loop();
  else if (showing && !showing->noWindow)
    std::cerr << "facetry: the 3D viewer needs a display; the export is done (for a picture "
                 "without one: --screenshot FILE.png)\n";
  return code;
}

}  // namespace facetry::app
