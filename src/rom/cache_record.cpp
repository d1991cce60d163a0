/*
 * Reads and writes the text record that ties caches to the chip files behind them, and supplies
 * the stamps and checksums it stores. An update parses the old record, replaces entries by cache
 * name and writes the whole text back. CacheRecordText and ParseRecord must agree on the format,
 * since text the parser refuses is read back as an empty record.
 */
#include "rom/cache_record.h"

#include <sys/stat.h>
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// The library picks the widest vector unit the processor has (AVX2, AVX-512) at run time.
#include <xxh_x86dispatch.h>
// Pastes a suffix to the function name: XXH3_64bits becomes XXH3_64bits_dispatch. Both variants
// give the same checksum, so a record stays valid across processors.
#define FACETRY_XXH3(call) call##_dispatch
#else
#define FACETRY_XXH3(call) call
#endif

#include <cinttypes>
#include <cstdio>
#include <new>
#include <sstream>

#include "base/data_error.h"
#include "sys/files.h"

namespace facetry {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "facetry cache record 1";

// Chip paths are written as they are; names with spaces or line breaks are not ours.
bool PlainPath(const std::string& path) {
  // The parser splits fields at whitespace: "a b.ic1" would be read as path "a" with "b.ic1" as
  // its size, and the whole record refused.
  return !path.empty() && path.find_first_of(" \t\r\n") == std::string::npos;
}

// Entries are added as lines are read, so on false the record may be partly filled and the caller
// must discard it.
bool ParseRecord(const std::string& text, CacheRecord& record) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return false;
  CacheEntry* entry = nullptr;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "end") return true;
    if (kind == "cache") {
      CacheEntry e;
      std::string checksum;
      if (!(words >> e.cache >> e.size >> checksum) || checksum.size() != 16) return false;
      size_t used = 0;
      try {
        e.checksum = std::stoull(checksum, &used, 16);
      } catch (const std::exception&) {
        return false;
      }
      // stoull stops quietly at the first character that is not a hex digit: "00000000000000zz"
      // gives used = 14 and is refused here.
      if (used != 16) return false;
      record.entries.push_back(std::move(e));
      // Taken anew after every push_back, which may move the entries; the chip lines that follow
      // belong to this cache.
      entry = &record.entries.back();
    } else if (kind == "chip" && entry) {
      ChipStamp stamp;
      char dot = 0;
      // Reading the seconds stops at the dot, and the nanoseconds are read as decimal despite
      // leading zeros: "12.000000005" gives 12 and 5.
      if (!(words >> stamp.path >> stamp.size >> stamp.changeSeconds >> dot >>
            stamp.changeNanoseconds) ||
          dot != '.')
        return false;
      entry->chips.push_back(std::move(stamp));
    } else {
      return false;
    }
  }
  return false;  // no "end": not a whole record
}

}  // namespace

// The pointer leads into entries, so a Put that adds an entry may invalidate it.
const CacheEntry* CacheRecord::Find(const std::string& cache) const {
  for (const CacheEntry& entry : entries)
    if (entry.cache == cache) return &entry;
  return nullptr;
}

void CacheRecord::Put(CacheEntry entry) {
  for (CacheEntry& existing : entries)
    if (existing.cache == entry.cache) {
      existing = std::move(entry);
      return;
    }
  entries.push_back(std::move(entry));
}

CacheRecord ReadCacheRecord(const fs::path& dir) {
  CacheRecord record;
  const fs::path file = dir / kCacheRecordFile;
  const files::InputState state = files::ProbeInput(file);
  if (state.kind == files::InputState::Absent) return record;
  // A FIFO or device here is not something to replace unasked, nor to wait on.
  if (state.kind == files::InputState::NotAFile || state.kind == files::InputState::LinkLoop)
    throw DataError(Fault::MissingInput,
                    "cannot use the cache record " + file.string() + ": " + state.Describe() +
                        "; remove it, and the caches are checked again",
                    {.file = file.string()});
  try {
    const std::vector<uint8_t> bytes = files::ReadRegularFile(file, kMostCacheRecordBytes);
    if (!ParseRecord(std::string(bytes.begin(), bytes.end()), record)) record = {};
  } catch (const DataError&) {
    record = {};  // unreadable or too large: every cache is built again and the record rewritten
  }
  return record;
}

std::string CacheRecordText(const CacheRecord& record) {
  std::string text = std::string(kHeader) + "\n";
  // Holds only the numbers, at most 65 characters with the terminator; names of any length are
  // appended outside it.
  char line[96];
  for (const CacheEntry& entry : record.entries) {
    // Padded with zeros because the parser insists on 16 digits: 0xab is written as
    // 00000000000000ab.
    std::snprintf(line, sizeof line, " %" PRIu64 " %016" PRIx64 "\n", entry.size, entry.checksum);
    text += "cache " + entry.cache + line;
    for (const ChipStamp& chip : entry.chips) {
      std::snprintf(line, sizeof line, " %" PRId64 " %" PRId64 ".%09" PRId64 "\n", chip.size,
                    chip.changeSeconds, chip.changeNanoseconds);
      text += "chip " + chip.path + line;
    }
  }
  return text + "end\n";
}

void UpdateCacheRecord(const fs::path& dir, const std::vector<CacheEntry>& entries) {
  if (entries.empty()) return;
  CacheRecord record = ReadCacheRecord(dir);
  for (const CacheEntry& entry : entries) {
    // Checked before the file is written, so a refused name leaves the old record in place.
    for (const ChipStamp& chip : entry.chips)
      if (!PlainPath(chip.path))
        throw DataError(Fault::WriteFailed, "cannot record chip file name '" + chip.path + "'");
    record.Put(entry);
  }
  files::WriteFileAtomic(dir / kCacheRecordFile, CacheRecordText(record));
}

bool StampChip(const fs::path& dir, const std::string& relative, ChipStamp& stamp) {
  struct stat info;
  // An absolute path in `relative` replaces `dir` when joined, which is how chips outside the data
  // folder are stamped. On false the stamp is untouched.
  if (::stat((dir / relative).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  stamp.path = relative;
  stamp.size = static_cast<int64_t>(info.st_size);
  stamp.changeSeconds = static_cast<int64_t>(info.st_ctim.tv_sec);
  stamp.changeNanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
  return true;
}

uint64_t CacheChecksum(std::span<const uint8_t> bytes) {
  return FACETRY_XXH3(XXH3_64bits)(bytes.data(), bytes.size());
}

struct ChecksumStream::State {
  XXH3_state_t* state = XXH3_createState();
  ~State() { XXH3_freeState(state); }
};

ChecksumStream::ChecksumStream() : state_(std::make_unique<State>()) {
  if (!state_->state) throw std::bad_alloc();
  XXH3_64bits_reset(state_->state);
}

// Defined here, where State is complete, as unique_ptr needs that to delete it.
ChecksumStream::~ChecksumStream() = default;

void ChecksumStream::Add(std::span<const uint8_t> bytes) {
  FACETRY_XXH3(XXH3_64bits_update)(state_->state, bytes.data(), bytes.size());
}

// Leaves the state as it is, so more bytes can be added afterwards.
uint64_t ChecksumStream::Digest() const {
  return XXH3_64bits_digest(state_->state);
}

}  // namespace facetry
