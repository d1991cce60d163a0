// The Model 1 job: the listing import, the palette, the model files, then the walk over the
// whole object table with one export object per entry.
#include "app/model1.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/session.h"
#include "app/window.h"
#include "base/data_error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/output_folder.h"
#include "decode/tgp_walker.h"
#include "export/obj_writer.h"
#include "render/sink.h"
#include "rom/assembly.h"
#include "rom/listing.h"
#include "rom/palette.h"
#include "rom/sets.h"
#include "rom/tgp_rom.h"
#include "texture/texture_cache.h"

namespace facetry::app {

namespace fs = std::filesystem;

namespace {

// The vr set was looked for and is not there anywhere: the demo set is what a newcomer can try.
bool NoModel1Set(const fs::path& dir, const fs::path& roms) {
  return !FindRomSet(dir, roms, VrSet().name, nullptr).found();
}

// The walker needs the program and model images: from a cache of their size or a complete chip
// set. What is here only has to be there; the loader then checks the cache against its record.
// One text per image that cannot be made, its chips on lines of their own.
std::vector<std::string> MissingModel1Images(const fs::path& dir, const fs::path& cacheDir,
                                             const fs::path& roms, const TGP_ROM::Images& images) {
  const SetTable& vr = VrSet();
  const RomSet set = FindRomSet(dir, roms, vr.name, nullptr);
  std::vector<std::string> missing;
  for (const Image* image : {&images.V60Data, &images.TgpModel}) {
    const ImageTable& table = vr.Find(image->name);
    if (files::FileSize(cacheDir / table.file) == static_cast<int64_t>(image->size())) continue;
    const std::string needs = image->name + " needs " + (cacheDir / table.file).string();
    if (!set.found()) {
      missing.push_back(needs + " or the " + vr.name + " set (there is no folder " +
                        vr.Places((dir / vr.name).string()) + ")");
      continue;
    }
    const std::vector<ChipProblem> problems = CheckChips(set, table.rows);
    if (problems.empty()) continue;
    std::string text = needs + " or these chips:";
    for (const ChipProblem& problem : problems) text += "\n  " + problem.Describe();
    missing.push_back(std::move(text));
  }
  return missing;
}

// The walker reads V60Data and TgpModel: one that the loader could not make ready stops the run
// before anything else is written, rather than walking an empty image.
void RequireLoaded(const TGP_ROM::Model1Load& load) {
  std::string message;
  Fault fault = Fault::MissingInput;
  for (const TGP_ROM::NotReady& image : load.notReady) {
    if (image.image == "TgpData") continue;
    message += "\n  " + image.image + ": " + image.message;
    if (image.fault == Fault::BadData) fault = Fault::BadData;
  }
  if (!message.empty())
    throw DataError(fault, "the Model 1 images the walk reads cannot be made:" + message);
}

// On a terminal one line that is rewritten; elsewhere only refusals, then the summary.
class Progress {
 public:
  Progress(std::ostream& log, bool terminal, int filesPerObject)
      : log_(log), terminal_(terminal), filesPerObject_(filesPerObject), start_(Clock::now()) {}

  void Object(const TGP::ObjectReport& report, const TGP::WalkSummary& sofar) {
    if (report.outcome == TGP::ObjectReport::Outcome::Refused) {
      Clear();
      log_ << "refused " << report.message << "\n";
    }
    if (!report.warning.empty()) {
      Clear();
      log_ << "warning: table entry " << report.entry << " (model index "
           << Hex(static_cast<uint32_t>(report.modelIndex)) << "): " << report.warning << "\n";
    }
    if (!terminal_) return;
    const auto now = Clock::now();
    const bool last = report.entry + 1 == TGP::kObjectTableEntries;
    if (!last && now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const int32_t done = report.entry + 1;
    char line[160];
    std::snprintf(line, sizeof line, "\r\x1b[Kobjects %d of %d, %.0f objects/s, %d files written",
                  done, TGP::kObjectTableEntries, seconds > 0 ? done / seconds : 0.0,
                  filesPerObject_ * sofar.exported);
    log_ << line << (last ? "\n" : "") << std::flush;
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Clear() {
    if (terminal_) log_ << "\r\x1b[K";
  }
  std::ostream& log_;
  bool terminal_;
  int filesPerObject_;
  Clock::time_point start_;
  Clock::time_point shown_{};
};

void ReportImport(std::ostream& log, const std::string& what, const TGP_ROM::ImportReport& report,
                  const std::string& kind) {
  log << what;
  if (const std::string skipped = report.DescribeSkipped(kind); !skipped.empty())
    log << "; " << skipped;
  log << "\n";
}

}  // namespace

Model1Inputs CheckModel1Inputs(const fs::path& dataDir, const fs::path& palette,
                               const TGP_ROM::Images& images, const fs::path& roms,
                               const fs::path& out) {
  {
    std::error_code error;
    if (!fs::is_directory(dataDir, error))
      throw DataError(Fault::MissingInput, "data folder " + dataDir.string() + " does not exist");
  }
  Model1Inputs inputs;
  inputs.dir = fs::absolute(dataDir).lexically_normal();
  inputs.out = out.empty() ? inputs.dir : fs::absolute(out).lexically_normal();
  inputs.roms = roms;
  // Every input is checked, so that one run names all that is missing.
  std::vector<std::string> problems;
  Fault fault = Fault::MissingInput;
  const auto check = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const DataError& error) {
      problems.push_back(error.what());
      if (error.fault() != Fault::MissingInput) fault = error.fault();
    }
  };
  check([&] { TGP_ROM::RequireListing(inputs.dir); });
  check([&] { TGP_ROM::RequireModelFolder(inputs.out); });
  check([&] {
    inputs.picturePath = TGP_ROM::FindPalettePicture(inputs.dir, palette);
    inputs.picture = TGP_ROM::LoadPicture1(inputs.picturePath);
  });
  for (std::string& image : MissingModel1Images(inputs.dir, inputs.out, inputs.roms, images))
    problems.push_back(std::move(image));
  if (problems.empty()) return inputs;
  std::string message = "the Model 1 files in " + inputs.dir.string() + " are incomplete:";
  for (const std::string& problem : problems) {
    message += "\n  ";
    for (const char c : problem) message += c == '\n' ? std::string("\n  ") : std::string(1, c);
  }
  if (fault == Fault::MissingInput && NoModel1Set(inputs.dir, roms))
    message +=
        "\nTo try Facetry without a ROM set, write the bundled demo set with `facetry demo DIR` "
        "and run `facetry model1 --dir DIR`.";
  throw DataError(fault, message);
}

Model1Hooks WindowHooks(Window& window) {
  Model1Hooks hooks;
  hooks.draw = true;
  hooks.afterLine = [&window] { window.ShowProgress(false); };
  hooks.afterObject = [&window](const TGP::ObjectReport& report) {
    return window.ShowProgress(true, report.entry + 1 == TGP::kObjectTableEntries);
  };
  hooks.goOn = [&window] { return window.ShowProgress(false, true); };
  return hooks;
}

int RunModel1Job(const Model1Inputs& inputs, TGP_ROM::Images& images, Render::PolygonSink& sink,
                 modOBJ::Exporter& exporter, std::ostream& log, bool terminal,
                 const Model1Hooks& hooks) {
  const fs::path& dir = inputs.dir;
  const fs::path& out = inputs.out;
  auto closed = [&](const char* before) {
    if (!hooks.goOn || hooks.goOn()) return false;
    log << "facetry: the window was closed before " << before << "; no object was written\n";
    return true;
  };
  RequireLoaded(TGP_ROM::LoadTgpImages(dir, out, images, log, inputs.roms));
  const TGP_ROM::ImportReport colours =
      TGP_ROM::ReadColorsFromVRtxt(dir, images, hooks.afterLine, out);
  ReportImport(log, "vr.txt: " + std::to_string(colours.used) + " colour entries set", colours,
               "colour");
  if (closed("the palette")) return 0;
  TGP_ROM::ReadPaletteFromPicture1(inputs.picture, out, images);
  log << "palette sampled from " << inputs.picturePath.string() << "\n";
  if (closed("the model files")) return 0;
  const TGP_ROM::ImportReport models = TGP_ROM::ReadModelsFromVRtxt(dir, hooks.afterLine, out);
  ReportImport(log,
               "models: " + std::to_string(models.used) + " files written, " +
                   std::to_string(models.kept) + " already there",
               models, "model");
  if (closed("the walk")) return 0;

  exporter.dir = out;
  exporter.GameName = VrSet().game;
  TGP::Walker walker{images, sink, exporter, hooks.draw};
  Progress progress(log, terminal, static_cast<int>(modOBJ::ObjectFileNames(exporter, 0).size()));
  TGP::WalkSummary sofar;
  bool open = true;
  // The objects' files are made durable many objects at a time (see CommitBatch); what was
  // staged when the walk ends, however it ends, is committed.
  files::CommitBatch batch;
  struct Staging {
    modOBJ::Exporter& exporter;
    ~Staging() { exporter.batch = nullptr; }
  } staging{exporter};
  exporter.batch = &batch;
  TGP::WalkSummary summary;
  try {
    summary = TGP::CheckModelsForQuads(walker, [&](const TGP::ObjectReport& report) {
      sofar.exported += report.outcome == TGP::ObjectReport::Outcome::Exported;
      progress.Object(report, sofar);
      if (hooks.afterObject) open = hooks.afterObject(report);
      return open;
    });
  } catch (...) {
    try {
      batch.Commit();
    } catch (const DataError&) {
    }
    throw;
  }
  batch.Commit();
  if (!open && summary.walked < TGP::kObjectTableEntries) {
    if (terminal) log << "\n";
    log << "facetry: the window was closed: the walk ended after " << summary.walked << " of "
        << TGP::kObjectTableEntries << " table entries; the objects of the others were not "
        << "written\n";
  }
  log << summary.walked << " objects: " << summary.exported << " exported, " << summary.empty
      << " empty, " << summary.refused << " refused; " << summary.polygons << " polygons\n";
  if (summary.refused > 0) {
    log << "facetry: " << summary.refused << " object" << (summary.refused == 1 ? "" : "s")
        << " refused for reads outside the images\n";
    return static_cast<int>(Fault::BadData);
  }
  return 0;
}

int RunModel1(const Model1Options& options) {
  const fs::path dir = fs::absolute(options.dir).lexically_normal();
  const fs::path out = options.out.empty() ? dir : fs::absolute(options.out).lexically_normal();
  if (const std::string problem = OutputFolderProblem(out); !problem.empty()) {
    std::cerr << "facetry: " << problem << "\n";
    return 1;
  }
  RequireDataFolder(options.dir);
  auto session = std::make_unique<Session>(dir, out, &std::cerr);
  session->roms = options.roms;
  const std::vector<fs::path> created =
      options.out.empty() ? std::vector<fs::path>{} : files::CreateFolders(out);
  const files::FolderLock lock(out, std::cerr);
  // The inputs are checked once the repair has finished what an interrupted run began, and
  // before anything is written; a run stopped by them leaves no folder of its own behind.
  RepairOutputFolder(out, std::cerr);
  const Model1Inputs inputs = [&] {
    try {
      return CheckModel1Inputs(options.dir, options.palette, session->tgp, options.roms, out);
    } catch (const DataError& e) {
      if (e.fault() == Fault::MissingInput) files::RemoveCreatedFolders(created);
      throw;
    }
  }();
  session->run.exporter.format = options.format;
  session->run.exporter.portable = options.portable;
  // Standard output lists what was written, one file a line, as the start-up does.
  const files::WrittenFiles written(
      [](const fs::path& file) { std::cout << "wrote " << file.string() << "\n"; });
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  auto job = [&](Session& s, const Model1Hooks& hooks) {
    const int code =
        RunModel1Job(inputs, s.tgp, s.run.sink, s.run.exporter, std::cerr, terminal, hooks);
    std::cout.flush();
    return code;
  };
  const bool display = HasDisplay();
  if (!options.noWindow && (display || !options.viewer.screenshot.empty())) {
    ViewerOptions viewer = options.viewer;
    viewer.dir = dir;
    viewer.offscreen = !display;
    // The set grows on screen as it is walked; the last entry is always drawn.
    Window window(viewer, std::move(session),
                  [&](Session& s, Window& w) { return job(s, WindowHooks(w)); });
    return window.Run();
  }
  const int code = job(*session, {});
  if (!options.noWindow)
    std::cerr << "facetry: the 3D viewer needs a display; the export is done (for a picture "
                 "without one: --screenshot FILE.png)\n";
  return code;
}

}  // namespace facetry::app
