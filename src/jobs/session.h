#pragma once
// The start-up job without a window: load the images, decode the Model 2 object(s), write the
// OBJ/MTL and PNG files. The viewer draws from the buckets this leaves behind (when they keep
// triangles: Buckets::keep).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "commit/output_folder.h"
#include "decode/tgp2.h"
#include "jobs/jobs.h"
#include "rom/images.h"
#include "texture/extraction.h"

namespace facetry {

// Everything one run owns; it lives as long as the run (the viewer keeps drawing its buckets).
struct Session {
  // Reads its inputs from `folders.data` and writes caches, textures and models into
  // `folders.out` (empty: the data folder too). `log` takes the notices of the texture step.
  explicit Session(app::Folders folders, std::ostream* log = nullptr);
  explicit Session(const std::filesystem::path& dataDir, const std::filesystem::path& outDir = {},
                   std::ostream* log = nullptr);
  Session(const Session&) = delete;  // the decoder's texture callback points into this object
  Session& operator=(const Session&) = delete;

  app::Folders folders;
  TGP_ROM::Images tgp;
  TGP2_ROM::Images tgp2;
  TextureCache::SheetSet8 sheets;
  facetry::DecodingRun run;  // texture cache, buckets, exporter, sink, Model 2 decoder
  // Caches assembled by LoadImages, complete and on their way to the disk, waiting for
  // CommitCaches (only when `deferCaches`).
  bool deferCaches = false;
  std::vector<PendingCache> caches;
  // The objects' files and textures, made durable many objects at a time.
  files::CommitBatch batch{app::IsOutputName};
  // The models are written untextured, in neutral colours: asked for (--untextured), or none of
  // the inputs a running game writes (the palette, the colour table, the sheets) is there.
  bool untextured = false;
  bool untexturedSaid = false;  // the notice that says so, given once a run
};

// What a run without the running game's inputs says, after "notice: ".
constexpr const char* kUntexturedNotice =
    "no palette, colour table or texture sheets: the models are written untextured, in neutral "
    "colours; see README, Where the inputs come from";
// None of the Model 2 inputs a running game writes (the palette, the colour table, the eight
// sheets) is in the data folder `dir`, not even as a broken link or a folder in the way.
bool NoModel2GameInputs(const std::filesystem::path& dir);
// Says once a run, on `log`, that the models are written untextured for want of the running
// game's inputs.
void SayUntextured(Session& session, std::ostream& log);

// One object as it was written: what a user checks against the file in a viewer.
struct ObjectSummary {
  // The OBJ file (the .glb with --format gltf), in the output folder: a string, as a path keeps
  // each of its parts apart and a batch holds one summary an object.
  std::string obj;
  int32_t faces = 0;     // faces in the OBJ (hidden polygons are decoded but not exported)
  int32_t vertices = 0;  // distinct positions
  int32_t textures = 0;  // distinct textures its materials name
  std::vector<std::string> others;  // its other files, by extension: ".mtl", ".glb"
};

struct ExportSummary {
  std::vector<ObjectSummary> written;  // per object written, in order, counted
  int64_t polygons = 0;                // polygons decoded, hidden ones included
  int64_t faces = 0;                   // faces written: the sum of `written`'s
  int32_t textures = 0;                // textures in the cache
  // Outcomes of a batch (--address, --all); the start-up object alone is not counted here.
  int32_t exported = 0, empty = 0, refused = 0;
  int32_t files = 0;  // object files written
  // "Model 2 object 0x02400800, polygon 3: ..." per refused object; said on the log as they
  // come unless a progress callback shows them.
  std::vector<std::string> refusals;
};

// Called after each object of a batch with the count done and the summary so far; returns
// false to end the batch there (a window that was closed).
using BatchProgress = std::function<bool(size_t done, const ExportSummary& sofar)>;

// "<obj path> + .mtl + .glb: 65 faces, 97 vertices, 6 textures", naming each file the format
// wrote for the object.
std::string SummaryLine(const ObjectSummary& object);

// Repairs what an interrupted run left in every folder a run writes into: the output folder, its
// model folder (when that is a real folder; a link there is not followed) and its catalogue
// folder. Call it holding the output folder's FolderLock, before any input found there is checked.
void RepairOutputFolder(const std::filesystem::path& out, std::ostream& log);

// Checks every file the start needs (the Model 2 chips or their caches, the tables, the sheets)
// and throws DataError(MissingInput) naming each problem; writes nothing. When none of the
// running game's inputs (the palette, the colour table, the sheets) is there, the run goes on
// untextured and says so; when only some are, each missing one is a problem. Call it holding the
// output folder's FolderLock, after its repair.
TGP2_ROM::Tgp2Plan CheckImages(Session& session, std::ostream& log);
// Loads the Model 1 images (optional for the start-up) and finishes the Model 2 images `plan`
// describes. The caches are read from and written to the output folder.
void LoadImages(Session& session, TGP2_ROM::Tgp2Plan& plan, std::ostream& log);
// The three: the repair of the output folder, the check and the load.
void LoadImages(Session& session, std::ostream& log);
// Puts the caches LoadImages assembled in place and records them. A start that defers them
// until after the export has their wait for the disk overlap the texture encoding.
void CommitCaches(Session& session, std::ostream& log);
// GameName "daytona"; decodes the start-up object when `addresses` is empty (a data fault then
// throws, as for any single start), otherwise each address in order as a batch: each object is
// exported, empty or refused (said on `log` with its place; none of its files is left, earlier
// ones included) and the batch goes on. The decoder's polygon limit counts per object; the
// scene's (what the buckets keep for a window) counts the whole run, and the first object past it
// is said on `log`.
ExportSummary ExportModel2(Session& session, const std::vector<int32_t>& addresses,
                           std::ostream& log, const BatchProgress& progress = nullptr);

}  // namespace facetry
