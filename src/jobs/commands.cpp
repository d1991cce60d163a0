#include <iostream>
#include <memory>
#include <optional>

#include "base/data_error.h"
#include "base/format.h"
#include "commit/output_folder.h"
#include "demo/demo_set.h"
#include "jobs/jobs.h"
#include "jobs/run.h"
#include "jobs/session.h"
#include "rom/sets.h"
#include "sys/files.h"

namespace facetry::app {

namespace fs = std::filesystem;

namespace {

// A newcomer's first run is often in a folder without any set: say what is there to try.
TGP2_ROM::Tgp2Plan CheckOrSuggestDemo(Session& session) {
  try {
    return CheckImages(session, std::cerr);
  } catch (const DataError& e) {
    const Folders& folders = session.folders;
    if (e.fault() != Fault::MissingInput ||
        FindSet(folders.data, folders.roms, *folders.model2, nullptr).found())
      throw;
    throw DataError(e.fault(),
                    std::string(e.what()) +
                        "\nTo try Facetry without a ROM set, write the bundled demo set with "
                        "`facetry demo DIR` and run `facetry --dir DIR`.",
                    e.place());
  }
}

// `text` as one word of a shell command: as it is when it holds only plain characters, else in
// single quotes.
std::string ShellWord(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_-+.,/:@%=") == std::string::npos;
  if (plain) return text;
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The outcome of a batch on standard error; the exit code: 3 when an object was refused.
int BatchOutcome(const ExportSummary& summary, size_t total) {
  const int32_t done = summary.exported + summary.empty + summary.refused;
  if (static_cast<size_t>(done) < total)
    std::cerr << "facetry: the window was closed: the export ended after " << done << " of "
              << total << " objects\n";
  // Faces as each object's line counts them: hidden polygons are decoded but not written.
  std::cerr << Counted(done, "object", "objects") << ": " << summary.exported << " exported, "
            << summary.empty << " empty, " << summary.refused << " refused; "
            << Counted(summary.faces, "face", "faces") << ", "
            << Counted(summary.files, "file", "files") << "\n";
  if (summary.refused == 0) return 0;
  std::cerr << "facetry: " << Counted(summary.refused, "object", "objects")
            << " refused for bad data\n";
  return static_cast<int>(Fault::BadData);
}

// The objects of the start-up: the start-up object, the addresses given, or (--all) every
// object the scan finds as one batch. Returns the exit code.
int ExportStartup(Session& s, const StartupOptions& options, ExportProgress& progress) {
  // Without a window the triangles would only be held until the program ends.
  s.run.buckets.keep = progress.draws();
  std::vector<int32_t> addresses = options.addresses;
  bool all = options.all;
  // The start-up object is the parent set's: a clone with chips of its own may not hold it.
  const SetTable& set = *s.folders.model2;
  if (!all && addresses.empty() && set.parent && !set.own.empty()) {
    std::cerr << "notice: the start-up object " << Hex(static_cast<uint32_t>(TGP2::kStartupObject))
              << " is " << set.parent->name << "'s, and " << set.name
              << " has chips of its own; every object the scan finds is exported, as with --all\n";
    all = true;
  }
  if (all) {
    addresses = ScanAddresses(s);
    if (addresses.empty()) {
      CommitCaches(s, std::cerr);
      return 0;
    }
  }
  progress.Start(addresses.size());
  ExportSummary summary;
  int32_t refusalsSaid = 0;
  try {
    summary = ExportModel2(s, addresses, std::cerr, [&](size_t done, const ExportSummary& sofar) {
      if (sofar.refused > refusalsSaid) {
        progress.Say("refused " + sofar.refusals.back());
        refusalsSaid = sofar.refused;
      }
      return progress.Object(done, sofar.files);
    });
  } catch (const DataError&) {
    CommitCaches(s, std::cerr);  // the caches are sound whatever the object holds
    throw;
  }
  progress.End();
  CommitCaches(s, std::cerr);
  // Standard output lists what was written, one file a line, then one line per object.
  for (const ObjectSummary& object : summary.written) std::cout << SummaryLine(object) << "\n";
  std::cout.flush();
  if (addresses.empty()) return 0;
  return BatchOutcome(summary, addresses.size());
}

}  // namespace

int RunStartup(const StartupOptions& options) {
  const bool exactMtl = options.format != modOBJ::ExportFormat::gltf && !options.portable;
  const std::optional<Folders> folders = ResolveFolders(
      options.folders, std::cerr,
      exactMtl ? "--portable, whose MTL files name the textures by file name" : nullptr);
  if (!folders) return 1;
  auto session = std::make_unique<Session>(*folders, &std::cerr);
  Session& s = *session;
  s.deferCaches = true;
  s.run.exporter.format = options.format;
  s.run.exporter.portable = options.portable;
  s.untextured = options.untextured;
  TGP2_ROM::Tgp2Plan plan;
  Steps steps;
  steps.check = [&] { plan = CheckOrSuggestDemo(s); };
  steps.load = [&] { LoadImages(s, plan, std::cerr); };
  steps.write = [&](ExportProgress& progress) { return ExportStartup(s, options, progress); };
  const Showing showing{options.viewer, options.noWindow, s.run.buckets, s.run.textures,
                        &s.untextured};
  return RunCommand(*folders, steps, &showing);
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
  if (error)
    throw DataError(Fault::WriteFailed,
                    "cannot create folder " + dir.string() + ": " + error.message());
  const files::FolderLock lock(dir, std::cerr);
  files::RecoverFolder(dir, IsOutputName, std::cerr);
  for (const SetTable* set : AllSets())
    if (fs::is_directory(dir / set->name, error))
      files::RecoverFolder(dir / set->name, IsOutputName, std::cerr);
  demo::WriteDemoSet(dir);
  const std::string where = fs::absolute(dir).lexically_normal().string();
  const std::string word = ShellWord(where);
  std::cout << "wrote the demo ROM set to " << where << "\n"
            << "next: facetry --dir " << word << "    (exports its car and shows it)\n"
            << "      facetry catalog --dir " << word << " --out " << ShellWord(where + "/cat")
            << "    (a page of all its models)\n";
  return 0;
}

}  // namespace facetry::app
