#pragma once
// The three folders of a run, as one value: where the inputs are read, where everything is
// written, and a second place to find the ROM sets in.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "decode/tgp2.h"
#include "export/object_files.h"
#include "platform/window.h"
#include "rom/sets.h"

namespace facetry::app {

struct Folders {
  std::filesystem::path data = ".";  // ROM folders, tables, sheets
  std::filesystem::path out;         // caches, textures and models; empty: the data folder
  std::filesystem::path roms;        // empty: none
  // The sets read from them (--set): daytona or a clone, vr or a clone.
  const SetTable* model2 = &DaytonaSet();
  const SetTable* model1 = &VrSet();
};

// Puts the sets named by --set in `folders`, each in place of its board's default; returns why
// it cannot ("" when it can): a name that is no known set, or two sets of one board.
std::string ChooseSets(const std::vector<std::string>& names, Folders& folders);

// The names a run writes in its folders (the ROM side's and the export's), for their commits
// and repairs.
bool IsOutputName(std::string_view name);

// The folders given on the command line as a run uses them: data and out absolute and normal,
// out the data folder when it was not given, roms as given. Throws DataError(MissingInput)
// unless data (and roms, when given) is a folder; returns nothing, having said why on `log`,
// when out cannot be an output folder (the run then ends with exit code 1). `exactMtl`, for a
// run that writes MTL files naming their textures by absolute path: what to use instead (such
// as "--portable") when the folder's name holds what an MTL line cannot carry.
std::optional<Folders> ResolveFolders(const Folders& given, std::ostream& log,
                                      const char* exactMtl = nullptr);

}  // namespace facetry::app

// The three jobs of the command line. Each returns the process exit code; bad or missing input
// is thrown as DataError and reported by main.

namespace facetry::app {

struct StartupOptions {
  Folders folders;
  bool noWindow = false;
  std::vector<int32_t> addresses;  // empty: the start-up object
  bool all = false;                // every object the scan finds, in address order
  modOBJ::ExportFormat format = modOBJ::ExportFormat::obj;
  bool portable = false;  // MTL files for other programs (Exporter::portable)
  ViewerOptions viewer;   // its screenshot, frames, size and camera
  // Untextured, in neutral colours, even where the running game's inputs are there.
  bool untextured = false;
};

struct Model1Options {
  Folders folders;  // out: caches, model files and objects
  std::string palette;
  bool noWindow = false;
  modOBJ::ExportFormat format = modOBJ::ExportFormat::obj;
  bool portable = false;  // MTL files for other programs (Exporter::portable)
  ViewerOptions viewer;   // its screenshot, frames, size and camera
  // Neutral colours, even where vr.txt and the palette picture are there.
  bool untextured = false;
};

int RunStartup(const StartupOptions& options);
int RunModel1(const Model1Options& options);
// Refuses (exit 1) a folder that already holds any file of the set, unless `force`.
int RunDemo(const std::filesystem::path& dir, bool force);

}  // namespace facetry::app

// `facetry catalog`: every Model 2 object the scan finds and every Model 1 object with polygons,
// exported as `--all` and `model1` export them, then a page showing each of them:
// catalog/index.html and a thumbnail catalog/<object files' name>.png per object, drawn by the
// viewer's device offscreen. The catalogue folder is replaced as one unit.

namespace facetry::app {

struct CatalogOptions {
  Folders folders;
  modOBJ::ExportFormat format = modOBJ::ExportFormat::both;
  int32_t size = 256;  // the thumbnails' side in pixels
  // Untextured, in neutral colours, even where the running game's inputs are there.
  bool untextured = false;
};

inline constexpr int32_t kMinThumbnail = 16;
inline constexpr int32_t kMaxThumbnail = 4096;
inline constexpr const char* kCatalogFolder = "catalog";

// The names a catalogue folder holds: index.html and thumbnails named as object files are.
bool IsCatalogName(std::string_view name);
// Finishes or discards what an interrupted catalogue run left in `out` (see folder_swap.h).
void RepairCatalog(const std::filesystem::path& out, std::ostream& log);

// Returns the exit code: 0, or 3 when an object was refused; missing or bad input is thrown as
// DataError.
int RunCatalog(const CatalogOptions& options);

}  // namespace facetry::app

// `facetry scan`: the Model 2 object records of Tgp2Data, found by testing every position, as
// lines for people or as one JSON document for scripts.

namespace facetry {
struct Session;
}

namespace facetry::app {

struct ScanOptions {
  Folders folders;  // out: the data folder, where the caches are
  bool json = false;
  bool untextured = false;  // no sheets looked at, whether they are there or not
};

// The sides of the eight sheets in `dir`, from their headers. Throws DataError.
TGP2::SheetSizes ReadSheetSizes(const std::filesystem::path& dir);
// The scan over a session whose images are loaded; its warnings go to standard error.
std::vector<TGP2::ScanFind> ScanSession(const Session& session);
// The addresses of the scan's finds, in address order, for --all and the catalogue; their count
// said on standard error.
std::vector<int32_t> ScanAddresses(const Session& session);

// "0283FBB4: 65 polygons (49 quads, 16 triangles), 5 textures, box (-6, 0, -6) to (6, 2.5, 6)".
std::string FindLine(const TGP2::ScanFind& find);
void PrintFinds(const std::vector<TGP2::ScanFind>& finds, std::ostream& out);
void PrintFindsJson(const std::vector<TGP2::ScanFind>& finds, std::ostream& out);

// The command: loads the images as the start-up does (caches included), prints the finds on
// `out` and returns 0; missing or bad input is thrown as DataError.
int RunScan(const ScanOptions& options, std::ostream& out);

}  // namespace facetry::app

// `facetry verify`: where each ROM set is, whether each chip is a good dump, and whether the
// table files and the sheets are there with the right size; as lines for people or as one JSON
// document for scripts.

namespace facetry::app {

struct VerifyOptions {
  Folders folders;  // out: not used, verify writes nothing
  bool json = false;
  std::vector<std::string> sets;  // the sets to check; empty: vr, daytona and the clones found
};

// NotThere: a file a running game writes, absent as all of them are, which is no fault: the
// models are then written untextured.
enum class FileStatus { Good, Missing, Bad, NotThere };

struct FileVerdict {
  std::string file;  // name in the data folder
  FileStatus status = FileStatus::Missing;
  int64_t expectedLength = -1;  // tables
  int64_t foundLength = -1;
  int32_t width = 0, height = 0;  // sheets
  std::string problem{};          // Bad: why
  std::string standsFor{};        // a supplied file read in place of the chips of this image
};

struct SetVerdict {
  std::string name;  // "vr"
  SetForm form = SetForm::None;
  std::string source{};                // the folder or archive read; the expected folder when none
  std::vector<std::string> notRead{};  // other places that hold the set, after the one read
  std::vector<ChipVerdict> chips{};
  std::string parent{};  // a clone's parent set
  bool found = false;    // the set, or for a clone its parent's, is there
  int good() const;
  // Chips were checked and none is a known good dump: a synthetic set or another revision.
  bool NoKnownDump() const;
};

struct VerifyReport {
  std::vector<SetVerdict> sets;
  std::vector<FileVerdict> tables;
  std::vector<FileVerdict> sheets;
  // 0: all good; 2: something is missing; 3: something is bad (wins over missing).
  int exitCode() const;
};

// `sets` names the sets to check; empty: vr and daytona, and every clone whose own folder or
// archive is there.
VerifyReport Verify(const std::filesystem::path& dir, const std::filesystem::path& roms,
                    const std::vector<std::string>& sets = {});
void PrintReport(const VerifyReport& report, std::ostream& out);
void PrintJson(const VerifyReport& report, std::ostream& out);

// The command: prints the report on `out` and returns its exit code.
int RunVerify(const VerifyOptions& options, std::ostream& out);

}  // namespace facetry::app
