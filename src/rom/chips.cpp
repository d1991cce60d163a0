#include "rom/chips.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>

#include "rom/data_error.h"
#include "rom/files.h"

namespace facetry {

namespace fs = std::filesystem;

namespace {

// Interleaving runs over blocks of a fixed count so that the compiler can turn each block into
// vector shuffles; the tail (never present with the board's chip sizes) goes byte by byte.
constexpr size_t kBlock = 64;

void InterleavePairBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (size_t k = 0; k < kBlock; ++k) {
      out[2 * (i + k)] = a[i + k];
      out[2 * (i + k) + 1] = b[i + k];
    }
  for (; i < n; ++i) {
    out[2 * i] = a[i];
    out[2 * i + 1] = b[i];
  }
}

// n: bytes per chip (even). Two bytes of A, then two bytes of B, in file order.
void InterleavePairWords(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
  const size_t words = n / 2;
  size_t i = 0;
  for (; i + kBlock <= words; i += kBlock)
    for (size_t k = 0; k < kBlock; ++k) {
      const size_t w = i + k;
      out[4 * w] = a[2 * w];
      out[4 * w + 1] = a[2 * w + 1];
      out[4 * w + 2] = b[2 * w];
      out[4 * w + 3] = b[2 * w + 1];
    }
  for (; i < words; ++i) {
    out[4 * i] = a[2 * i];
    out[4 * i + 1] = a[2 * i + 1];
    out[4 * i + 2] = b[2 * i];
    out[4 * i + 3] = b[2 * i + 1];
  }
}

void InterleaveQuadBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c,
                         const uint8_t* d, size_t n) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (size_t k = 0; k < kBlock; ++k) {
      out[4 * (i + k)] = a[i + k];
      out[4 * (i + k) + 1] = b[i + k];
      out[4 * (i + k) + 2] = c[i + k];
      out[4 * (i + k) + 3] = d[i + k];
    }
  for (; i < n; ++i) {
    out[4 * i] = a[i];
    out[4 * i + 1] = b[i];
    out[4 * i + 2] = c[i];
    out[4 * i + 3] = d[i];
  }
}

// Up to four chips held whole in memory; the buffers are reused from row to row.
using ChipBuffers = std::array<std::vector<uint8_t>, 4>;

// Reads the first n bytes of a chip into `buffer`; what the chip lacks reads as zero.
void ReadChip(const fs::path& folder, const ChipName& chip, uint32_t n,
              std::vector<uint8_t>& buffer) {
  buffer.resize(n);
  size_t got = 0;
  const fs::path path = FindChip(folder, chip);
  if (!path.empty()) got = files::ReadPrefix(path, buffer);
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0);
}

size_t Ways(Interleave rule) {
  return rule == Interleave::QuadBytes ? 4 : 2;
}

void CheckRow(const Image& image, const ChipRow& row) {
  const size_t ways = Ways(row.rule);
  if (row.chips.size() != ways)
    throw std::invalid_argument("a chip row of " + image.name + " names " +
                                std::to_string(row.chips.size()) + " chips, not " +
                                std::to_string(ways));
  if (row.rule == Interleave::PairWords && row.n % 2 != 0)
    throw std::invalid_argument("16-bit interleave of an odd byte count into " + image.name);
  const uint64_t end = uint64_t{row.offset} + uint64_t{row.n} * ways;
  if (end > image.size())
    throw std::invalid_argument("chip row at " + Hex(row.offset) + " reaches past the end of " +
                                image.name);
}

void FillRow(Image& image, const fs::path& folder, const ChipRow& row, ChipBuffers& buffers) {
  CheckRow(image, row);
  for (size_t k = 0; k < row.chips.size(); ++k) ReadChip(folder, row.chips[k], row.n, buffers[k]);
  uint8_t* out = image.bytes.data() + row.offset;
  switch (row.rule) {
    case Interleave::PairBytes:
      InterleavePairBytes(out, buffers[0].data(), buffers[1].data(), row.n);
      break;
    case Interleave::PairWords:
      InterleavePairWords(out, buffers[0].data(), buffers[1].data(), row.n);
      break;
    case Interleave::QuadBytes:
      InterleaveQuadBytes(out, buffers[0].data(), buffers[1].data(), buffers[2].data(),
                          buffers[3].data(), row.n);
      break;
  }
}

void FillOneRow(Image& image, const fs::path& folder, ChipRow row) {
  ChipBuffers buffers;
  FillRow(image, folder, row, buffers);
}

}  // namespace

std::string ChipProblem::Describe() const {
  if (actual < 0)
    return path.string() + ": missing (" + std::to_string(expected) + " bytes needed)";
  return path.string() + ": " + std::to_string(actual) + " bytes, " + std::to_string(expected) +
         " needed";
}

fs::path FindChip(const fs::path& folder, const ChipName& chip) {
  for (const std::string& name : chip.names)
    if (files::FileSize(folder / name) >= 0) return folder / name;
  return {};
}

int CountChips(const std::vector<ChipRow>& rows) {
  int count = 0;
  for (const ChipRow& row : rows) count += static_cast<int>(row.chips.size());
  return count;
}

std::vector<ChipProblem> CheckChips(const fs::path& folder, const std::vector<ChipRow>& rows) {
  std::vector<ChipProblem> problems;
  for (const ChipRow& row : rows)
    for (const ChipName& chip : row.chips) {
      const fs::path path = FindChip(folder, chip);
      if (path.empty()) {
        problems.push_back({folder / chip.primary(), row.n, -1});
        continue;
      }
      const int64_t size = files::FileSize(path);
      if (size < row.n) problems.push_back({path, row.n, size});
    }
  return problems;
}

fs::file_time_type NewestChipTime(const fs::path& folder, const std::vector<ChipRow>& rows) {
  fs::file_time_type newest = fs::file_time_type::min();
  for (const ChipRow& row : rows)
    for (const ChipName& chip : row.chips) {
      const fs::path path = FindChip(folder, chip);
      if (path.empty()) continue;
      std::error_code error;
      const fs::file_time_type time = fs::last_write_time(path, error);
      if (!error) newest = std::max(newest, time);
    }
  return newest;
}

CacheState CheckCache(const fs::path& cache, const Image& image, const fs::path& folder,
                      const std::vector<ChipRow>& rows) {
  const int64_t size = files::FileSize(cache);
  if (size < 0) return CacheState::Absent;
  if (static_cast<uint64_t>(size) != image.size()) return CacheState::WrongSize;
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(cache, error);
  if (error || written < NewestChipTime(folder, rows)) return CacheState::Stale;
  return CacheState::Usable;
}

std::string CacheNotice(CacheState state, const fs::path& cache, const Image& image) {
  switch (state) {
    case CacheState::WrongSize:
      return "notice: " + cache.string() + " has " + std::to_string(files::FileSize(cache)) +
             " bytes, not " + std::to_string(image.size()) + "; it is set aside";
    case CacheState::Stale:
      return "notice: " + cache.string() + " is older than its chip files; it is set aside";
    case CacheState::Usable:
    case CacheState::Absent:
      break;
  }
  return "";
}

void WriteCache(const Image& image, const fs::path& cache, std::ostream& log) {
  try {
    WriteImageFile(image, cache);
  } catch (const DataError& error) {
    log << "warning: " << image.name << " is not cached: " << error.what() << "\n";
  }
}

void AssembleImage(Image& image, const fs::path& folder, const std::vector<ChipRow>& rows) {
  ChipBuffers buffers;
  for (const ChipRow& row : rows) FillRow(image, folder, row, buffers);
}

void ReadChipPairBytes(Image& image, const fs::path& folder, const ChipName& a, const ChipName& b,
                       uint32_t offset, uint32_t n) {
  FillOneRow(image, folder, {Interleave::PairBytes, {a, b}, offset, n});
}

void ReadChipPairWords(Image& image, const fs::path& folder, const ChipName& a, const ChipName& b,
                       uint32_t offset, uint32_t n) {
  FillOneRow(image, folder, {Interleave::PairWords, {a, b}, offset, n});
}

void ReadChipQuadBytes(Image& image, const fs::path& folder, const ChipName& a, const ChipName& b,
                       const ChipName& c, const ChipName& d, uint32_t offset, uint32_t n) {
  FillOneRow(image, folder, {Interleave::QuadBytes, {a, b, c, d}, offset, n});
}

size_t ReadImageFile(Image& image, const fs::path& file) {
  return files::ReadPrefix(file, image.bytes);
}

void WriteImageFile(const Image& image, const fs::path& file) {
  files::WriteFileAtomic(file, image.bytes);
}

}  // namespace facetry
