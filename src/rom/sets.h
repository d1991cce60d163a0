#pragma once
// Where the chips of a ROM set come from: a folder of chip files, or a zip or 7z archive that is
// read in memory (nothing of it is unpacked to disk, and member names are only compared, never
// used as paths). A chip is found by one of its names, and where none is there, by its CRC32
// among the set's files or members of the size the chip must have.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_error.h"
#include "rom/cache_record.h"
#include "rom/image.h"
#include "sys/files.h"

namespace facetry {

struct ChipName;

enum class SetForm {
  None,      // no set was found
  Folder,    // <set>/
  Zip,       // <set>.zip
  SevenZip,  // <set>.7z
};

// Where a chip of a set is: the file or member that holds it.
struct ChipPlace {
  std::string member;  // file name in the folder or member name in the archive; "": not found
  int64_t size = -1;   // bytes; -1 when the archive does not say
  bool byCrc = false;  // found by its CRC32, under a name that is none of the chip's names
  int level = 0;       // 0: in the set itself; 1: in its parent's folder or archive, and so on
  bool found() const { return !member.empty(); }
};

class RomSet {
 public:
  RomSet() = default;
  // A folder of chip files. Not explicit: a folder path is the plain form of a set, and every
  // interface that took a chip folder takes a set without change at its callers.
  RomSet(const std::filesystem::path& folder);  // NOLINT(google-explicit-constructor)
  // `path` is the folder or archive; for SetForm::None, the folder where the set was expected.
  // Notices (a chip found by its CRC32) go to `log` when it is given.
  RomSet(SetForm form, std::filesystem::path path, std::ostream* log = nullptr);

  SetForm form() const { return form_; }
  // The set itself or, for a clone, its parent's set (which may hold the clone's chips too).
  bool found() const { return form_ != SetForm::None || (parent_ && parent_->found()); }
  const std::filesystem::path& path() const { return path_; }
  bool IsArchive() const { return form_ == SetForm::Zip || form_ == SetForm::SevenZip; }
  // The set itself or one of its parents' is an archive.
  bool AnyArchive() const { return IsArchive() || (parent_ && parent_->AnyArchive()); }
  // "DIR/vr/" or "DIR/vr.zip", for messages; for a clone, its own place then its parent's, of
  // those that are there ("DIR/daytona93.zip, then DIR/daytona.zip").
  std::string Describe() const;

  // A clone's chips that are not in its own folder or archive are looked for in its parent's
  // (a split or merged layout), by name first, then by CRC32.
  void SetParent(RomSet parent);
  // The set at `level` of the chain: 0 is this one, 1 its parent, ...; Levels() counts them.
  const RomSet& Level(int level) const;
  int Levels() const { return parent_ ? 1 + parent_->Levels() : 1; }
  // The set that holds a chip found at `place`.
  const RomSet& Holder(const ChipPlace& place) const { return Level(place.level); }
  // The places looked in after this one, that are there: "DIR/daytona.zip" ("" when none).
  std::string ParentPlaces() const;
  // How a file or member is named in messages: "DIR/vr/x" or "DIR/vr.zip: x". Also the path
  // given in a ChipProblem.
  std::filesystem::path Where(const std::string& member) const;

  // The place of a chip that must have `size` bytes: the first of its names that is there, else
  // the first file or member of exactly `size` bytes whose CRC32 is the chip's known one (the
  // first time a chip is found that way, a notice on the log names both). Remembered per chip.
  // An archive that cannot be read throws DataError(BadData) naming it.
  const ChipPlace& Locate(const ChipName& chip, uint32_t size) const;
  // The file on disk that holds a chip: the chip file, or the archive; empty when the chip is
  // not in the set. An archive's size and time stand for each of its chips.
  std::filesystem::path FileOf(const ChipName& chip, uint32_t size) const;

  // Reads members, each whole, in one pass over the set, and hands each to `each` as it is read
  // (the bytes may be moved from). `limits` gives the most bytes each member may hold. A folder
  // file longer than its limit gives its first `limit` bytes; an archive member larger than its
  // limit is refused without inflating more than limit + 1 bytes, and so is an encrypted one:
  // DataError(BadData) naming the archive and the member, as for a damaged archive or a member
  // whose data does not match its stored CRC. Names that are not there are skipped.
  // A 7z member that is not wanted but lies before a wanted one in the archive has to be
  // inflated to reach it; one that would inflate to more than `passedOver` bytes is refused
  // likewise (no chip set holds a member of that size).
  using MemberBytes = std::function<void(const std::string& member, std::vector<uint8_t>& bytes)>;
  static constexpr uint64_t kMostPassedOver = uint64_t{64} << 20;
  void ReadMembers(const std::map<std::string, size_t>& limits, const MemberBytes& each,
                   uint64_t passedOver = kMostPassedOver) const;

 private:
  struct Member {
    std::string name;
    int64_t size = -1;  // -1: not given
    bool encrypted = false;
  };
  const std::vector<Member>& Members() const;
  const Member* FindMember(const std::string& name) const;
  std::optional<ChipPlace> FindByCrc(uint32_t crc, uint32_t size) const;
  // By one of its names, here or in a parent.
  std::optional<ChipPlace> FindByName(const ChipName& chip) const;
  // By its CRC32, here or in a parent; the first find here is said on the log.
  std::optional<ChipPlace> FindByCrcInChain(const ChipName& chip, uint32_t size) const;

  SetForm form_ = SetForm::None;
  std::shared_ptr<const RomSet> parent_;
  std::filesystem::path path_;
  std::ostream* log_ = nullptr;
  // Read on first use, so that a start from caches does not open the archive.
  mutable std::optional<std::vector<Member>> members_;
  mutable std::map<std::string, ChipPlace> places_;  // by the chip's first name
  mutable std::map<std::string, uint32_t> crcs_;     // CRC32 of members read for the search
};

// Finds the set `name` ("vr", "daytona"): the folder <name>/, then <name>.zip, then <name>.7z,
// first in `dir`, then in `roms` (empty: not looked in). The first that exists is the set; when
// there are others, a notice on `log` says which one is read, and `others` (when given) gets
// them. With none, the result has SetForm::None and the path `dir`/<name>.
RomSet FindRomSet(const std::filesystem::path& dir, const std::filesystem::path& roms,
                  const std::string& name, std::ostream* log,
                  std::vector<std::string>* others = nullptr);

// zlib's CRC32 of `bytes`.
uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace facetry

// Chip files and the three ways the boards interleave them into a memory image.

namespace facetry {

enum class Interleave {
  PairBytes,  // ReadChipPairBytes: A[i], B[i]
  PairWords,  // ReadChipPairWords: A[2i], A[2i+1], B[2i], B[2i+1]
  QuadBytes,  // ReadChipQuadBytes: A[i], B[i], C[i], D[i]
};

// One chip position: the file name to look for first, then accepted other names, the CRC32 of
// the known good dump, by which a chip under a name of its own is found, and that dump's size.
struct ChipName {
  std::vector<std::string> names;
  std::optional<uint32_t> crc32 = std::nullopt;
  uint32_t size = 0;  // bytes of the good dump; 0: as many as its row reads
  const std::string& primary() const { return names.front(); }
};

// One row of a ROM set table: which chips fill which part of which image.
struct ChipRow {
  Interleave rule;
  std::vector<ChipName> chips;  // A, B (, C, D)
  uint32_t offset;              // image offset of the first byte filled
  uint32_t n;                   // bytes read from each chip
};

// The bytes a chip gives its row: the row's count, or the chip's dump size where that is
// smaller. A chip of that many bytes is complete; the rest of its share of the row stays zero.
uint32_t ChipLength(const ChipRow& row, const ChipName& chip);

// Fills `image` from the chips of every row, in row order. A chip fills at most its ChipLength,
// and a chip that is absent or short only what it holds; the rest of its share becomes zero. A
// chip file that exists but cannot be read throws DataError(MissingInput); an archive that is
// damaged, or a member that is larger than its chip or encrypted, throws DataError(BadData)
// naming the archive and the member. An archive is read in one pass for all the rows. A row that
// does not fit the image, or names the wrong number of chips for its rule, throws
// std::invalid_argument.
void InterleaveRows(Image& image, const RomSet& set, const std::vector<ChipRow>& rows);
// The same from a folder set, with the interleaved bytes written at the image's offsets to
// `file`, open as `fd`, instead of into the image: piece by piece from a small buffer with plain
// writes, which costs the kernel far less than filling fresh pages of a mapping of the file. A
// write that fails throws DataError(WriteFailed).
void InterleaveRowsToFile(const Image& image, const RomSet& set, const std::vector<ChipRow>& rows,
                          const files::AtomicFile& file, int fd);

// The three interleave rules, with the same treatment of absent and short chips. Each fills
// 2n (pair) or 4n (quad) bytes from `offset` on; the range must lie inside the image.
void ReadChipPairBytes(Image& image, const std::filesystem::path& folder, const ChipName& a,
                       const ChipName& b, uint32_t offset, uint32_t n);
void ReadChipPairWords(Image& image, const std::filesystem::path& folder, const ChipName& a,
                       const ChipName& b, uint32_t offset, uint32_t n);
void ReadChipQuadBytes(Image& image, const std::filesystem::path& folder, const ChipName& a,
                       const ChipName& b, const ChipName& c, const ChipName& d, uint32_t offset,
                       uint32_t n);

}  // namespace facetry

// Which chip files a set has (missing, short, unreadable; their stamps), and the assembly of an
// image from them.

namespace facetry {

// A file the start needs that cannot be used: absent, shorter than needed, or something else
// than a readable file, with its expected size (0: any size).
struct ChipProblem {
  std::filesystem::path path;  // the primary name when the chip is absent
  int64_t expected = 0;
  files::InputState state;
  std::string alsoLookedIn = {};  // absent: the other places it was looked for in (a clone's)
  std::string Describe() const;
};

// The chip file that stands at a position: the first of its names that exists in `folder` (as
// anything: a folder in the way is reported, not skipped), or an empty path when none does.
std::filesystem::path FindChip(const std::filesystem::path& folder, const ChipName& chip);
// Number of chip files that `rows` read.
int CountChips(const std::vector<ChipRow>& rows);

// Locates each chip of `rows` in `set` (RomSet::Locate) and lists what is missing, short or
// unreadable; an empty result means the set is complete. An archive's chips are checked by the
// sizes its index gives.
std::vector<ChipProblem> CheckChips(const RomSet& set, const std::vector<ChipRow>& rows);
// The stamps of the files on disk that hold the chips of `rows` in `set` (RomSet::FileOf), with
// paths relative to `dir` where they lie under it. An archive is stamped once for all its chips,
// without being opened, so that a newer archive makes its caches stale.
std::vector<ChipStamp> StampChips(const std::filesystem::path& dir, const RomSet& set,
                                  const std::vector<ChipRow>& rows);

// Fills `image` from the chips of every row, in row order (InterleaveRows): an absent or short
// chip leaves zeros in its share, so CheckChips tells the caller whether the set is complete.
void AssembleImage(Image& image, const RomSet& set, const std::vector<ChipRow>& rows);

}  // namespace facetry

// The raw image files that stand in for chips: caches (checked against their record, written
// whole or not at all) and table files.

namespace facetry {

// An image's cache file: where it is and which chips it stands in for.
struct CacheFile {
  std::string name;                  // "tgp2_model.bin", in the cache folder
  const std::vector<ChipRow>& rows;  // the chips
};

enum class CacheCheck {
  Full,  // a cache is read through once for its checksum
  // Only its size and its record's chip stamps are checked, and it is mapped unread: for a
  // caller that never reads the images, which then cost nothing but the mapping.
  SizeAndStamps,
};

// Fills `image` from its cache when the cache is usable: a readable file of exactly the image's
// size whose entry in `record` names every chip file of `set` that is there now with its size
// and change time, and whose bytes match the entry's checksum; or a readable file of the
// image's size without an entry when none of its chips is there to check it against (then
// loaded, with a notice saying it is unchecked). Otherwise the image is left all zero and the
// result says why the cache was set aside ("" when there is no cache file at all).
struct CacheLoad {
  bool loaded = false;
  std::string notice;  // for a "notice: " line
};
// The set's files are stamped relative to `dir`; the cache and its record are in `cacheDir`.
CacheLoad LoadCache(Image& image, const std::filesystem::path& dir, const RomSet& set,
                    const std::filesystem::path& cacheDir, const CacheFile& cache,
                    const CacheRecord& record, CacheCheck check = CacheCheck::Full);
// Writes an assembled image's cache file and returns its record entry, built from `chips` (the
// stamps taken before assembly). A failure costs only time on the next start, so it is reported
// on `log` as a warning (no partial file is left), nothing is returned and the loaded image
// stays in use.
std::optional<CacheEntry> WriteCache(const Image& image, const std::filesystem::path& cacheDir,
                                     const CacheFile& cache, std::vector<ChipStamp> chips,
                                     std::ostream& log);
// Records the entries of the caches written in this run; a failure is a warning (those caches
// are then built again on the next start).
void RecordCaches(const std::filesystem::path& cacheDir, const std::vector<CacheEntry>& entries,
                  std::ostream& log);
// AssembleImage and WriteCache in one: the image (all zero) is assembled straight into the
// pages of its new cache file, so its bytes are written once, by the assembly, and the image
// then reads them back from the file's pages. Where the file system cannot do that, the image is
// assembled in memory and written. The record entry's checksum is taken from the assembled
// bytes before the file is put in place. A cache that cannot be written is a warning as above.
std::optional<CacheEntry> AssembleIntoCache(Image& image, const RomSet& set,
                                            const std::filesystem::path& cacheDir,
                                            const CacheFile& cache, std::vector<ChipStamp> chips,
                                            std::ostream& log);
// The same, with the cache file left complete and on its way to the disk in `pending`, to be put
// in place by CommitCaches once the other images are assembled: the waits for the disk then
// overlap that work.
struct PendingCache {
  std::string image;  // the image's name, for the warning
  std::unique_ptr<files::AtomicFile> file;
  CacheEntry entry;
};
void AssembleIntoCache(Image& image, const RomSet& set, const std::filesystem::path& cacheDir,
                       const CacheFile& cache, std::vector<ChipStamp> chips,
                       std::vector<PendingCache>& pending, std::ostream& log);
// Puts every pending cache in place and returns the entries of those that are (for
// RecordCaches); one that cannot be is a warning, as for WriteCache.
std::vector<CacheEntry> CommitCaches(std::vector<PendingCache>& pending, std::ostream& log);
// CommitCaches, then RecordCaches of those put in place.
void CommitAndRecordCaches(const std::filesystem::path& cacheDir,
                           std::vector<PendingCache>& pending, std::ostream& log);

// Replaces the image's bytes with the file's from offset 0, as far as the file reaches; a longer
// file contributes only the image's size. Returns the count of bytes filled. Throws
// DataError(MissingInput) when the file cannot be opened.
size_t ReadImageFile(Image& image, const std::filesystem::path& file);
// Writes the whole image to the file atomically: the file holds all of it or is left as it was.
// Throws DataError(WriteFailed).
void WriteImageFile(const Image& image, const std::filesystem::path& file);
// The same, unless the file already holds exactly the image (a table written on every run).
void WriteImageFileIfChanged(const Image& image, const std::filesystem::path& file);

}  // namespace facetry

// The ROM sets as data, and the one loader that makes their images ready.
//
// A set is a table: its name (the folder, zip or 7z the chips are in), its game name, and its
// images, each with the file that holds or caches it and, for an image assembled from chips,
// its chip rows. Adding a set is adding a table; the loader reads every set the same way.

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

// Checking a set's chips against the known good dumps: each chip found, with the length its rows
// read and the CRC32 of its row in the set tables.

namespace facetry {

enum class ChipStatus {
  Good,         // the right length and CRC32, under one of its names
  Renamed,      // the right length and CRC32, under another name
  WrongCrc,     // the right length, another CRC32
  WrongLength,  // another length (its CRC32 is not computed)
  Missing,      // not in the set
  Unreadable,   // the archive or the member cannot be read, or the member is refused
};

struct ChipVerdict {
  std::string chip;  // the chip's first name
  ChipStatus status = ChipStatus::Missing;
  std::string foundAs;  // the file or member name when it is not the chip's first name
  int64_t expectedLength = 0;
  int64_t foundLength = -1;             // -1: unknown
  std::optional<uint32_t> expectedCrc;  // none: no known good dump
  std::optional<uint32_t> foundCrc;     // computed for chips of the right length
  std::string problem;                  // Unreadable: why
  std::string standIn = {};             // Missing: the supplied file read in place of its image
  std::string foundIn = {};  // found in a parent's folder or archive (a clone's chip): that place
  bool good() const { return status == ChipStatus::Good || status == ChipStatus::Renamed; }
};

// One verdict per chip of `rows`, in row order. An archive is read in one pass; a damaged
// archive makes every chip Unreadable with its message rather than throwing.
std::vector<ChipVerdict> VerifyChips(const RomSet& set, const std::vector<ChipRow>& rows);

}  // namespace facetry
