#pragma once
// The record kept beside the cache files: for each cache, its size and checksum and the size and
// change time of every chip file it was built from. A cache is used only when its record entry
// matches the chips that are there and its bytes match the checksum; otherwise it is built
// again. Change times (not modification times) are compared because a copy that keeps the old
// modification time (cp -p) still gets a new change time.
//
// The checksum is XXH3 (64 bits); it can be fed piece by piece, so that a reader can check a
// cache as it reads it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace facetry {

inline constexpr const char* kCacheRecordFile = "cache_record.txt";
// A record is a few lines per cache and chip; a larger file is not one of this program's.
inline constexpr size_t kMostCacheRecordBytes = 1 << 20;

// A chip file as it was when a cache was built from it.
struct ChipStamp {
  std::string path;  // relative to the data folder: "daytona/mpr-16523.ic16"
  int64_t size = 0;
  int64_t changeSeconds = 0;
  int64_t changeNanoseconds = 0;
  bool operator==(const ChipStamp&) const = default;
};

struct CacheEntry {
  std::string cache;  // "tgp2_model.bin"
  uint64_t size = 0;
  uint64_t checksum = 0;
  std::vector<ChipStamp> chips;  // in the order of the image's chip rows
};

struct CacheRecord {
  std::vector<CacheEntry> entries;
  const CacheEntry* Find(const std::string& cache) const;
  void Put(CacheEntry entry);  // replaces the entry of the same cache
};

// The record in `dir`; an absent or unreadable record, one larger than kMostCacheRecordBytes, or
// one this program did not write, is an empty record (every cache is then built again). Throws
// DataError(MissingInput) naming it when something other than a file stands at its name (a
// FIFO, a device, a folder).
CacheRecord ReadCacheRecord(const std::filesystem::path& dir);
std::string CacheRecordText(const CacheRecord& record);
// Replaces the entries of `entries`' caches in the record in `dir`, keeping the others; written
// atomically. Throws DataError(WriteFailed).
void UpdateCacheRecord(const std::filesystem::path& dir, const std::vector<CacheEntry>& entries);

// The stamp of an existing chip file; false when it cannot be examined.
bool StampChip(const std::filesystem::path& dir, const std::string& relative, ChipStamp& stamp);

// XXH3-64 of a whole buffer, and the same fed in pieces.
uint64_t CacheChecksum(std::span<const uint8_t> bytes);
class ChecksumStream {
 public:
  ChecksumStream();
  ~ChecksumStream();
  ChecksumStream(const ChecksumStream&) = delete;
  ChecksumStream& operator=(const ChecksumStream&) = delete;
  void Add(std::span<const uint8_t> bytes);
  uint64_t Digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace facetry
