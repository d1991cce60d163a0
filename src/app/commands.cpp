/*
 * Runs the start-up export and writes the demo set, with the folder checks they need. RunStartup
 * validates the folders, prepares a session, locks the output folder and puts the work into one
 * job: load the images, scan if asked, export, commit the caches, report. The job runs inside a
 * viewer window that takes over the session, or directly when no window is wanted or possible.
 * Results go to standard output, progress and problems to standard error. The outcome is an exit
 * code, though bad or missing input can also leave as a DataError.
 */
#include "app/commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/scan.h"
#include "app/session.h"
#include "base/data_error.h"
#include "base/files.h"
#include "base/output_folder.h"
#include "demo/demo_set.h"
#include "rom/set_source.h"
#include "rom/sets.h"

namespace facetry::app {

namespace fs = std::filesystem;

void RequireDataFolder(const fs::path& dir, const fs::path& roms) {
  std::error_code error;
  // The error_code form does not throw. A failed query simply yields a status that is no
  // directory, and the probe below then picks the wording.
  const fs::file_status status = fs::status(dir, error);
  if (!fs::is_directory(status)) {
    const files::InputState state = files::ProbeInput(dir);
    std::string what = "does not exist";
    if (state.kind == files::InputState::File || fs::exists(status))
      what = "is not a folder";
    else if (state.kind == files::InputState::LinkLoop ||
             state.kind == files::InputState::Unreadable)
      what = "cannot be used: " + state.Describe();
    throw DataError(Fault::MissingInput, "data folder " + dir.string() + " " + what);
  }
  // The ROM folder is optional: an empty path skips the check.
  if (!roms.empty() && !fs::is_directory(roms, error))
    throw DataError(Fault::MissingInput, "roms folder " + roms.string() + " does not exist");
}

std::string OutputFolderProblem(const fs::path& out) {
  const std::string name = out.string();
  if (name.find_first_of("\r\n") == std::string::npos) return "";
  std::string shown;
  // Line breaks are spelled out as escapes, so that the message about them stays on one line
  // itself.
  for (char c : name) shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
  return "the output folder " + shown +
         " has a line break in its name, which would split the lines of the MTL files that "
         "name its textures; choose another (--out)";
}

namespace {

// A newcomer's first run is often in a folder without any set: say what is there to try.
void LoadOrSuggestDemo(Session& session) {
  try {
    LoadImages(session, std::cerr);
  } catch (const DataError& e) {
    // The hint is added only when input is missing and the lookup does not find the default
    // Daytona set; any other error passes through unchanged.
    if (e.fault() != Fault::MissingInput ||
        FindRomSet(session.dir, session.roms, DaytonaSet().name, nullptr).found())
      throw;
    // Fault and place are carried over because callers decide by them: the job in RunStartup
    // removes its new folders only on MissingInput.
    throw DataError(e.fault(),
                    std::string(e.what()) +
                        "\nTo try Facetry without a ROM set, write the bundled demo set with "
                        "`facetry demo DIR` and run `facetry --dir DIR`.",
                    e.place());
  }
}

// On a terminal one line that is rewritten: objects done, objects a second, files written.
class BatchProgressLine {
 public:
  BatchProgressLine(std::ostream& log, size_t total, bool terminal)
      : log_(log), total_(total), terminal_(terminal && total > 1), start_(Clock::now()) {}
  void Clear() {
    // Returns to the first column and erases the row, so that another message can take its place;
    // the next Show draws the line again.
    if (terminal_) log_ << "\r\x1b[K";
  }
  void Show(size_t done, const ExportSummary& sofar) {
    if (!terminal_) return;
    const auto now = Clock::now();
    const bool last = done == total_;
    // Limits redrawing to ten times a second. The last call is exempt, because it shows the final
    // count and ends the line with its newline.
    if (!last && now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char text[160];
    // The rate is an average since the start: 30 objects after 2 seconds show as 15 objects/s.
    // With no time elapsed it shows 0 instead of dividing by zero.
    std::snprintf(text, sizeof text, "\r\x1b[Kobjects %zu of %zu, %.0f objects/s, %d files written",
                  done, total_, seconds > 0 ? double(done) / seconds : 0.0, sofar.files);
    log_ << text << (last ? "\n" : "") << std::flush;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& log_;
  size_t total_;
  bool terminal_;
  Clock::time_point start_;
  Clock::time_point shown_{};
};

}  // namespace

int RunStartup(const StartupOptions& options) {
  RequireDataFolder(options.dir, options.roms);
  // Normalising works on the text of the path alone, so dots are folded but links are not
  // resolved.
  const fs::path dir = fs::absolute(options.dir).lexically_normal();
  const fs::path out = options.out.empty() ? dir : fs::absolute(options.out).lexically_normal();
  if (const std::string problem = OutputFolderProblem(out); !problem.empty()) {
    std::cerr << "facetry: " << problem << "\n";
    return 1;
  }
  // Remembers which folders this run made, so that a run stopped for missing input can remove them
  // again.
  const std::vector<fs::path> created =
      options.out.empty() ? std::vector<fs::path>{} : files::CreateFolders(out);
  auto session = std::make_unique<Session>(dir, out, &std::cerr);
  session->roms = options.roms;
  // Goes with the CommitCaches calls in the job, which come after an empty scan, after an export
  // that throws DataError and after one that returns.
  session->deferCaches = true;
  // Held until RunStartup returns, so it covers the whole job, whether run directly or inside the
  // window.
  const files::FolderLock lock(out, std::cerr);
  session->run.exporter.format = options.format;
  session->run.exporter.portable = options.portable;
  // Standard output lists what was written, one file a line, then one line per object.
  const files::WrittenFiles written(
      [](const fs::path& file) { std::cout << "wrote " << file.string() << "\n"; });
  auto job = [&](Session& s, Window* window) {
    try {
      LoadOrSuggestDemo(s);
    } catch (const DataError& e) {
      // A run stopped for missing input leaves nothing behind, not even the folders it made.
      if (e.fault() == Fault::MissingInput) files::RemoveCreatedFolders(created);
      throw;
    }
    // A copy, because the options are const and the scan adds its finds to the list.
    std::vector<int32_t> addresses = options.addresses;
    if (options.all) {
      for (const TGP2::ScanFind& find : ScanSession(s)) addresses.push_back(find.address);
      std::cerr << "scan: " << addresses.size() << " objects found in Tgp2Data\n";
      if (addresses.empty()) {
        CommitCaches(s, std::cerr);
        return 0;
      }
    }
    // Without addresses the choice of object is left to ExportModel2, so the tally and the
    // comparison with the list's length do not apply.
    const bool batch = !addresses.empty();
    BatchProgressLine line(std::cerr, addresses.size(), ::isatty(STDERR_FILENO) == 1);
    ExportSummary summary;
    int32_t refusalsSaid = 0;
    try {
      summary = ExportModel2(s, addresses, std::cerr, [&](size_t done, const ExportSummary& sofar) {
        // The callback also runs for objects that were not refused, so a grown count marks a new
        // refusal. The progress line is cleared first to keep the two texts off the same row.
        if (sofar.refused > refusalsSaid) {
          line.Clear();
          std::cerr << "refused " << sofar.refusals.back() << "\n";
          refusalsSaid = sofar.refused;
        }
        line.Show(done, sofar);
        // Returning false ends the export early, as when the window is closed. Without a window
        // the result is always true and only an error can stop it.
        return !window || window->ShowProgress(true, done == addresses.size());
      });
    } catch (const DataError&) {
      CommitCaches(s, std::cerr);  // the caches are sound whatever the object holds
      throw;
    }
    CommitCaches(s, std::cerr);
    for (const ObjectSummary& object : summary.written) std::cout << SummaryLine(object) << "\n";
    std::cout.flush();
    if (!batch) return 0;
    // Empty and refused objects count as done. With 10 addresses, 6 exported, 1 empty and 1
    // refused make 8, so the export was cut short.
    const int32_t done = summary.exported + summary.empty + summary.refused;
    if (static_cast<size_t>(done) < addresses.size())
      std::cerr << "facetry: the window was closed: the export ended after " << done << " of "
                << addresses.size() << " objects\n";
    std::cerr << done << (done == 1 ? " object: " : " objects: ") << summary.exported
              << " exported, " << summary.empty << " empty, " << summary.refused << " refused; "
              << summary.polygons << " polygons, " << summary.files << " files\n";
    if (summary.refused == 0) return 0;
    std::cerr << "facetry: " << summary.refused << " object" << (summary.refused == 1 ? "" : "s")
              << " refused for bad data\n";
    // Refused objects do not stop a batch, but they still show in the exit code.
    return static_cast<int>(Fault::BadData);
  };
  const bool display = HasDisplay();
  // Without a display the window is used only when a screenshot is asked for, and then it draws
  // offscreen.
  if (!options.noWindow && (display || !options.viewer.screenshot.empty())) {
    ViewerOptions viewer = options.viewer;
    viewer.dir = dir;
    viewer.addresses = options.addresses;
    viewer.offscreen = !display;
    // The session moves into the window, so the local pointer must not be used from here on; the
    // job works on the session it is handed.
    Window window(viewer, std::move(session), [&](Session& s, Window& w) { return job(s, &w); });
    return window.Run();
  }
  const int code = job(*session, nullptr);
  if (!options.noWindow)
    std::cerr << "facetry: the 3D viewer needs a display; the export is done (for a picture "
                 "without one: --screenshot FILE.png)\n";
  return code;
}

int RunDemo(const fs::path& dir, bool force) {
  std::error_code error;
  if (!force) {
    // A user's own set is never overwritten by accident: any file the demo would write that is
    // already there (or anything else standing at its name) stops it.
    std::vector<fs::path> present;
    for (const fs::path& name : demo::DemoSetFiles())
      if (fs::exists(fs::symlink_status(dir / name, error))) present.push_back(name);
    if (!present.empty()) {
      std::cerr << "facetry: demo: " << (dir / present.front()).string() << " already exists";
      if (present.size() > 1) std::cerr << " (and " << present.size() - 1 << " more of its files)";
      std::cerr << "; the demo set is not written over files that are there. Use another folder, "
                   "or --force to overwrite them\n";
      return 1;
    }
  }
  fs::create_directories(dir, error);
  // A folder that already exists is not an error here; only a failure to create one is.
  if (error)
    throw DataError(Fault::WriteFailed,
                    "cannot create folder " + dir.string() + ": " + error.message());
  const files::FolderLock lock(dir, std::cerr);
  // Recovery comes under the lock and before the demo set is written, first for DIR and then for
  // those set folders that already exist in it.
  files::RecoverFolder(dir, std::cerr);
  for (const SetTable* set : AllSets())
    if (fs::is_directory(dir / set->name, error)) files::RecoverFolder(dir / set->name, std::cerr);
  demo::WriteDemoSet(dir);
  std::cout << "wrote the demo ROM set to " << fs::absolute(dir).lexically_normal().string()
            << "\n";
  return 0;
}

}  // namespace facetry::app
