#include "jobs/session.h"

#include <functional>
#include <set>
#include <utility>

#include "base/data_error.h"
#include "base/format.h"
#include "commit/output_folder.h"
#include "jobs/jobs.h"
#include "rom/images.h"
#include "rom/sets.h"
#include "sys/files.h"

namespace facetry {

namespace {

namespace fs = std::filesystem;

ObjectSummary CountObject(const std::filesystem::path& obj, const modOBJ::Pools& pools) {
  ObjectSummary object{obj.string(), 0, pools.VertexCount(), 0, {}};
  std::set<int32_t> textures;
  for (int32_t m = 1; m <= pools.MaterialCount(); ++m) {
    object.faces += pools.FaceCount(m);
    if (pools.MaterialPool[size_t(m)].ID != 0) textures.insert(pools.MaterialPool[size_t(m)].ID);
  }
  object.textures = static_cast<int32_t>(textures.size());
  return object;
}

app::Folders WithOut(app::Folders folders) {
  if (folders.out.empty()) folders.out = folders.data;
  return folders;
}

}  // namespace

// The inputs of Model 2 that a running game writes into the board's memory and no ROM set holds:
// none of them there means a set alone.
bool NoModel2GameInputs(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const ImageTable& table : DaytonaSet().images)
    if (TGP2_ROM::FromRunningGame(table)) files.push_back(dir / table.file);
  for (int index = 0; index < TextureCache::kSheetCount; ++index)
    files.push_back(dir / TextureCache::SheetFileName(index));
  std::error_code error;
  for (const fs::path& file : files)
    if (fs::symlink_status(file, error).type() != fs::file_type::not_found) return false;
  return true;
}

Session::Session(app::Folders given, std::ostream* log)
    : folders(WithOut(std::move(given))),
      sheets{folders.data, {}},
      run(tgp2, folders.out, [this, log](const TextureCache::TextureRequest& request) {
        // Untextured, a texture is named but not cut: the slot draws its vertex colour.
        if (untextured) {
          TextureCache::CheckTextureRows(request, run.exporter.SheetSet);
          return TextureCache::TextureImage{};
        }
        return TextureCache::CreateTexture(sheets, run.exporter.SheetSet, request,
                                           {folders.out, log});
      }) {
  sheets.pngs.enabled = true;
  run.exporter.pngs = &sheets.pngs;
}

Session::Session(const std::filesystem::path& dataDir, const std::filesystem::path& outDir,
                 std::ostream* log)
    : Session(app::Folders{dataDir, outDir, {}}, log) {}

std::string SummaryLine(const ObjectSummary& object) {
  std::string files = object.obj;
  for (const std::string& other : object.others) files += " + " + other;
  return files + ": " + Counted(object.faces, "face", "faces") + ", " +
         Counted(object.vertices, "vertex", "vertices") + ", " +
         Counted(object.textures, "texture", "textures");
}

void RepairOutputFolder(const std::filesystem::path& out, std::ostream& log) {
  files::RecoverFolder(out, app::IsOutputName, log);
  const std::filesystem::path models = out / TGP_ROM::kModelFolder;
  std::error_code error;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(models, error)))
    files::RecoverFolder(models, app::IsOutputName, log);
  app::RepairCatalog(out, log);
}

void SayUntextured(Session& session, std::ostream& log) {
  if (session.untexturedSaid) return;
  session.untexturedSaid = true;
  log << "notice: " << kUntexturedNotice << "\n";
}

TGP2_ROM::Tgp2Plan CheckImages(Session& session, std::ostream& log) {
  const app::Folders& folders = session.folders;
  if (!session.untextured && NoModel2GameInputs(folders.data)) {
    session.untextured = true;
    SayUntextured(session, log);
  }
  session.run.exporter.untextured = session.untextured;
  TGP2_ROM::Tgp2Plan plan = TGP2_ROM::CheckTgp2Images(folders.data, folders.out, session.tgp2, log,
                                                      folders.roms, *folders.model2);
  if (session.untextured)
    TGP2_ROM::LeaveOutGameTables(plan);
  else
    for (ChipProblem& problem : TextureCache::CheckSheets(folders.data))
      plan.problems.push_back(std::move(problem));
  if (!plan.Complete()) ThrowIncomplete(folders.data, plan);
  return plan;
}

void LoadImages(Session& session, TGP2_ROM::Tgp2Plan& plan, std::ostream& log) {
  const app::Folders& folders = session.folders;
  // The Model 2 export never reads the Model 1 images: they are only mapped.
  std::vector<PendingCache>* deferred = session.deferCaches ? &session.caches : nullptr;
  TGP_ROM::LoadTgpImages(folders.data, folders.out, session.tgp, log, folders.roms,
                         CacheCheck::SizeAndStamps, deferred, *folders.model1);
  TGP2_ROM::FinishTgp2Images(folders.data, folders.out, plan, log, deferred);
  if (session.untextured) FillNeutralColours(session.tgp2);
}

void LoadImages(Session& session, std::ostream& log) {
  // The repair comes first, so that the checks see the files as a finished commit left them.
  // Everything the start needs is checked before anything is written, so that a start that
  // stops for a missing file leaves the folders as the repair left them.
  RepairOutputFolder(session.folders.out, log);
  TGP2_ROM::Tgp2Plan plan = CheckImages(session, log);
  LoadImages(session, plan, log);
}

void CommitCaches(Session& session, std::ostream& log) {
  CommitAndRecordCaches(session.folders.out, session.caches, log);
}

namespace {

// The objects of ExportModel2, each staged in the session's batch.
void ExportObjects(Session& session, const std::vector<int32_t>& addresses, std::ostream& log,
                   const BatchProgress& progress, ExportSummary& summary,
                   const std::function<void(int32_t)>& record) {
  modOBJ::Exporter& exporter = session.run.exporter;
  TGP2::Decoder& decoder = session.run.decoder;
  if (addresses.empty()) {
    TGP2::DoOneFrame_Model2(decoder, exporter);
    record(TGP2::kStartupObject);
    summary.exported = summary.empty = 0;
    summary.polygons = decoder.Tgp2PolygonCount;
  } else {
    exporter.SheetSet = 0;
    for (size_t k = 0; k < addresses.size(); ++k) {
      const int32_t address = addresses[k];
      // The decoder's limit, counted per object, never costs a later object its export; the
      // viewer's memory is bounded by the scene's limit, counted over the run.
      decoder.Tgp2PolygonCount = 0;
      const bool limitBefore = session.run.buckets.limitReached;
      try {
        TGP2::DecodeTgp2Object(decoder, exporter, address);
        record(address);
        if (session.run.buckets.limitReached && !limitBefore)
          log << "warning: Model 2 object " << Hex(static_cast<uint32_t>(address))
              << ": the viewer reaches its limit of " << session.run.buckets.polygonLimit
              << " polygons: this object and every later one are exported but not drawn\n";
      } catch (const DataError& e) {
        if (e.fault() != Fault::BadData) throw;
        // Files an earlier run wrote under the object's names would pass for its export: an
        // object without polygons removes them, with the batch.
        modOBJ::BeginObject(exporter);
        modOBJ::EndObject(exporter, address);
        summary.refusals.push_back(e.what());
        if (!progress) log << "refused " << e.what() << "\n";
        ++summary.refused;
      }
      summary.polygons += decoder.Tgp2PolygonCount;
      if (progress && !progress(k + 1, summary)) break;
    }
  }
}

}  // namespace

ExportSummary ExportModel2(Session& session, const std::vector<int32_t>& addresses,
                           std::ostream& log, const BatchProgress& progress) {
  modOBJ::Exporter& exporter = session.run.exporter;
  TGP2::Decoder& decoder = session.run.decoder;
  exporter.GameName = session.folders.model2->game;
  // A .glb embeds its textures: with no OBJ to name them, no T_*.png is written.
  session.sheets.pngs.inMemory = exporter.format == modOBJ::ExportFormat::gltf;
  decoder.log = &log;
  exporter.batch = &session.batch;
  ExportSummary summary;
  auto record = [&](int32_t address) {
    const std::vector<std::string> names = modOBJ::ObjectFileNames(exporter, address);
    if (session.batch.Exists(session.folders.out / names.front())) {
      summary.written.push_back(CountObject(session.folders.out / names.front(), exporter.pools));
      summary.faces += summary.written.back().faces;
      for (size_t k = 1; k < names.size(); ++k)
        summary.written.back().others.push_back(fs::path(names[k]).extension().string());
      ++summary.exported;
      summary.files += static_cast<int32_t>(names.size());
    } else {
      log << "notice: object " << Hex(static_cast<uint32_t>(address))
          << " has no polygons; nothing written for it\n";
      ++summary.empty;
    }
  };
  try {
    ExportObjects(session, addresses, log, progress, summary, record);
  } catch (...) {
    // What was staged before the fault is whole: it stands, as it would one object at a time.
    try {
      session.batch.Commit();
    } catch (const DataError&) {
    }
    throw;
  }
  session.batch.Commit();
  TGP2::SayCacheFull(decoder);
  summary.textures = session.run.textures.TextureCount;
  return summary;
}

}  // namespace facetry
