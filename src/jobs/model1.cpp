// The Model 1 job: the listing import, the palette, the model files, then the walk over the
// whole object table with one export object per entry.
#include "jobs/model1.h"

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "base/format.h"
#include "commit/output_folder.h"
#include "decode/tgp.h"
#include "export/object_files.h"
#include "jobs/jobs.h"
#include "jobs/run.h"
#include "jobs/session.h"
#include "rom/images.h"
#include "rom/sets.h"
#include "scene/sink.h"
#include "sys/files.h"
#include "texture/texture_cache.h"

namespace facetry::app {

namespace fs = std::filesystem;

namespace {

// The vr set was looked for and is not there anywhere: the demo set is what a newcomer can try.
bool NoModel1Set(const Folders& folders) {
  return !FindSet(folders.data, folders.roms, *folders.model1, nullptr).found();
}

// The walker needs the program and model images: from a cache of their size or a complete chip
// set. What is here only has to be there; the loader then checks the cache against its record.
// One text per image that cannot be made, its chips on lines of their own.
std::vector<std::string> MissingModel1Images(const Folders& folders,
                                             const TGP_ROM::Images& images) {
  const fs::path& dir = folders.data;
  const fs::path& cacheDir = folders.out;
  const SetTable& vr = *folders.model1;
  const RomSet set = FindSet(dir, folders.roms, vr, nullptr);
  std::vector<std::string> missing;
  for (const Image* image : {&images.V60Data, &images.TgpModel}) {
    const ImageTable& table = vr.Find(image->name);
    // The loader reads the data folder's cache where the output folder has none.
    const auto fits = [&](const fs::path& folder) {
      return files::FileSize(folder / table.file) == static_cast<int64_t>(image->size());
    };
    if (fits(cacheDir) || fits(dir)) continue;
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

// The Model 1 inputs a running game holds, which no ROM set does: the listing and the palette
// picture. None of them there (not even a broken link at a name) and none named: the set alone.
bool NoModel1GameInputs(const fs::path& dir, const fs::path& palette) {
  if (!palette.empty()) return false;
  std::error_code error;
  for (const char* name : {"vr.txt", "palette.png", "palette.bmp"})
    if (fs::symlink_status(dir / name, error).type() != fs::file_type::not_found) return false;
  return true;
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

// The refusals and warnings of the walk, each on a line of its own.
void SayObject(ExportProgress& progress, const TGP::ObjectReport& report) {
  if (report.outcome == TGP::ObjectReport::Outcome::Refused)
    progress.Say("refused " + report.message);
  if (!report.warning.empty())
    progress.Say("warning: table entry " + std::to_string(report.entry) + " (model index " +
                 Hex(static_cast<uint32_t>(report.modelIndex)) + "): " + report.warning);
}

void ReportImport(std::ostream& log, const std::string& what, const TGP_ROM::ImportReport& report,
                  const std::string& kind) {
  log << what;
  if (const std::string skipped = report.DescribeSkipped(kind); !skipped.empty())
    log << "; " << skipped;
  log << "\n";
}

}  // namespace

Model1Inputs CheckModel1Inputs(const Folders& folders, const fs::path& palette,
                               const TGP_ROM::Images& images, bool untextured) {
  Model1Inputs inputs;
  inputs.folders = folders;
  const fs::path& dir = folders.data;
  inputs.neutral = untextured || NoModel1GameInputs(dir, palette);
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
  if (!inputs.neutral) {
    check([&] { TGP_ROM::RequireListing(dir); });
    check([&] { TGP_ROM::RequireModelFolder(folders.out); });
    check([&] {
      inputs.picturePath = TGP_ROM::FindPalettePicture(dir, palette);
      inputs.picture = TGP_ROM::LoadPicture1(inputs.picturePath);
    });
  }
  for (std::string& image : MissingModel1Images(folders, images))
    problems.push_back(std::move(image));
  if (problems.empty()) return inputs;
  std::string message = "the Model 1 files in " + dir.string() + " are incomplete:";
  for (const std::string& problem : problems) {
    message += "\n  ";
    for (const char c : problem) message += c == '\n' ? std::string("\n  ") : std::string(1, c);
  }
  if (fault == Fault::MissingInput && NoModel1Set(folders))
    message +=
        "\nTo try Facetry without a ROM set, write the bundled demo set with `facetry demo DIR` "
        "and run `facetry model1 --dir DIR`.";
  throw DataError(fault, message);
}

void LoadModel1Images(const Model1Inputs& inputs, TGP_ROM::Images& images, std::ostream& log) {
  const Folders& folders = inputs.folders;
  RequireLoaded(TGP_ROM::LoadTgpImages(folders.data, folders.out, images, log, folders.roms,
                                       CacheCheck::Full, nullptr, *folders.model1));
}

namespace {

// The listing's colours, the palette and the model files. Returns false when the window was
// closed before one of them (said on the log): the walk does not begin.
bool ImportListing(const Model1Inputs& inputs, TGP_ROM::Images& images, ExportProgress& progress) {
  const fs::path& dir = inputs.folders.data;
  const fs::path& out = inputs.folders.out;
  std::ostream& log = progress.log();
  const auto afterLine = [&] { progress.Between(); };
  auto closed = [&](const char* before) {
    if (progress.Between(true)) return false;
    log << "facetry: the window was closed before " << before << "; no object was written\n";
    return true;
  };
  const TGP_ROM::ImportReport colours = TGP_ROM::ReadColorsFromVRtxt(dir, images, afterLine, out);
  ReportImport(log, "vr.txt: " + std::to_string(colours.used) + " colour entries set", colours,
               "colour");
  if (closed("the palette")) return false;
  TGP_ROM::ReadPaletteFromPicture1(inputs.picture, out, images);
  log << "palette sampled from " << inputs.picturePath.string() << "\n";
  if (closed("the model files")) return false;
  const TGP_ROM::ImportReport models = TGP_ROM::ReadModelsFromVRtxt(dir, afterLine, out);
  ReportImport(log,
               "models: " + Counted(models.used, "file", "files") + " written, " +
                   std::to_string(models.kept) + " already there",
               models, "model");
  return !closed("the walk");
}

// The walk over the whole table, one export object per entry; its files are made durable many
// objects at a time (see CommitBatch), and what was staged when the walk ends, however it ends,
// is committed. `open` turns false when the window was closed.
TGP::WalkSummary Walk(TGP::Walker& walker, ExportProgress& progress, const Model1Hooks& hooks,
                      bool& open) {
  modOBJ::Exporter& exporter = walker.exporter;
  const int64_t filesPerObject = static_cast<int64_t>(modOBJ::ObjectFileNames(exporter, 0).size());
  files::CommitBatch batch{IsOutputName};
  struct Staging {
    modOBJ::Exporter& exporter;
    ~Staging() { exporter.batch = nullptr; }
  } staging{exporter};
  exporter.batch = &batch;
  int64_t exported = 0;
  progress.Start(TGP::kObjectTableEntries);
  TGP::WalkSummary summary;
  try {
    summary = TGP::CheckModelsForQuads(walker, [&](const TGP::ObjectReport& report) {
      exported += report.outcome == TGP::ObjectReport::Outcome::Exported;
      SayObject(progress, report);
      if (hooks.afterObject) hooks.afterObject(report);
      open = progress.Object(size_t(report.entry) + 1, filesPerObject * exported);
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
  progress.End();
  return summary;
}

}  // namespace

int ExportModel1(const Model1Inputs& inputs, TGP_ROM::Images& images, Render::PolygonSink& sink,
                 modOBJ::Exporter& exporter, ExportProgress& progress, const Model1Hooks& hooks) {
  if (inputs.neutral)
    FillNeutralColours(images);
  else if (!ImportListing(inputs, images, progress))
    return 0;
  exporter.dir = inputs.folders.out;
  exporter.GameName = inputs.folders.model1->game;
  sink.buckets.keep = hooks.draw;
  TGP::Walker walker{images, sink, exporter};
  bool open = true;
  const TGP::WalkSummary summary = Walk(walker, progress, hooks, open);
  std::ostream& log = progress.log();
  if (!open && summary.walked < TGP::kObjectTableEntries)
    log << "facetry: the window was closed: the walk ended after " << summary.walked << " of "
        << TGP::kObjectTableEntries << " table entries; the objects of the others were not "
        << "written\n";
  log << Counted(summary.walked, "object", "objects") << ": " << summary.exported << " exported, "
      << summary.empty << " empty, " << summary.refused << " refused; "
      << Counted(summary.polygons, "face", "faces") << "\n";
  if (summary.refused > 0) {
    log << "facetry: " << Counted(summary.refused, "object", "objects")
        << " refused for reads outside the images\n";
    return static_cast<int>(Fault::BadData);
  }
  return 0;
}

int RunModel1Job(const Model1Inputs& inputs, TGP_ROM::Images& images, Render::PolygonSink& sink,
                 modOBJ::Exporter& exporter, ExportProgress& progress, const Model1Hooks& hooks) {
  LoadModel1Images(inputs, images, progress.log());
  return ExportModel1(inputs, images, sink, exporter, progress, hooks);
}

int RunModel1(const Model1Options& options) {
  const std::optional<Folders> folders = ResolveFolders(options.folders, std::cerr);
  if (!folders) return 1;
  auto session = std::make_unique<Session>(*folders, &std::cerr);
  Session& s = *session;
  s.run.exporter.format = options.format;
  s.run.exporter.portable = options.portable;
  std::optional<Model1Inputs> inputs;
  bool neutral = false;
  Steps steps;
  steps.check = [&] {
    inputs = CheckModel1Inputs(*folders, options.palette, s.tgp, options.untextured);
    if (inputs->neutral && !options.untextured) SayUntextured(s, std::cerr);
    neutral = inputs->neutral;
  };
  steps.load = [&] { LoadModel1Images(*inputs, s.tgp, std::cerr); };
  // The set grows on screen as it is walked; the last entry is always drawn.
  steps.write = [&](ExportProgress& progress) {
    return ExportModel1(*inputs, s.tgp, s.run.sink, s.run.exporter, progress,
                        {progress.draws(), nullptr});
  };
  const Showing showing{options.viewer, options.noWindow, s.run.buckets, s.run.textures, &neutral};
  return RunCommand(*folders, steps, &showing);
}

}  // namespace facetry::app
