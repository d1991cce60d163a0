// Cache files: loaded when their record says they stand for the chips that are there, written
// (assembled straight into their pages where the file system allows), and recorded.
#include <fcntl.h>

#include <algorithm>
#include <memory>

#include "base/data_error.h"
#include "rom/sets.h"
#include "sys/files.h"

namespace facetry {

namespace fs = std::filesystem;

namespace {

// Why the chips that are there now are not the ones the entry was built from ("" when they
// are). A chip that is absent now is not held against the cache: standing in for absent chips
// is what a cache is for.
std::string ChipsChanged(const fs::path& dir, const RomSet& set, const CacheFile& cache,
                         const CacheEntry& entry) {
  for (const ChipStamp& now : StampChips(dir, set, cache.rows)) {
    const auto then = std::find_if(entry.chips.begin(), entry.chips.end(),
                                   [&](const ChipStamp& s) { return s.path == now.path; });
    if (then == entry.chips.end()) return now.path + " is not among the chips it was built from";
    if (*then != now) return now.path + " has changed since it was built";
  }
  return "";
}

// Places the cache's pages in the image and checksums them: the checksum is the first read of
// the pages, so the file is read from disk once. With `checksum` null the pages are only mapped.
// False when the file ends early or cannot be read.
bool ReadChecked(Image& image, const fs::path& file, uint64_t* checksum) {
  try {
    if (ReadImageFile(image, file) != image.size()) return false;
  } catch (const DataError&) {
    return false;
  }
  if (checksum) *checksum = CacheChecksum(image.bytes);
  return true;
}

std::string SetAside(const std::string& cache, const std::string& why) {
  return cache + " " + why + "; it is not used";
}

}  // namespace

CacheLoad LoadCache(Image& image, const fs::path& dir, const RomSet& set, const fs::path& cacheDir,
                    const CacheFile& cache, const CacheRecord& record, CacheCheck check) {
  const bool checksum = check == CacheCheck::Full;
  const fs::path file = cacheDir / cache.name;
  const files::InputState state = files::ProbeInput(file);
  if (state.kind == files::InputState::Absent) return {};
  if (state.kind != files::InputState::File)
    return {false, SetAside(file.string(), "is " + state.Describe())};
  if (static_cast<uint64_t>(state.size) != image.size())
    return {false, SetAside(file.string(), "has " + std::to_string(state.size) + " bytes, not " +
                                               std::to_string(image.size()))};
  const CacheEntry* entry = record.Find(cache.name);
  if (!entry || entry->size != image.size()) {
    // A cache from before the record, from another tool, or kept after its chips moved away:
    // with no chip to build it from, it is taken on trust rather than leaving the image empty.
    if (!StampChips(dir, set, cache.rows).empty())
      return {false, SetAside(file.string(), std::string("has no entry in ") + kCacheRecordFile)};
    if (ReadChecked(image, file, nullptr))
      return {true, file.string() + " has no entry in " + kCacheRecordFile +
                        " and there are no chips to check it against; it is used unchecked"};
    image.bytes.Clear();
    return {false, SetAside(file.string(), "cannot be read")};
  }
  if (const std::string changed = ChipsChanged(dir, set, cache, *entry); !changed.empty())
    return {false, SetAside(file.string(), "may be out of date: " + changed)};
  uint64_t sum = 0;
  const bool read = ReadChecked(image, file, checksum ? &sum : nullptr);
  if (read && (!checksum || sum == entry->checksum)) return {true, ""};
  image.bytes.Clear();
  return {false, SetAside(file.string(), read ? std::string("does not match its checksum in ") +
                                                    kCacheRecordFile + " (damaged or changed)"
                                              : std::string("cannot be read"))};
}

std::optional<CacheEntry> WriteCache(const Image& image, const fs::path& cacheDir,
                                     const CacheFile& cache, std::vector<ChipStamp> chips,
                                     std::ostream& log) {
  try {
    WriteImageFile(image, cacheDir / cache.name);
  } catch (const DataError& error) {
    log << "warning: " << image.name << " is not cached: " << error.what() << "\n";
    return std::nullopt;
  }
  return CacheEntry{cache.name, image.size(), CacheChecksum(image.bytes), std::move(chips)};
}

void RecordCaches(const fs::path& cacheDir, const std::vector<CacheEntry>& entries,
                  std::ostream& log) {
  try {
    UpdateCacheRecord(cacheDir, entries);
  } catch (const DataError& error) {
    log << "warning: the caches just written are built again on the next start: " << error.what()
        << "\n";
  }
}

void AssembleIntoCache(Image& image, const RomSet& set, const fs::path& cacheDir,
                       const CacheFile& cache, std::vector<ChipStamp> chips,
                       std::vector<PendingCache>& pending, std::ostream& log) {
  std::unique_ptr<files::AtomicFile> file;
  try {
    file = std::make_unique<files::AtomicFile>(cacheDir / cache.name);
  } catch (const DataError& error) {
    AssembleImage(image, set, cache.rows);
    log << "warning: " << image.name << " is not cached: " << error.what() << "\n";
    return;
  }
  const int fd = file->Descriptor();
  // The blocks are claimed first: a full disk then fails here, not in the middle of the
  // assembly as a fault on a page of the mapping.
  const bool claimed = !files::InjectedFault(files::Step::Allocate, file->temporary()) &&
                       ::fallocate(fd, 0, 0, static_cast<off_t>(image.size())) == 0;
  const bool written = claimed && !set.AnyArchive();
  const bool mapped = claimed && !written &&
                      !files::InjectedFault(files::Step::Map, file->temporary()) &&
                      image.bytes.MapForBuilding(fd, file->target());
  try {
    if (written) {
      // Chip pieces go to the file with plain writes; the image then maps the file's pages,
      // which the writes have just put in memory.
      InterleaveRowsToFile(image, set, cache.rows, *file, fd);
      image.bytes.PlaceFile(file->temporary());
    } else if (mapped) {
      try {
        AssembleImage(image, set, cache.rows);
      } catch (...) {
        image.bytes.EndBuilding(fd, file->target());
        throw;
      }
      image.bytes.EndBuilding(fd, file->target());
    } else {
      AssembleImage(image, set, cache.rows);
      file->Write(image.bytes);
    }
    file->StartWriteback();
  } catch (const DataError& error) {
    if (error.fault() != Fault::WriteFailed) throw;
    log << "warning: " << image.name << " is not cached: " << error.what() << "\n";
    return;
  }
  // Taken from the bytes as assembled, before the file is put in place: the record then holds
  // what the file must contain, whatever happens to it later.
  CacheEntry entry{cache.name, image.size(), CacheChecksum(image.bytes), std::move(chips)};
  pending.push_back({image.name, std::move(file), std::move(entry)});
}

std::optional<CacheEntry> AssembleIntoCache(Image& image, const RomSet& set,
                                            const fs::path& cacheDir, const CacheFile& cache,
                                            std::vector<ChipStamp> chips, std::ostream& log) {
  std::vector<PendingCache> pending;
  AssembleIntoCache(image, set, cacheDir, cache, std::move(chips), pending, log);
  std::vector<CacheEntry> entries = CommitCaches(pending, log);
  if (entries.empty()) return std::nullopt;
  return std::move(entries.front());
}

void CommitAndRecordCaches(const fs::path& cacheDir, std::vector<PendingCache>& pending,
                           std::ostream& log) {
  RecordCaches(cacheDir, CommitCaches(pending, log), log);
}

std::vector<CacheEntry> CommitCaches(std::vector<PendingCache>& pending, std::ostream& log) {
  // Each cache is made durable and renamed on its own, so that one that fails costs only
  // itself; the folder is synced once for all the renames.
  std::vector<PendingCache*> renamed;
  for (PendingCache& cache : pending) {
    try {
      cache.file->Rename();
      renamed.push_back(&cache);
    } catch (const DataError& error) {
      log << "warning: " << cache.image << " is not cached: " << error.what() << "\n";
    }
  }
  std::vector<CacheEntry> committed;
  try {
    std::vector<fs::path> folders;
    for (const PendingCache* cache : renamed)
      if (const fs::path folder = cache->file->target().parent_path();
          std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
    for (const fs::path& folder : folders) files::SyncFolder(folder);
    for (PendingCache* cache : renamed) {
      files::ReportWritten(cache->file->target());
      committed.push_back(std::move(cache->entry));
    }
  } catch (const DataError& error) {
    for (const PendingCache* cache : renamed)
      log << "warning: " << cache->image << " is not cached: " << error.what() << "\n";
  }
  pending.clear();
  return committed;
}

size_t ReadImageFile(Image& image, const fs::path& file) {
  return image.bytes.PlaceFile(file);
}

void WriteImageFile(const Image& image, const fs::path& file) {
  files::WriteFileAtomic(file, image.bytes);
}

void WriteImageFileIfChanged(const Image& image, const fs::path& file) {
  files::WriteFileAtomicIfChanged(file, image.bytes);
}

}  // namespace facetry
