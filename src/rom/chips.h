#pragma once
// Chip files and the three ways the boards interleave them into a memory image, and the raw
// image files (caches and tables) that stand in for them.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "rom/image.h"

namespace facetry {

enum class Interleave {
  PairBytes,  // ReadChipPairBytes: A[i], B[i]
  PairWords,  // ReadChipPairWords: A[2i], A[2i+1], B[2i], B[2i+1]
  QuadBytes,  // ReadChipQuadBytes: A[i], B[i], C[i], D[i]
};

// One chip position: the file name to look for first, then accepted other names.
struct ChipName {
  std::vector<std::string> names;
  const std::string& primary() const { return names.front(); }
};

// One row of a ROM set table: which chips fill which part of which image.
struct ChipRow {
  Interleave rule;
  std::vector<ChipName> chips;  // A, B (, C, D)
  uint32_t offset;              // image offset of the first byte filled
  uint32_t n;                   // bytes read from each chip
};

// A file that is absent or shorter than needed: folder/name with expected and actual size.
struct ChipProblem {
  std::filesystem::path path;  // the primary name when the chip is absent
  int64_t expected = 0;
  int64_t actual = -1;  // -1: absent
  std::string Describe() const;
};

// The chip file that stands at a position: the first of its names that is a regular file in
// `folder`, or an empty path when none is.
std::filesystem::path FindChip(const std::filesystem::path& folder, const ChipName& chip);
// Number of chip files that `rows` read.
int CountChips(const std::vector<ChipRow>& rows);

// Resolves each chip of `rows` in `folder` (first name found wins) and lists what is missing or
// short; an empty result means the set is complete. Looks at file sizes only.
std::vector<ChipProblem> CheckChips(const std::filesystem::path& folder,
                                    const std::vector<ChipRow>& rows);
// Newest modification time among the chips that exist; file_time_type::min() when none does.
std::filesystem::file_time_type NewestChipTime(const std::filesystem::path& folder,
                                               const std::vector<ChipRow>& rows);

// Whether an image's cache file can stand in for its chips.
enum class CacheState {
  Usable,     // exactly the image's size and not older than any chip that exists
  Absent,     // no regular file of that name
  WrongSize,  // a file of another size
  Stale,      // older than one of the chips
};
CacheState CheckCache(const std::filesystem::path& cache, const Image& image,
                      const std::filesystem::path& folder, const std::vector<ChipRow>& rows);
// The line that says why a cache file is set aside ("" for Usable and Absent).
std::string CacheNotice(CacheState state, const std::filesystem::path& cache, const Image& image);
// Writes an assembled image's cache file. A failure costs only time on the next start, so it is
// reported on `log` as a warning (no partial file is left) and the loaded image stays in use.
void WriteCache(const Image& image, const std::filesystem::path& cache, std::ostream& log);

// Fills `image` from the chips of every row, in row order. A chip that is absent or short fills
// only what it holds; the rest of its share becomes zero (CheckChips tells the caller whether
// the set is complete). A chip that exists but cannot be read throws DataError(MissingInput).
void AssembleImage(Image& image, const std::filesystem::path& folder,
                   const std::vector<ChipRow>& rows);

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
