// The catalogue: the export of both boards' objects, the thumbnails, the page, and the swap that
// puts the new catalogue folder in the place of the old one.

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/data_error.h"
#include "base/format.h"
#include "commit/folder_swap.h"
#include "commit/output_folder.h"
#include "jobs/catalog_page.h"
#include "jobs/jobs.h"
#include "jobs/model1.h"
#include "jobs/run.h"
#include "jobs/session.h"
#include "jobs/thumbnail_drawer.h"
#include "jobs/thumbnail_writer.h"
#include "platform/window.h"
#include "render/view.h"
#include "rom/sets.h"
#include "sys/files.h"

namespace facetry::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPage = "index.html";
constexpr const char* kViews = "3d";  // the 3D views' scripts: 3d/<stem>.js
constexpr uint64_t kMaxLabel = 4096;  // a model file is one short line

// An object on the page, and the scene object that draws it (-1: none).
struct Listed {
  CatalogEntry entry;
  std::string stem;  // its files' name without the extension: the thumbnail's too
  int32_t scene = -1;
  std::optional<size_t> drawn{};  // what ThumbnailDrawer::Result() tells of it
};

std::string Stem(const modOBJ::Exporter& exporter, int32_t address) {
  return fs::path(modOBJ::ObjectFileNames(exporter, address).front()).stem().string();
}

Listed Exported(const modOBJ::Exporter& exporter, int32_t address, int32_t polygons,
                int32_t textures, int32_t scene) {
  Listed listed{{modOBJ::AddressText(address), polygons, textures,
                 modOBJ::ObjectFileNames(exporter, address), "", "", false},
                Stem(exporter, address),
                scene};
  listed.entry.stem = listed.stem;
  return listed;
}

Listed Refused(const modOBJ::Exporter& exporter, int32_t address, const std::string& why) {
  Listed listed{{modOBJ::AddressText(address), 0, 0, {}, "", "refused: " + why, true},
                Stem(exporter, address),
                -1};
  listed.entry.stem = listed.stem;
  return listed;
}

// The name the listing gives a Model 1 model, from models/p<NAME>.txt: its first line, without
// control characters; "" when there is none or it cannot be read as a small regular file.
std::string ModelLabel(const fs::path& models, const std::string& name) {
  std::vector<uint8_t> bytes;
  try {
    bytes = files::ReadRegularFile(models / ("p" + name + ".txt"), kMaxLabel);
  } catch (const DataError&) {
    return "";
  }
  std::string label;
  for (const uint8_t b : bytes) {
    if (b == '\r' || b == '\n') break;
    if (b >= 0x20 && b != 0x7F) label += char(b);
  }
  const size_t from = label.find_first_not_of(' ');
  if (from == std::string::npos) return "";
  return label.substr(from, label.find_last_not_of(' ') + 1 - from);
}

// Model 1 table entries that name the same model write the same files: one card for them,
// showing what the last of them left, with the count of entries.
void AddModel1(std::vector<Listed>& list, std::map<std::string, size_t>& places, Listed listed) {
  const auto [it, added] = places.emplace(listed.stem, list.size());
  if (added) {
    list.push_back(std::move(listed));
    return;
  }
  Listed& kept = list[it->second];
  listed.entry.users = kept.entry.users + 1;
  kept = std::move(listed);
}

// The model images of the vr set are there, as chips or as caches: its objects are catalogued.
bool HasModel1Set(const Folders& folders) {
  const SetTable& set = *folders.model1;
  return FindSet(folders.data, folders.roms, set, nullptr).found() ||
         files::FileSize(folders.out / set.Find("V60Data").file) > 0 ||
         files::FileSize(folders.out / set.Find("TgpModel").file) > 0;
}

// What the drawing made of an object: its 3D view, its picture or why it has none.
void TakeDrawn(const ThumbnailDrawer& drawer, Listed& listed, size_t& pictures) {
  if (!listed.drawn) return;
  const ThumbnailDrawer::Drawn& drawn = drawer.Result(*listed.drawn);
  CatalogEntry& entry = listed.entry;
  entry.view = drawn.view;
  entry.picture = drawn.picture;
  if (!drawn.note.empty()) entry.note = drawn.note;
  if (!drawn.picture.empty()) ++pictures;
}

// Removes the folder being built unless it was swapped in.
struct BuildingGuard {
  fs::path folder;
  bool done = false;
  ~BuildingGuard() {
    std::error_code ignored;
    if (!done) fs::remove_all(folder, ignored);
  }
};

}  // namespace

bool IsCatalogName(std::string_view name) {
  if (files::IsTemporaryName(name)) name = name.substr(0, name.rfind(".facetry-tmp-"));
  if (name == kPage || name == std::string(kViews) + "/") return true;
  if (name.starts_with(std::string(kViews) + "/")) {
    name.remove_prefix(std::string_view(kViews).size() + 1);
    if (!name.ends_with(".js")) return false;
    const std::string obj = std::string(name.substr(0, name.size() - 3)) + ".obj";
    return obj.starts_with("obj_") && modOBJ::IsExportName(obj);
  }
  if (!name.ends_with(".png")) return false;
  const std::string obj = std::string(name.substr(0, name.size() - 4)) + ".obj";
  return obj.starts_with("obj_") && modOBJ::IsExportName(obj);
}

void RepairCatalog(const fs::path& out, std::ostream& log) {
  files::RepairSwappedFolder({out / kCatalogFolder, kPage, IsCatalogName}, log);
}

namespace {

// One catalogue run: what the checks found, then the objects listed as they are exported.
struct Catalog {
  const CatalogOptions& options;
  Session& s;
  fs::path target;  // the catalogue folder
  std::optional<Model1Inputs> model1{};
  std::string noModel1 = "There is no vr set (no folder, vr.zip or vr.7z) and no Model 1 cache.";
  TGP2_ROM::Tgp2Plan plan{};
  std::vector<Listed> model2Listed{}, model1Listed{};
  std::map<std::string, size_t> model1Places{};
  // Each object is handed to the drawing as soon as it is exported, and its triangles dropped
  // then: the scene holds one object at a time, however many the set has.
  ThumbnailWriter* writer = nullptr;
  ThumbnailDrawer* drawer = nullptr;
  bool lit = false;  // the drawing's light from the camera
  size_t pictures = 0;

  // Every input and the catalogue's place are checked before anything is written.
  void Check() {
    if (const std::string foreign = files::ForeignContent(target, IsCatalogName); !foreign.empty())
      throw DataError(Fault::WriteFailed, "the catalogue cannot replace " + target.string() + ": " +
                                              foreign +
                                              "; move it away or choose another folder (--out)");
    const Folders& folders = s.folders;
    if (HasModel1Set(folders)) {
      try {
        model1 = CheckModel1Inputs(folders, {}, s.tgp, options.untextured);
        if (model1->neutral && !options.untextured) SayUntextured(s, std::cerr);
      } catch (const DataError& e) {
        if (e.fault() != Fault::MissingInput) throw;
        std::cerr << "notice: the Model 1 objects are left out: " << e.what() << "\n";
        noModel1 = e.what();
      }
    }
    plan = CheckImages(s, std::cerr);
  }

  // The objects with their thumbnails, into the folder being built, then the page last: a folder
  // holding it is complete (the repair relies on that). The new folder then takes the place of
  // the old one.
  int Write(ExportProgress& progress) {
    BuildingGuard building{files::BuildingFolderFor(target)};
    {
      std::error_code error;
      fs::create_directory(building.folder, error);
      if (!error) fs::create_directory(building.folder / kViews, error);
      if (error)
        throw DataError(Fault::WriteFailed,
                        "cannot create " + building.folder.string() + ": " + error.message());
    }
    ThumbnailWriter thumbnails(building.folder);
    writer = &thumbnails;
    ThumbnailDrawer drawing(thumbnails, kViews, options.size);
    drawer = &drawing;
    if (std::string why; !drawing.Open(why)) NotDrawing(why);
    // Models in neutral colours are lit, so that their shapes show; the others keep their look.
    lit = s.untextured;
    int code = ExportModel2Objects(progress);
    if (model1) {
      lit = model1->neutral;
      const int model1Code = ExportModel1Objects(progress);
      if (model1Code != 0) code = model1Code;
    }
    drawing.Finish();
    SayStopped();
    for (Listed& listed : model2Listed) TakeDrawn(drawing, listed, pictures);
    for (Listed& listed : model1Listed) TakeDrawn(drawing, listed, pictures);
    WritePage();
    files::SwapFolderIn(building.folder, target, IsCatalogName, std::cerr);
    building.done = true;
    for (const std::string& name : thumbnails.names()) files::ReportWritten(target / name);
    const size_t listed = model2Listed.size() + model1Listed.size();
    std::cout << (target / kPage).string() << ": " << Counted(int64_t(listed), "object", "objects")
              << ", " << Counted(int64_t(pictures), "picture", "pictures") << "\n";
    return code;
  }

  static void NotDrawing(const std::string& why) {
    std::cerr << "warning: the thumbnails cannot be drawn (" << why
              << "); the page lists the objects without pictures\n";
  }

  // Drawing stops for good when the device fails: said once, when it is known.
  void SayStopped() {
    if (const std::optional<std::string> why = drawer->Stopped()) NotDrawing(*why);
  }

  // The scene object the last object added, if it added one.
  int32_t SceneOf(size_t before) const {
    const size_t after = s.run.buckets.objects.size();
    return after > before ? static_cast<int32_t>(after - 1) : -1;
  }

  // Model 2: every object the scan finds, as --all exports them.
  int ExportModel2Objects(ExportProgress& progress) {
    const std::vector<int32_t> addresses = ScanAddresses(s);
    if (addresses.empty()) {
      CommitCaches(s, std::cerr);
      return 0;
    }
    modOBJ::Exporter& exporter = s.run.exporter;
    progress.Start(addresses.size());
    int32_t exported = 0, refused = 0;
    size_t scene = s.run.buckets.objects.size();
    ExportSummary summary;
    try {
      summary = ExportModel2(s, addresses, std::cerr, [&](size_t done, const ExportSummary& sofar) {
        const int32_t address = addresses[done - 1];
        if (sofar.refused > refused) {
          progress.Say("refused " + sofar.refusals.back());
          model2Listed.push_back(Refused(exporter, address, sofar.refusals.back()));
        } else if (sofar.exported > exported) {
          const ObjectSummary& object = sofar.written.back();
          model2Listed.push_back(
              Exported(exporter, address, object.faces, object.textures, SceneOf(scene)));
          Thumbnail(model2Listed.back());
        }
        Render::DropSceneObjects(s.run.buckets);
        refused = sofar.refused;
        exported = sofar.exported;
        scene = s.run.buckets.objects.size();
        return progress.Object(done, sofar.files);
      });
    } catch (const DataError&) {
      CommitCaches(s, std::cerr);
      throw;
    }
    progress.End();
    for (const ObjectSummary& object : summary.written) std::cout << SummaryLine(object) << "\n";
    std::cout.flush();
    std::cerr << addresses.size()
              << (addresses.size() == 1 ? " Model 2 object: " : " Model 2 objects: ")
              << summary.exported << " exported, " << summary.empty << " empty, " << summary.refused
              << " refused\n";
    CommitCaches(s, std::cerr);
    return summary.refused > 0 ? static_cast<int>(Fault::BadData) : 0;
  }

  // Model 1: the walk of the whole table, as model1 does it.
  int ExportModel1Objects(ExportProgress& progress) {
    modOBJ::Exporter& exporter = s.run.exporter;
    TGP_ROM::Images images;
    size_t scene = s.run.buckets.objects.size();
    Model1Hooks hooks;
    hooks.draw = true;
    hooks.afterObject = [&](const TGP::ObjectReport& report) {
      using Outcome = TGP::ObjectReport::Outcome;
      if (report.outcome == Outcome::Exported) {
        Listed listed = Exported(exporter, report.modelIndex, report.polygons, 0, SceneOf(scene));
        Thumbnail(listed);
        AddModel1(model1Listed, model1Places, std::move(listed));
      } else if (report.outcome == Outcome::Refused) {
        AddModel1(model1Listed, model1Places, Refused(exporter, report.modelIndex, report.message));
      }
      Render::DropSceneObjects(s.run.buckets);
      scene = s.run.buckets.objects.size();
    };
    const int code = RunModel1Job(*model1, images, s.run.sink, exporter, progress, hooks);
    std::cout.flush();
    std::sort(model1Listed.begin(), model1Listed.end(),
              [](const Listed& a, const Listed& b) { return a.entry.name < b.entry.name; });
    const fs::path models = s.folders.out / "models";
    for (Listed& listed : model1Listed) listed.entry.label = ModelLabel(models, listed.entry.name);
    return code;
  }

  // The object just exported goes to the drawing, for its 3D view and its thumbnail.
  void Thumbnail(Listed& listed) {
    if (listed.scene < 0) {
      listed.entry.note =
          "no picture: nothing of it is drawn (no visible polygon, or past the viewer's polygon "
          "limit)";
      return;
    }
    const Render::SceneObject& object = s.run.buckets.objects[size_t(listed.scene)];
    listed.drawn = drawer->Add(listed.stem, s.run.buckets, s.run.textures, object, lit);
    SayStopped();
  }

  // The page, last of the folder's files; then every file is made durable and put in place.
  void WritePage() {
    std::vector<CatalogSection> sections(2);
    sections[0] = {"model2", "Model 2 (daytona)", "The scan found no object in Tgp2Data.", {}};
    sections[1] = {"model1", "Model 1 (vr)", noModel1, {}};
    if (model1 && model1Listed.empty())
      sections[1].missing = "No object of the table has polygons.";
    for (Listed& listed : model2Listed) sections[0].entries.push_back(listed.entry);
    for (Listed& listed : model1Listed) sections[1].entries.push_back(listed.entry);
    const std::string page = CatalogPage("Facetry catalogue: " + s.folders.data.filename().string(),
                                         sections, options.size);
    writer->Add(kPage, page);
    writer->Finish();
  }
};

}  // namespace

int RunCatalog(const CatalogOptions& options) {
  DrawOnTheDrawingThreads();
  const std::optional<Folders> folders =
      ResolveFolders(options.folders, std::cerr,
                     options.format != modOBJ::ExportFormat::gltf
                         ? "--format gltf, whose .glb files hold their textures"
                         : nullptr);
  if (!folders) return 1;
  auto session = std::make_unique<Session>(*folders, &std::cerr);
  Session& s = *session;
  s.deferCaches = true;
  s.run.exporter.format = options.format;
  // The catalogue's folder is to be moved and served: its MTL files name textures beside them.
  s.run.exporter.portable = true;
  s.untextured = options.untextured;
  Catalog catalog{options, s, folders->out / kCatalogFolder};
  Steps steps;
  steps.check = [&] { catalog.Check(); };
  steps.load = [&] { LoadImages(s, catalog.plan, std::cerr); };
  steps.write = [&](ExportProgress& progress) { return catalog.Write(progress); };
  return RunCommand(*folders, steps);
}

}  // namespace facetry::app
