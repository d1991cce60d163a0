#pragma once
// Chip files and the three ways the boards interleave them into a memory image.
#include <cstdint>
#include <filesystem>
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

// A chip that is absent or shorter than its share: folder/name with expected and actual size.
struct ChipProblem {
  std::filesystem::path path;  // the primary name when the chip is absent
  int64_t expected = 0;
  int64_t actual = -1;  // -1: absent
  std::string Describe() const;
};

// Resolves each chip of `rows` in `folder` (first name found wins) and lists what is missing or
// short; an empty result means the set is complete.
std::vector<ChipProblem> CheckChips(const std::filesystem::path& folder,
                                    const std::vector<ChipRow>& rows);
// Newest modification time among the chips that exist, as a file_time_type.
std::filesystem::file_time_type NewestChipTime(const std::filesystem::path& folder,
                                               const std::vector<ChipRow>& rows);
// Fills `image` from the chips of every row, in row order. The set must be complete
// (CheckChips); a chip that cannot be read throws DataError(MissingInput).
void AssembleImage(Image& image, const std::filesystem::path& folder,
                   const std::vector<ChipRow>& rows);

void ReadChipPairBytes(Image& image, const std::filesystem::path& folder, const ChipName& a,
                       const ChipName& b, uint32_t offset, uint32_t n);
void ReadChipPairWords(Image& image, const std::filesystem::path& folder, const ChipName& a,
                       const ChipName& b, uint32_t offset, uint32_t n);
void ReadChipQuadBytes(Image& image, const std::filesystem::path& folder, const ChipName& a,
                       const ChipName& b, const ChipName& c, const ChipName& d, uint32_t offset,
                       uint32_t n);

// Replaces the image's bytes with the file's from offset 0, as far as the file reaches.
void ReadImageFile(Image& image, const std::filesystem::path& file);
// Writes the whole image to the file atomically.
void WriteImageFile(const Image& image, const std::filesystem::path& file);

}  // namespace facetry
