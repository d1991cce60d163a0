// The Model 1 job: the listing import, the palette, the model files, then the walk over the
// whole object table with one export object per entry.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/commands.h"
#include "decode/tgp_walker.h"
#include "export/obj_writer.h"
#include "render/sink.h"
#include "rom/chips.h"
#include "base/data_error.h"
#include "rom/listing.h"
#include "rom/palette.h"
#include "rom/tgp_rom.h"
#include "texture/texture_cache.h"

namespace facetry::app {

namespace fs = std::filesystem;

namespace {

// What one Model 1 run owns; the buckets stay for a viewer to draw.
struct Model1Session {
  explicit Model1Session(const fs::path& dataDir)
      : dir(dataDir), exporter{dataDir, "vr", 0, {}, false}, sink{buckets, textures, nullptr} {}
  Model1Session(const Model1Session&) = delete;
  Model1Session& operator=(const Model1Session&) = delete;

  fs::path dir;
  TGP_ROM::Images tgp;
  TextureCache::Cache textures;  // stays empty: every Model 1 polygon is untextured
  Render::Buckets buckets;
  modOBJ::Exporter exporter;
  Render::PolygonSink sink;
};

// The walker needs the program and model images: from a usable cache or a complete chip set.
void RequireModel1Images(const fs::path& dir, const TGP_ROM::Images& images) {
  struct Needed {
    const Image& image;
    const char* cache;
    const std::vector<ChipRow>& rows;
  };
  const Needed needed[] = {{images.V60Data, "v60_data.bin", TGP_ROM::V60DataRows()},
                           {images.TgpModel, "tgp_model.bin", TGP_ROM::TgpModelRows()}};
  const fs::path folder = dir / "vr";
  std::string missing;
  for (const Needed& n : needed) {
    const std::vector<ChipProblem> problems = CheckChips(folder, n.rows);
    if (problems.empty() ||
        CheckCache(dir / n.cache, n.image, folder, n.rows) == CacheState::Usable)
      continue;
    missing += "\n  " + n.image.name + " needs " + (dir / n.cache).string() + " or these chips:";
    for (const ChipProblem& problem : problems) missing += "\n    " + problem.Describe();
  }
  if (!missing.empty())
    throw DataError(Fault::MissingInput, "the Model 1 images cannot be made:" + missing);
}

// On a terminal one line that is rewritten; elsewhere only refusals, then the summary.
class Progress {
 public:
  Progress() : terminal_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

  void Object(const TGP::ObjectReport& report, const TGP::WalkSummary& sofar) {
    if (report.outcome == TGP::ObjectReport::Outcome::Refused) {
      Clear();
      std::cerr << "refused " << report.message << "\n";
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
                  2 * sofar.exported);
    std::cerr << line << (last ? "\n" : "") << std::flush;
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Clear() {
    if (terminal_) std::cerr << "\r\x1b[K";
  }
  bool terminal_;
  Clock::time_point start_;
  Clock::time_point shown_{};
};

void ReportImport(const std::string& what, const TGP_ROM::ImportReport& report,
                  const std::string& kind) {
  std::cerr << what;
  if (const std::string skipped = report.DescribeSkipped(kind); !skipped.empty())
    std::cerr << "; " << skipped;
  std::cerr << "\n";
}

}  // namespace

int RunModel1(const Model1Options& options) {
  {
    std::error_code error;
    if (!fs::is_directory(options.dir, error))
      throw DataError(Fault::MissingInput,
                      "data folder " + options.dir.string() + " does not exist");
  }
  const fs::path dir = fs::absolute(options.dir).lexically_normal();
  auto session = std::make_unique<Model1Session>(dir);

  // Every input is checked before the first file is written.
  TGP_ROM::RequireListing(dir);
  const fs::path picturePath = TGP_ROM::FindPalettePicture(dir, options.palette);
  const TGP_ROM::Picture1 picture = TGP_ROM::LoadPicture1(picturePath);
  RequireModel1Images(dir, session->tgp);

  TGP_ROM::LoadTgpImages(dir, session->tgp, std::cerr);
  const TGP_ROM::ImportReport colours = TGP_ROM::ReadColorsFromVRtxt(dir, session->tgp);
  ReportImport("vr.txt: " + std::to_string(colours.used) + " colour entries set", colours,
               "colour");
  TGP_ROM::ReadPaletteFromPicture1(picture, dir, session->tgp);
  std::cerr << "palette sampled from " << picturePath.string() << "\n";
  const TGP_ROM::ImportReport models = TGP_ROM::ReadModelsFromVRtxt(dir);
  ReportImport("models: " + std::to_string(models.used) + " files written, " +
                   std::to_string(models.kept) + " already there",
               models, "model");

  if (!options.noWindow)
    std::cerr << "facetry: the 3D viewer is not part of this version; the export runs without it\n";
  TGP::Walker walker{session->tgp, session->sink, session->exporter};
  Progress progress;
  TGP::WalkSummary sofar;
  const TGP::WalkSummary summary =
      TGP::CheckModelsForQuads(walker, [&](const TGP::ObjectReport& report) {
        sofar.exported += report.outcome == TGP::ObjectReport::Outcome::Exported;
        progress.Object(report, sofar);
      });
  std::cerr << TGP::kObjectTableEntries << " objects: " << summary.exported << " exported, "
            << summary.empty << " empty, " << summary.refused << " refused; " << summary.polygons
            << " polygons\n";
  if (summary.refused > 0) {
    std::cerr << "facetry: " << summary.refused << " object" << (summary.refused == 1 ? "" : "s")
              << " refused for reads outside the images\n";
    return static_cast<int>(Fault::BadData);
  }
  return 0;
}

}  // namespace facetry::app
