#pragma once
// The raw image files that stand in for chips: caches (checked against their record, written
// whole or not at all) and table files.
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "rom/assembly.h"
#include "rom/cache_record.h"
#include "rom/image.h"
#include "rom/set_source.h"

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
