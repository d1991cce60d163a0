#pragma once
// Checking a set's chips against the known good dumps: each chip found, with the length its rows
// read and the CRC32 of its row in the set tables.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rom/interleave.h"
#include "rom/set_source.h"

namespace facetry {

enum class ChipStatus {
  Good,         // the right length and CRC32, under one of its names
  Renamed,      // the right length and CRC32, under another name
  WrongCrc,     // the right length, another CRC32
  WrongLength,  // another length (its CRC32 is not computed)
  Missing,      // not in the set
  Unreadable,   // the archive or the member cannot be read, or the member is refused
};

struct ChipVerdict {
  std::string chip;  // the chip's first name
  ChipStatus status = ChipStatus::Missing;
  std::string foundAs;  // the file or member name when it is not the chip's first name
  int64_t expectedLength = 0;
  int64_t foundLength = -1;             // -1: unknown
  std::optional<uint32_t> expectedCrc;  // none: no known good dump
  std::optional<uint32_t> foundCrc;     // computed for chips of the right length
  std::string problem;                  // Unreadable: why
  std::string standIn = {};             // Missing: the supplied file read in place of its image
  std::string foundIn = {};  // found in a parent's folder or archive (a clone's chip): that place
  bool good() const { return status == ChipStatus::Good || status == ChipStatus::Renamed; }
};

// One verdict per chip of `rows`, in row order. An archive is read in one pass; a damaged
// archive makes every chip Unreadable with its message rather than throwing.
std::vector<ChipVerdict> VerifyChips(const RomSet& set, const std::vector<ChipRow>& rows);

}  // namespace facetry
