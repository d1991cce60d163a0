#pragma once
// Synthetic ROM sets for the ROM tests: every chip is filled from a seed derived from its file
// name, so that a test can compute where each byte of each chip must land.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rom/images.h"
#include "rom/sets.h"

namespace rom_set {

namespace fs = std::filesystem;
using facetry::ChipRow;
using facetry::Interleave;

// FNV-1a of the file name: a chip's content depends on its name only.
inline uint32_t Seed(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash;
}

// Neighbouring bytes differ, and two chips differ at the same position.
inline uint8_t ChipByte(uint32_t seed, uint32_t i) {
  return static_cast<uint8_t>(i * 7 + (i >> 8) * 3 + (i >> 16) + seed + (seed >> 8));
}

inline std::vector<uint8_t> ChipBytes(const std::string& name, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  const uint32_t seed = Seed(name);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = ChipByte(seed, i);
  return bytes;
}

inline void WriteFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Writes every chip of `rows` under its first name, at its dump's size.
inline void WriteChips(const fs::path& folder, const std::vector<ChipRow>& rows) {
  fs::create_directories(folder);
  for (const ChipRow& row : rows)
    for (const facetry::ChipName& chip : row.chips)
      WriteFile(folder / chip.primary(), ChipBytes(chip.primary(), facetry::ChipLength(row, chip)));
}

inline void WriteModel1Set(const fs::path& dir) {
  for (const auto* rows :
       {&TGP_ROM::V60DataRows(), &TGP_ROM::TgpModelRows(), &TGP_ROM::TgpDataRows()})
    WriteChips(dir / "vr", *rows);
}

inline const std::vector<std::pair<std::string, uint32_t>>& TableFiles() {
  static const std::vector<std::pair<std::string, uint32_t>> tables = {
      {"tgp2_textures.bin", 0x1000000},
      {"tgp2_palette.bin", 0x4000},
      {"RGB555to888Table.bin", 0x20000}};
  return tables;
}

// The daytona chips and the three table files (filled like chips, from their names).
inline void WriteModel2Set(const fs::path& dir) {
  WriteChips(dir / "daytona", TGP2_ROM::Tgp2ModelRows());
  WriteChips(dir / "daytona", TGP2_ROM::Tgp2DataRows());
  for (const auto& [name, size] : TableFiles()) WriteFile(dir / name, ChipBytes(name, size));
}

// The image the rows must give, placed byte by byte exactly as the interleave rules read;
// `chipBytes(name, n)` supplies each chip (an empty result: absent); a chip gives at most its
// dump's size, and the rest of its share is zero.
template <typename ChipSource>
std::vector<uint8_t> Expected(size_t size, const std::vector<ChipRow>& rows, ChipSource chipBytes) {
  std::vector<uint8_t> image(size, 0);
  for (const ChipRow& row : rows) {
    std::vector<std::vector<uint8_t>> chips;
    for (const facetry::ChipName& chip : row.chips) {
      const uint32_t length = facetry::ChipLength(row, chip);
      chips.push_back(chipBytes(chip.primary(), length));
      chips.back().resize(std::min<size_t>(chips.back().size(), length));
      chips.back().resize(row.n, 0);
    }
    const auto& a = chips[0];
    const auto& b = chips[1];
    for (uint32_t i = 0; i < row.n; ++i) switch (row.rule) {
        case Interleave::PairBytes:
          image[row.offset + 2 * i] = a[i];
          image[row.offset + 2 * i + 1] = b[i];
          break;
        case Interleave::PairWords:
          if (i % 2 == 0) {
            image[row.offset + 2 * i] = a[i];
            image[row.offset + 2 * i + 1] = a[i + 1];
            image[row.offset + 2 * i + 2] = b[i];
            image[row.offset + 2 * i + 3] = b[i + 1];
          }
          break;
        case Interleave::QuadBytes:
          for (int k = 0; k < 4; ++k) image[row.offset + 4 * i + k] = chips[k][i];
          break;
      }
  }
  return image;
}

inline std::vector<uint8_t> Expected(size_t size, const std::vector<ChipRow>& rows) {
  return Expected(size, rows, ChipBytes);
}

inline std::vector<uint8_t> ReadFile(const fs::path& file) {
  std::vector<uint8_t> bytes(fs::file_size(file));
  std::ifstream(file, std::ios::binary)
      .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Every file under `folder` with its size and modification time, to show that nothing changed.
inline std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot(
    const fs::path& folder) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    files[fs::relative(entry.path(), folder).string()] = {
        entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
  return files;
}

}  // namespace rom_set
