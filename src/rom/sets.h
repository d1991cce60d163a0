#pragma once
// The ROM sets as data, and the one loader that makes their images ready.
//
// A set is a table: its name (the folder, zip or 7z the chips are in), its game name, and its
// images, each with the file that holds or caches it and, for an image assembled from chips,
// its chip rows. Adding a set is adding a table; the loader reads every set the same way.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_error.h"
#include "rom/caches.h"
#include "rom/image.h"
#include "rom/set_source.h"

namespace facetry {

// Where an image's bytes come from.
enum class ImageSource {
  Chips,     // assembled from the set's chip rows, and cached as `file` in the cache folder
  Table,     // `file` in the data folder; the set is incomplete without it
  Optional,  // `file` in the cache folder, read when it is there; the loader never writes it
  // As Chips, but a `file` in the data folder that has no entry in that folder's cache record is
  // a table supplied from outside: it is read as it is, in place of the chips, and never written.
  ChipsOrTable,
};

struct ImageTable {
  const char* image;  // the Image's name: "Tgp2Model"
  ImageSource source;
  const char* file;                // "tgp2_model.bin"
  uint32_t size;                   // bytes
  std::vector<ChipRow> rows = {};  // Chips: the rows, in the order they are read
  bool HasChips() const {
    return source == ImageSource::Chips || source == ImageSource::ChipsOrTable;
  }
};

// What a set that cannot be made whole means to a run.
enum class SetNeed {
  // The run cannot go on without it: the images are checked first (CheckSet), and an incomplete
  // set stops the load before anything is written.
  Required,
  // The run goes on without it: an image of an incomplete set is assembled from the chips that
  // are there, without a cache, and reported not ready; the load never throws for its files.
  Optional,
};

struct SetTable {
  const char* name;   // "daytona": the folder <name>/, <name>.zip or <name>.7z
  const char* game;   // the game name that prefixes the export file names
  const char* board;  // "Model 2", in messages
  SetNeed need;
  // Optional sets: what the run does without the set, for the notice that it is missing.
  const char* without;
  std::vector<ImageTable> images;
  // A clone: the set whose folder or archive is looked in for the chips the clone does not hold
  // (the rows name the clone's chips in place of those it replaces); null for a parent set.
  const SetTable* parent = nullptr;
  // The chips of the clone's rows that are none of its parent's ("" for a parent set): those it
  // replaces.
  std::vector<std::string> own = {};

  // The image of that name; throws std::out_of_range when the set has none.
  const ImageTable& Find(std::string_view image) const;
  // Every chip row of the set, image by image.
  std::vector<ChipRow> AllRows() const;
  // "<folder>, <name>.zip or <name>.7z": the places looked in, for messages.
  std::string Places(const std::string& folder) const;
};

// The Model 1 set `vr` and the Model 2 set `daytona`.
const SetTable& VrSet();
const SetTable& DaytonaSet();
// Every set, in the order they are reported: the two parents, then their clones. A clone's
// caches are named after it ("daytona93_tgp2_data.bin"), so that no set's image is read for
// another's; the table and optional files are the parent's.
const std::vector<const SetTable*>& AllSets();
// The set of that name, or null.
const SetTable* FindSetTable(std::string_view name);
// The set's names, for a message: "vr, daytona, daytonase, ...".
std::string SetNames();

// Finds the set (FindRomSet), and for a clone its parent's set, looked in next.
RomSet FindSet(const std::filesystem::path& dir, const std::filesystem::path& roms,
               const SetTable& table, std::ostream* log,
               std::vector<std::string>* others = nullptr);

// An all-zero image of the table's name and size.
Image MakeImage(const SetTable& table, std::string_view image);

// The images a load fills: matched to the table's images by name. Every image of the table
// must be there.
using ImageList = std::vector<Image*>;
using ConstImageList = std::vector<const Image*>;
// The image of that name in `images`; throws std::invalid_argument when there is none.
const Image& FindImage(const ConstImageList& images, std::string_view name);

// The folders of a load: the set is found in `data`, then in `roms` (empty: not looked in);
// table files are read from `data`; caches, their record and optional files are in `cache`.
struct SetFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
  std::filesystem::path roms = {};
};

enum class ImageState {
  Waiting,    // checked, not assembled yet (between CheckSet and FinishSet)
  FromCache,  // read from its cache
  Assembled,  // assembled from the chips (and cached, when the set is complete)
  Read,       // a table or optional file, read (or a supplied file in place of its chips)
  Absent,     // an optional file that is not there (or cannot be read): the image stays zero
  NotReady,   // empty or partly filled: see `fault` and `message`
};

struct ImageLoad {
  const ImageTable* table = nullptr;
  Image* image = nullptr;
  ImageState state = ImageState::Waiting;
  Fault fault = Fault::MissingInput;       // NotReady: MissingInput, or BadData for a damaged set
  std::string message = {};                // NotReady: why
  std::vector<ChipProblem> problems = {};  // its chips that are missing, short or unreadable
  std::string setAside = {};               // why its cache, which is there, is not used ("")
};

struct SetLoad {
  const SetTable* table = nullptr;
  RomSet set;                           // where the chips are read from
  std::vector<ImageLoad> images;        // in table order
  std::vector<ChipProblem> problems;    // every image's, then the table files'
  std::vector<std::string> setAside;    // why each cache that is there is not used
  bool noSet = false;                   // no set at all, and an image that has no usable cache
  std::optional<DataError> unreadable;  // Optional sets: why the set cannot be read
  bool Complete() const { return !noSet && problems.empty(); }
  const ImageLoad& Of(std::string_view image) const;
};

// Whether a ChipsOrTable image's file in the data folder `data` is a supplied table: a regular
// file with no entry in `record` (when given: the record of `data`), else in the record found in
// `data`. With an entry it is a cache this program wrote, checked as caches are.
bool SuppliedTable(const ImageTable& table, const std::filesystem::path& data,
                   const CacheRecord* record = nullptr);

// Loading in two phases, so that a run can check everything it needs before it writes anything.
// CheckSet finds the set, reads every usable cache (see LoadCache) and the table files, and lists
// what is missing, short or unreadable among the chips of the images without a usable cache and
// the table files; it writes nothing. A damaged archive or a member refused throws
// DataError(BadData). FinishSet then assembles the other images from the set and caches them;
// for an incomplete set it throws DataError(MissingInput) naming every problem (ThrowIncomplete).
// With `deferred`, the caches assembled are left there for the caller to put in place
// (CommitAndRecordCaches), so that their wait for the disk overlaps later work; otherwise they
// are put in place and recorded before FinishSet returns. Nothing in the set is created or changed.
SetLoad CheckSet(const SetTable& table, const ImageList& images, const SetFolders& folders,
                 std::ostream& log, CacheCheck check = CacheCheck::Full);
void FinishSet(SetLoad& load, const SetFolders& folders, std::ostream& log,
               std::vector<PendingCache>* deferred = nullptr);
// "the Model 2 files in DIR are incomplete:" (or, without the set, that the set is missing: no
// folder, zip or 7z) and one line per problem and per cache set aside.
[[noreturn]] void ThrowIncomplete(const std::filesystem::path& dir, const SetLoad& load);

// Both phases. A Required set throws as above. An Optional set never throws for its files:
// without the set its chip images stay empty (one notice on `log`); an incomplete or unreadable
// one gives a warning naming the chips, and each image is assembled from what is there without
// a cache; optional files are read when present. Every image's state is in the result.
SetLoad LoadSet(const SetTable& table, const ImageList& images, const SetFolders& folders,
                std::ostream& log, CacheCheck check = CacheCheck::Full,
                std::vector<PendingCache>* deferred = nullptr);

// Assembles one chip image from the set in `dir` alone, row by row; an absent or short chip
// leaves zeros in its share.
void BuildImage(const SetTable& table, const std::filesystem::path& dir, Image& image);

}  // namespace facetry
