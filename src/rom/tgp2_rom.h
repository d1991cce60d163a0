#pragma once
// The Model 2 memory images (set `daytona`, see DaytonaSet) and the three table files.
#include <filesystem>
#include <iosfwd>
#include <vector>

#include "rom/caches.h"
#include "rom/image.h"
#include "rom/sets.h"

namespace TGP2_ROM {

struct Images {
  facetry::Image Tgp2Model = facetry::MakeImage(facetry::DaytonaSet(), "Tgp2Model");
  facetry::Image Tgp2Data = facetry::MakeImage(facetry::DaytonaSet(), "Tgp2Data");
  facetry::Image Tgp2Textures = facetry::MakeImage(facetry::DaytonaSet(), "Tgp2Textures");
  facetry::Image Tgp2Palette = facetry::MakeImage(facetry::DaytonaSet(), "Tgp2Palette");
  facetry::Image Rgb555To888 = facetry::MakeImage(facetry::DaytonaSet(), "Rgb555To888");
  facetry::ImageList List() {
    return {&Tgp2Model, &Tgp2Data, &Tgp2Textures, &Tgp2Palette, &Rgb555To888};
  }
  facetry::ConstImageList List() const {
    return {&Tgp2Model, &Tgp2Data, &Tgp2Textures, &Tgp2Palette, &Rgb555To888};
  }
};

const std::vector<facetry::ChipRow>& Tgp2ModelRows();
const std::vector<facetry::ChipRow>& Tgp2DataRows();
const std::vector<facetry::ChipRow>& Tgp2TexturesRows();

// Assemble one image from the chips of the daytona set in `dir` (daytona/, daytona.zip or
// daytona.7z), row by row; an absent or short chip leaves zeros in its share.
void BuildTgp2Model(const std::filesystem::path& dir, Images& images);
void BuildTgp2Data(const std::filesystem::path& dir, Images& images);

// The two phases of the load (CheckSet and FinishSet of DaytonaSet, a Required set), so that a
// start can check everything it needs before it writes anything. The set is looked for in
// `dir`, then in `roms`; the table files are always read from `dir`; the cache files and their
// record are read from and written to `cacheDir`.
using Tgp2Plan = facetry::SetLoad;
// `set` is daytona or one of its clones.
Tgp2Plan CheckTgp2Images(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                         Images& images, std::ostream& log, const std::filesystem::path& roms = {},
                         const facetry::SetTable& set = facetry::DaytonaSet());
void FinishTgp2Images(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                      Tgp2Plan& plan, std::ostream& log,
                      std::vector<facetry::PendingCache>* deferred = nullptr);

// The tables a running game writes into the board's memory, which no ROM set holds: the palette
// (Tgp2Palette) and the colour table (Rgb555To888).
bool FromRunningGame(const facetry::ImageTable& table);
// Takes the running game's tables that are not there out of `plan`'s problems, leaving their
// images empty (Absent): the run goes without them.
void LeaveOutGameTables(Tgp2Plan& plan);

// Both phases; throws DataError(MissingInput) naming every problem before anything is written.
void LoadTgp2Images(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                    Images& images, std::ostream& log, const std::filesystem::path& roms = {},
                    const facetry::SetTable& set = facetry::DaytonaSet());
void LoadTgp2Images(const std::filesystem::path& dir, Images& images, std::ostream& log);

}  // namespace TGP2_ROM
