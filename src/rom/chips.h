#pragma once
// Chip files and the three ways the boards interleave them into a memory image, and the raw
// image files (caches and tables) that stand in for them.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "rom/cache_record.h"
#include "rom/image.h"
#include "rom/set_source.h"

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

// A file the start needs that cannot be used: absent, shorter than needed, or something else
// than a readable file, with its expected size (0: any size).
struct ChipProblem {
  std::filesystem::path path;  // the primary name when the chip is absent
  int64_t expected = 0;
  files::InputState state;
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

// Fills `image` from the chips of every row, in row order. A chip fills at most its ChipLength,
// and a chip that is absent or short only what it holds; the rest of its share becomes zero
// (CheckChips tells the caller whether the set is complete). A chip file that exists but cannot be
// read throws DataError(MissingInput); an archive that is damaged, or a member that is larger than
// its chip or encrypted, throws DataError(BadData) naming the archive and the member. An archive is
// read in one pass for all the rows.
void AssembleImage(Image& image, const RomSet& set, const std::vector<ChipRow>& rows);

// The three interleave rules, with the same treatment of absent and short chips. Each fills
// 2n (pair) or 4n (quad) bytes from `offset` on; the range must lie inside the image.
void ReadChipPairBytes(Image& image, const std::filesystem::path& folder, const ChipName& a,
                       const ChipName& b, uint32_t offset, uint32_t n);
void ReadChipPairWords(Image& image, const std::filesystem::path& folder, const ChipName& a,
                       const ChipName& b, uint32_t offset, uint32_t n);
void ReadChipQuadBytes(Image& image, const std::filesystem::path& folder, const ChipName& a,
                       const ChipName& b, const ChipName& c, const ChipName& d, uint32_t offset,
                       uint32_t n);

// Replaces the image's bytes with the file's from offset 0, as far as the file reaches; a longer
// file contributes only the image's size. Returns the count of bytes filled. Throws
// DataError(MissingInput) when the file cannot be opened.
size_t ReadImageFile(Image& image, const std::filesystem::path& file);
// Writes the whole image to the file atomically: the file holds all of it or is left as it was.
// Throws DataError(WriteFailed).
void WriteImageFile(const Image& image, const std::filesystem::path& file);

}  // namespace facetry
