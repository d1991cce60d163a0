#pragma once
// Which chip files a set has (missing, short, unreadable; their stamps), and the assembly of an
// image from them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "rom/cache_record.h"
#include "rom/image.h"
#include "rom/interleave.h"
#include "rom/set_source.h"

namespace facetry {

// A file the start needs that cannot be used: absent, shorter than needed, or something else
// than a readable file, with its expected size (0: any size).
struct ChipProblem {
  std::filesystem::path path;  // the primary name when the chip is absent
  int64_t expected = 0;
  files::InputState state;
  std::string alsoLookedIn = {};  // absent: the other places it was looked for in (a clone's)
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

// Fills `image` from the chips of every row, in row order (InterleaveRows): an absent or short
// chip leaves zeros in its share, so CheckChips tells the caller whether the set is complete.
void AssembleImage(Image& image, const RomSet& set, const std::vector<ChipRow>& rows);

}  // namespace facetry
