#pragma once
// Chip files and the three ways the boards interleave them into a memory image.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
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
