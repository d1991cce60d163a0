// The set tables, then the loader.
//
// Sections:
//   1. Tables   vr and daytona: images, files, chip rows with their CRC32s and dump sizes
//   2. Loader   CheckSet, FinishSet, LoadSet: caches, chips, table and optional files
#include "rom/sets.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <ostream>
#include <stdexcept>

#include "sys/files.h"

namespace facetry {

namespace fs = std::filesystem;

// --- 1. Tables ---

// Each chip with the CRC32 and the size of its known good dump.
const SetTable& VrSet() {
  static const SetTable table{
      "vr",
      "vr",
      "Model 1",
      SetNeed::Optional,
      "the Model 2 export does not need them",
      {
          {"V60Data",
           ImageSource::Chips,
           "v60_data.bin",
           0x100000,
           {{Interleave::PairBytes,
             {{{"epr-14882.14"}, 0x547d75ad, 0x80000}, {{"epr-14883.15"}, 0x6bfad8b1, 0x80000}},
             0x000000,
             0x80000}}},
          // The chip at IC33 is dumped as mpr-14897.33; the board's own parts list calls it
          // mpr-14879.33, so that name is accepted too.
          {"TgpModel",
           ImageSource::Chips,
           "tgp_model.bin",
           0x1000000,
           {{Interleave::PairWords,
             {{{"mpr-14890.26"}, 0xdcbe006b, 0x200000}, {{"mpr-14891.27"}, 0x25832b38, 0x200000}},
             0x000000,
             0x200000},
            {Interleave::PairWords,
             {{{"mpr-14892.28"}, 0x5136f3ba, 0x200000}, {{"mpr-14893.29"}, 0x1c531ada, 0x200000}},
             0x400000,
             0x200000},
            {Interleave::PairWords,
             {{{"mpr-14894.30"}, 0x830a71bc, 0x200000}, {{"mpr-14895.31"}, 0xaf027ac5, 0x200000}},
             0x800000,
             0x200000},
            {Interleave::PairWords,
             {{{"mpr-14896.32"}, 0x382091dc, 0x200000},
              {{"mpr-14897.33", "mpr-14879.33"}, 0x74873195, 0x200000}},
             0xC00000,
             0x200000}}},
          {"TgpData",
           ImageSource::Chips,
           "tgp_data.bin",
           0x200000,
           {{Interleave::QuadBytes,
             {{{"mpr-14898.39"}, 0x61da2bb6, 0x80000},
              {{"mpr-14899.40"}, 0x2cd58bee, 0x80000},
              {{"mpr-14900.41"}, 0xaa7c017d, 0x80000},
              {{"mpr-14901.42"}, 0x175b7a9a, 0x80000}},
             0x000000,
             0x80000}}},
          // Written by the Model 1 job from vr.txt and the palette picture.
          {"TgpColor", ImageSource::Optional, "tgp_color.bin", 0x100000},    // 524288 16-bit
          {"TgpPalette", ImageSource::Optional, "tgp_palette.bin", 0x4000},  // 4096 32-bit
      }};
  return table;
}

// Tgp2Data: bytes 0xC00000 to 0xFFFFFF belong to no chip and stay zero. The two program chips of
// its last row are 512 KiB dumps read by a row of 2 MiB: they fill 0x800000 to 0x8FFFFF, and the
// rest of their row, 0x900000 to 0xBFFFFF, stays zero too.
const SetTable& DaytonaSet() {
  static const SetTable table{
      "daytona",
      "daytona",
      "Model 2",
      SetNeed::Required,
      "",
      {
          {"Tgp2Model",
           ImageSource::Chips,
           "tgp2_model.bin",
           0x1000000,
           {{Interleave::PairWords,
             {{{"mpr-16523.ic16"}, 0x2f484d42, 0x200000},
              {{"mpr-16518.ic20"}, 0xdf683bf7, 0x200000}},
             0x000000,
             0x200000},
            {Interleave::PairWords,
             {{{"mpr-16524.ic17"}, 0x34658bd7, 0x200000},
              {{"mpr-16519.ic21"}, 0xfacd1c81, 0x200000}},
             0x400000,
             0x200000},
            {Interleave::PairWords,
             {{{"mpr-16525.ic18"}, 0xfb517521, 0x200000},
              {{"mpr-16520.ic22"}, 0xd66bd9bd, 0x200000}},
             0x800000,
             0x200000},
            {Interleave::PairWords,
             {{{"mpr-16772.ic19"}, 0x770ed912, 0x200000},
              {{"mpr-16771.ic23"}, 0xa2205124, 0x200000}},
             0xC00000,
             0x200000}}},
          {"Tgp2Data",
           ImageSource::Chips,
           "tgp2_data.bin",
           0x1000000,
           {{Interleave::PairWords,
             {{{"mpr-16528.10"}, 0x9ce591f6, 0x200000}, {{"mpr-16529.11"}, 0xf7095eaf, 0x200000}},
             0x000000,
             0x200000},
            {Interleave::PairWords,
             {{{"mpr-16808.8"}, 0x44f1f5a0, 0x200000}, {{"mpr-16809.9"}, 0x37a2dd12, 0x200000}},
             0x400000,
             0x200000},
            {Interleave::PairWords,
             {{{"epr-16724a.6"}, 0x469f10fd, 0x80000}, {{"epr-16725a.7"}, 0xba0df8db, 0x80000}},
             0x800000,
             0x200000}}},
          // The texture ROM: texture headers and UV lists. Bytes 0x400000 to 0x7FFFFF and
          // 0xC00000 to 0xFFFFFF belong to no chip and stay zero.
          {"Tgp2Textures",
           ImageSource::ChipsOrTable,
           "tgp2_textures.bin",
           0x1000000,
           {{Interleave::PairWords,
             {{{"mpr-16522.25"}, 0x55d39a57, 0x200000}, {{"mpr-16521.24"}, 0xaf1934fb, 0x200000}},
             0x000000,
             0x200000},
            {Interleave::PairWords,
             {{{"mpr-16770.27"}, 0xf9fa7bfb, 0x200000}, {{"mpr-16769.26"}, 0xe57429e9, 0x200000}},
             0x800000,
             0x200000}}},
          {"Tgp2Palette", ImageSource::Table, "tgp2_palette.bin", 0x4000},
          {"Rgb555To888", ImageSource::Table, "RGB555to888Table.bin", 0x20000},
      }};
  return table;
}

namespace {

// A clone's chip in place of one of its parent's, in the image of that name.
struct ChipSwap {
  const char* image;
  const char* replaces;  // the parent's chip
  ChipName chip;
};

// The clone's cache name, kept for the run as the tables are.
const char* CloneFile(const char* clone, const char* file) {
  static std::list<std::string> names;
  return names.emplace_back(std::string(clone) + "_" + file).c_str();
}

SetTable CloneOf(const SetTable& parent, const char* name, const std::vector<ChipSwap>& swaps) {
  SetTable clone = parent;
  clone.name = name;
  clone.game = name;
  clone.parent = &parent;
  for (ImageTable& image : clone.images)
    if (image.HasChips()) image.file = CloneFile(name, image.file);
  for (const ChipSwap& swap : swaps) {
    bool swapped = false;
    for (ImageTable& image : clone.images)
      for (ChipRow& row : image.rows)
        for (ChipName& chip : row.chips)
          if (image.image == std::string_view(swap.image) && chip.primary() == swap.replaces) {
            chip = swap.chip;
            swapped = true;
          }
    if (!swapped)
      throw std::logic_error(std::string("clone ") + name + ": no chip " + swap.replaces);
    clone.own.push_back(swap.chip.primary());
  }
  return clone;
}

const std::vector<SetTable>& Clones() {
  static const std::vector<SetTable> clones = [] {
    const SetTable& daytona = DaytonaSet();
    const auto data = [](const char* replaces, const char* chip, uint32_t crc, uint32_t size) {
      return ChipSwap{"Tgp2Data", replaces, {{chip}, crc, size}};
    };
    std::vector<SetTable> sets;
    sets.push_back(CloneOf(daytona, "daytonase",
                           {data("epr-16724a.6", "epr-17371.6", 0x7478f0d2, 0x80000),
                            data("epr-16725a.7", "epr-17372.7", 0x308a06a9, 0x80000)}));
    sets.push_back(CloneOf(daytona, "daytonas",
                           {data("epr-16724a.6", "epr-17967.ic6", 0xa94d8690, 0x80000),
                            data("epr-16725a.7", "epr-17968.ic7", 0x9d5a92c6, 0x80000)}));
    // Its program chips are 1 MiB: they fill 0x800000 to 0x9FFFFF of Tgp2Data. Its last
    // Tgp2Model pair is 512 KiB dumps, filling 0xC00000 to 0xCFFFFF.
    sets.push_back(
        CloneOf(daytona, "daytona93",
                {data("mpr-16808.8", "mpr-16526.8", 0x5273b8b5, 0x200000),
                 data("mpr-16809.9", "mpr-16527.9", 0xfc4cb0ef, 0x200000),
                 data("epr-16724a.6", "epr-16534a.6", 0x1bb0d72d, 0x100000),
                 data("epr-16725a.7", "epr-16535a.7", 0x459a8bfb, 0x100000),
                 {"Tgp2Model", "mpr-16772.ic19", {{"epr-16646.ic19"}, 0x7ba9fd6b, 0x80000}},
                 {"Tgp2Model", "mpr-16771.ic23", {{"epr-16645.ic23"}, 0x78fe0b8a, 0x80000}},
                 {"Tgp2Textures", "mpr-16770.27", {{"mpr-16517.27"}, 0x4705d3dd, 0x200000}},
                 {"Tgp2Textures", "mpr-16769.26", {{"mpr-16516.26"}, 0xa260d45d, 0x200000}}}));
    // These change program chips only, which Facetry does not read: their images are daytona's.
    for (const char* name : {"daytonat", "daytonata", "daytonam", "daytonagtx"})
      sets.push_back(CloneOf(daytona, name, {}));
    sets.push_back(CloneOf(VrSet(), "vformula",
                           {{"V60Data", "epr-14882.14", {{"epr-15638.14"}, 0xb9db21a2, 0x80000}},
                            {"V60Data", "epr-14883.15", {{"epr-15639.15"}, 0x4c3796f5, 0x80000}}}));
    return sets;
  }();
  return clones;
}

}  // namespace

const std::vector<const SetTable*>& AllSets() {
  static const std::vector<const SetTable*> sets = [] {
    std::vector<const SetTable*> all = {&VrSet(), &DaytonaSet()};
    for (const SetTable& clone : Clones()) all.push_back(&clone);
    return all;
  }();
  return sets;
}

const SetTable* FindSetTable(std::string_view name) {
  for (const SetTable* set : AllSets())
    if (name == set->name) return set;
  return nullptr;
}

std::string SetNames() {
  std::string names;
  for (const SetTable* set : AllSets())
    names += (names.empty() ? "" : ", ") + std::string(set->name);
  return names;
}

RomSet FindSet(const fs::path& dir, const fs::path& roms, const SetTable& table, std::ostream* log,
               std::vector<std::string>* others) {
  RomSet set = FindRomSet(dir, roms, table.name, log, others);
  if (table.parent) set.SetParent(FindSet(dir, roms, *table.parent, log));
  return set;
}

const ImageTable& SetTable::Find(std::string_view image) const {
  for (const ImageTable& table : images)
    if (image == table.image) return table;
  throw std::out_of_range("the set " + std::string(name) + " has no image " + std::string(image));
}

std::vector<ChipRow> SetTable::AllRows() const {
  std::vector<ChipRow> rows;
  for (const ImageTable& image : images)
    rows.insert(rows.end(), image.rows.begin(), image.rows.end());
  return rows;
}

std::string SetTable::Places(const std::string& folder) const {
  std::string places = folder + ", " + name + ".zip or " + name + ".7z";
  if (!parent) return places;
  fs::path where(folder);
  if (!where.has_filename()) where = where.parent_path();
  return places + ", nor its parent's " +
         parent->Places((where.parent_path() / parent->name).string());
}

Image MakeImage(const SetTable& table, std::string_view image) {
  const ImageTable& entry = table.Find(image);
  return Image(entry.image, entry.size);
}

namespace {

template <typename SomeImage>
SomeImage& Named(const std::vector<SomeImage*>& images, std::string_view name) {
  for (SomeImage* image : images)
    if (image && image->name == name) return *image;
  throw std::invalid_argument("no image " + std::string(name) + " among the images given");
}

}  // namespace

const Image& FindImage(const ConstImageList& images, std::string_view name) {
  return Named(images, name);
}

const ImageLoad& SetLoad::Of(std::string_view image) const {
  for (const ImageLoad& item : images)
    if (image == item.table->image) return item;
  throw std::out_of_range("no image " + std::string(image) + " in this load");
}

// --- 2. Loader ---

namespace {

CacheFile CacheOf(const ImageTable& table) {
  return {table.file, table.rows};
}

SetLoad Start(const SetTable& table, const ImageList& images, const SetFolders& folders,
              std::ostream& log) {
  SetLoad load;
  load.table = &table;
  for (const ImageTable& entry : table.images)
    load.images.push_back({&entry, &Named(images, entry.image)});
  load.set = FindSet(folders.data, folders.roms, table, &log);
  return load;
}

// The caches' records: the cache folder's, and the data folder's when it is another (an --out
// run reads the caches an earlier run without one left there, and writes none there).
struct CacheRecords {
  CacheRecord cache;
  std::optional<CacheRecord> data;
};

CacheRecords ReadCacheRecords(const SetFolders& folders) {
  CacheRecords records{ReadCacheRecord(folders.cache), std::nullopt};
  if (folders.data == folders.cache) return records;
  // Only a help: something other than a record at its name leaves the data folder's caches
  // unused rather than stopping a run that writes elsewhere.
  try {
    records.data = ReadCacheRecord(folders.data);
  } catch (const DataError&) {
  }
  return records;
}

// Phase one for a chip image: its cache, or else the chips it needs. An Optional set that cannot
// be read is marked so, rather than throwing.
void CheckChipImage(SetLoad& load, ImageLoad& item, const SetFolders& folders,
                    const CacheRecords& records, CacheCheck check, std::ostream& log) {
  CacheLoad cache = LoadCache(*item.image, folders.data, load.set, folders.cache,
                              CacheOf(*item.table), records.cache, check);
  if (!cache.notice.empty()) log << "notice: " << cache.notice << "\n";
  if (!cache.loaded && records.data) {
    const CacheLoad data = LoadCache(*item.image, folders.data, load.set, folders.data,
                                     CacheOf(*item.table), *records.data, check);
    if (!data.notice.empty()) log << "notice: " << data.notice << "\n";
    if (data.loaded || cache.notice.empty()) cache = data;
  }
  if (cache.loaded) {
    item.state = ImageState::FromCache;
    return;
  }
  if (!cache.notice.empty()) {
    item.setAside = cache.notice;
    load.setAside.push_back(cache.notice);
  }
  // Without the set its chips are not listed one by one.
  if (!load.set.found()) {
    load.noSet = true;
    return;
  }
  if (load.unreadable) return;
  try {
    item.problems = CheckChips(load.set, item.table->rows);
  } catch (const DataError& error) {
    if (load.table->need == SetNeed::Required) throw;
    load.unreadable = error;
    return;
  }
  load.problems.insert(load.problems.end(), item.problems.begin(), item.problems.end());
}

void Assembling(const ImageTable& table, std::ostream& log) {
  log << "assembling " << table.file << " from " << CountChips(table.rows) << " chip files...\n";
}

// Phase two for a chip image of a complete set.
void AssembleChipImage(SetLoad& load, ImageLoad& item, const SetFolders& folders,
                       std::vector<PendingCache>& pending, std::ostream& log) {
  Assembling(*item.table, log);
  auto stamps = StampChips(folders.data, load.set, item.table->rows);
  AssembleIntoCache(*item.image, load.set, folders.cache, CacheOf(*item.table), std::move(stamps),
                    pending, log);
  item.state = ImageState::Assembled;
}

// Phase two for a chip image of an Optional set: assembled from what is there, cached only from
// a complete set. An image left empty (no set, or a set that cannot be read) is added to
// `skipped`, so that the caller says it once for all the images.
void AssembleAnyway(SetLoad& load, ImageLoad& item, const SetFolders& folders,
                    std::vector<PendingCache>& pending, std::vector<std::string>& skipped,
                    std::ostream& log) {
  const RomSet& set = load.set;
  std::string why;
  if (set.found() && !load.unreadable) {
    if (!item.problems.empty()) {
      why = set.Describe() + " is incomplete:";
      for (const ChipProblem& problem : item.problems) why += "\n  " + problem.Describe();
      log << "warning: " << set.Describe() << " is incomplete; " << item.image->name
          << " is assembled from the chips that are there and not cached:\n";
      for (const ChipProblem& problem : item.problems) log << "  " << problem.Describe() << "\n";
    }
    try {
      if (item.problems.empty()) {
        AssembleChipImage(load, item, folders, pending, log);
      } else {
        Assembling(*item.table, log);
        AssembleImage(*item.image, set, item.table->rows);
      }
    } catch (const DataError& error) {
      log << "warning: " << item.image->name << " is incomplete and not cached: " << error.what()
          << "\n";
      if (error.fault() == Fault::BadData) load.unreadable = error;
      why = error.what();
    }
  }
  if (!set.found() || load.unreadable) {
    skipped.push_back(item.image->name);
    why = load.unreadable
              ? load.unreadable->what()
              : "there is no " + std::string(load.table->board) + " ROM set (no folder " +
                    load.table->Places(set.Describe()) + ") and no usable cache " +
                    (folders.cache / item.table->file).string();
  }
  if (why.empty()) {
    item.state = ImageState::Assembled;
    return;
  }
  if (!item.setAside.empty()) why += "\n  " + item.setAside;
  item.state = ImageState::NotReady;
  item.fault = load.unreadable ? load.unreadable->fault() : Fault::MissingInput;
  item.message = std::move(why);
}

// A file of another size than its image is read as far as it reaches, with a warning.
void WarnOfSize(const Image& image, const fs::path& file, std::ostream& log) {
  const int64_t size = files::FileSize(file);
  if (size >= 0 && static_cast<uint64_t>(size) != image.size())
    log << "warning: " << file.string() << " has " << size << " bytes, not " << image.size()
        << "; it is read as far as it reaches\n";
}

// A table file, which the set needs: one that is not there is a problem of the set.
void ReadTable(SetLoad& load, ImageLoad& item, const SetFolders& folders, std::ostream& log) {
  const fs::path file = folders.data / item.table->file;
  const files::InputState state = files::ProbeInput(file);
  if (state.kind != files::InputState::File) {
    const ChipProblem problem{file, static_cast<int64_t>(item.image->size()), state};
    item.problems.push_back(problem);
    load.problems.push_back(problem);
    item.state = ImageState::NotReady;
    item.message = problem.Describe();
    return;
  }
  WarnOfSize(*item.image, file, log);
  ReadImageFile(*item.image, file);
  item.state = ImageState::Read;
}

// An optional file: read when it is there; one that cannot be read leaves the image empty.
void ReadOptional(ImageLoad& item, const SetFolders& folders, std::ostream& log) {
  const fs::path file = folders.cache / item.table->file;
  if (files::FileSize(file) < 0) {
    item.state = ImageState::Absent;
    return;
  }
  WarnOfSize(*item.image, file, log);
  try {
    ReadImageFile(*item.image, file);
    item.state = ImageState::Read;
  } catch (const DataError& error) {
    log << "warning: " << item.image->name << " stays empty: " << error.what() << "\n";
    item.state = ImageState::Absent;
  }
}

// A ChipsOrTable image's supplied file, read in place of the chips; true when it is.
bool ReadSupplied(ImageLoad& item, const SetFolders& folders, const CacheRecord& record,
                  std::ostream& log) {
  if (!SuppliedTable(*item.table, folders.data, folders.data == folders.cache ? &record : nullptr))
    return false;
  const fs::path file = folders.data / item.table->file;
  WarnOfSize(*item.image, file, log);
  ReadImageFile(*item.image, file);
  item.state = ImageState::Read;
  return true;
}

void ReadFiles(SetLoad& load, const SetFolders& folders, std::ostream& log) {
  for (ImageLoad& item : load.images) {
    if (item.table->source == ImageSource::Table) ReadTable(load, item, folders, log);
    if (item.table->source == ImageSource::Optional) ReadOptional(item, folders, log);
  }
}

void PutCachesInPlace(const SetFolders& folders, std::vector<PendingCache>& pending,
                      std::vector<PendingCache>* deferred, std::ostream& log) {
  if (deferred)
    std::move(pending.begin(), pending.end(), std::back_inserter(*deferred));
  else
    CommitAndRecordCaches(folders.cache, pending, log);
}

}  // namespace

bool SuppliedTable(const ImageTable& table, const fs::path& data, const CacheRecord* record) {
  if (table.source != ImageSource::ChipsOrTable) return false;
  if (files::ProbeInput(data / table.file).kind != files::InputState::File) return false;
  if (record) return record->Find(table.file) == nullptr;
  try {
    return ReadCacheRecord(data).Find(table.file) == nullptr;
  } catch (const DataError&) {
    return true;  // something other than a record at its name: no cache of this program's
  }
}

SetLoad CheckSet(const SetTable& table, const ImageList& images, const SetFolders& folders,
                 std::ostream& log, CacheCheck check) {
  SetLoad load = Start(table, images, folders, log);
  const CacheRecords records = ReadCacheRecords(folders);
  // Says first why an existing cache is not used, so that a list of missing chips that follows
  // makes sense.
  for (ImageLoad& item : load.images)
    if (item.table->HasChips() && !ReadSupplied(item, folders, records.cache, log))
      CheckChipImage(load, item, folders, records, check, log);
  ReadFiles(load, folders, log);
  return load;
}

void FinishSet(SetLoad& load, const SetFolders& folders, std::ostream& log,
               std::vector<PendingCache>* deferred) {
  if (!load.Complete()) ThrowIncomplete(folders.data, load);
  std::vector<PendingCache> pending;
  for (ImageLoad& item : load.images)
    if (item.state == ImageState::Waiting) AssembleChipImage(load, item, folders, pending, log);
  PutCachesInPlace(folders, pending, deferred, log);
}

void ThrowIncomplete(const fs::path& dir, const SetLoad& load) {
  const SetTable& table = *load.table;
  std::string message =
      load.noSet
          ? "the " + std::string(table.board) + " ROM set " + table.name +
                " is missing: there is no folder " + table.Places((dir / table.name).string()) +
                (load.problems.empty() ? "" : "; these files are missing too:")
          : "the " + std::string(table.board) + " files in " + dir.string() + " are incomplete:";
  for (const ChipProblem& problem : load.problems) message += "\n  " + problem.Describe();
  // A cache that is there but could not stand in for its chips is named with why.
  for (const std::string& cache : load.setAside) message += "\n  " + cache;
  // An image whose chips may be replaced by a supplied file: that file is not there either.
  for (const ImageLoad& item : load.images)
    if (item.table->source == ImageSource::ChipsOrTable && item.state == ImageState::Waiting &&
        (load.noSet || !item.problems.empty()))
      message += "\n  " + (dir / item.table->file).string() + ", which may stand in for the " +
                 std::to_string(CountChips(item.table->rows)) + " chips of " + item.table->image +
                 ", is not there either";
  throw DataError(Fault::MissingInput, message);
}

SetLoad LoadSet(const SetTable& table, const ImageList& images, const SetFolders& folders,
                std::ostream& log, CacheCheck check, std::vector<PendingCache>* deferred) {
  if (table.need == SetNeed::Required) {
    SetLoad load = CheckSet(table, images, folders, log, check);
    FinishSet(load, folders, log, deferred);
    return load;
  }
  // Image by image: a set that turns out unreadable while one image is assembled is not read
  // again for the next.
  SetLoad load = Start(table, images, folders, log);
  const CacheRecords records = ReadCacheRecords(folders);
  std::vector<PendingCache> pending;
  std::vector<std::string> skipped;
  for (ImageLoad& item : load.images) {
    if (!item.table->HasChips() || ReadSupplied(item, folders, records.cache, log)) continue;
    CheckChipImage(load, item, folders, records, check, log);
    if (item.state == ImageState::Waiting)
      AssembleAnyway(load, item, folders, pending, skipped, log);
  }
  PutCachesInPlace(folders, pending, deferred, log);
  std::string names;
  for (const std::string& name : skipped) names += (names.empty() ? "" : ", ") + name;
  if (!skipped.empty() && !load.set.found())
    log << "notice: no " << table.board << " ROM set (there is no folder "
        << table.Places(load.set.Describe()) << "), so the " << table.board
        << " models are skipped; " << table.without << "\n";
  if (!skipped.empty() && load.set.found())
    log << "warning: " << load.unreadable->what() << "; the " << table.board << " images " << names
        << " stay empty\n";
  ReadFiles(load, folders, log);
  return load;
}

void BuildImage(const SetTable& table, const fs::path& dir, Image& image) {
  AssembleImage(image, FindSet(dir, {}, table, nullptr), table.Find(image.name).rows);
}

}  // namespace facetry
