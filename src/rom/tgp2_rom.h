#pragma once
// The Model 2 memory images (set `daytona`) and the three table files.
#include <filesystem>
#include <iosfwd>
#include <vector>

#include "rom/chips.h"
#include "rom/image.h"

namespace TGP2_ROM {

struct Images {
  facetry::Image Tgp2Model{"Tgp2Model", 0x1000000};        // tgp2_model.bin
  facetry::Image Tgp2Data{"Tgp2Data", 0x1000000};          // tgp2_data.bin
  facetry::Image Tgp2Textures{"Tgp2Textures", 0x1000000};  // tgp2_textures.bin (table)
  facetry::Image Tgp2Palette{"Tgp2Palette", 0x4000};       // tgp2_palette.bin (table)
  facetry::Image Rgb555To888{"Rgb555To888", 0x20000};      // RGB555to888Table.bin (table)
};

const std::vector<facetry::ChipRow>& Tgp2ModelRows();
const std::vector<facetry::ChipRow>& Tgp2DataRows();

// The three table files, each with the size of the image it fills.
struct TableFile {
  const char* name;
  size_t size;
};
const std::vector<TableFile>& TableFiles();

// Assemble one image from the chips of the daytona set in `dir` (daytona/, daytona.zip or
// daytona.7z), row by row; an absent or short chip leaves zeros in its share.
void BuildTgp2Model(const std::filesystem::path& dir, Images& images);
void BuildTgp2Data(const std::filesystem::path& dir, Images& images);

// Loading in two phases, so that a start can check everything it needs before it writes
// anything. CheckTgp2Images finds the daytona set (see FindRomSet: in `dir`, then in `roms`),
// reads every usable cache (see LoadCache) and the three table files, which are always read from
// `dir`, and lists what is missing, short or unreadable among the chips of the images without a
// usable cache and the table files; it writes nothing. FinishTgp2Images then assembles the other
// images from the set and caches them. Nothing in the set is created or changed. A damaged
// archive or a member refused throws DataError(BadData).
struct Tgp2Plan {
  std::vector<facetry::ChipProblem> problems;  // empty: the set is complete
  std::vector<bool> fromCache;                 // Tgp2Model, Tgp2Data: read from their caches
  std::vector<std::string> setAside;           // why each cache that is there is not used
  bool noSet = false;   // no daytona set at all, and an image without a usable cache
  facetry::RomSet set;  // where the chips are read from
};
// The cache files and their record are read from and written to `cacheDir`.
Tgp2Plan CheckTgp2Images(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                         Images& images, std::ostream& log, const std::filesystem::path& roms = {});
// With `deferred`, FinishTgp2Images leaves the caches it assembles there for the caller to put
// in place (CommitAndRecordCaches), so that their wait for the disk overlaps later work.
void FinishTgp2Images(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                      Images& images, const Tgp2Plan& plan, std::ostream& log,
                      std::vector<facetry::PendingCache>* deferred = nullptr);
// "the Model 2 files in DIR are incomplete:" (or, without the set, that the set is missing: no
// folder, zip or 7z) and one line per problem.
[[noreturn]] void ThrowIncomplete(const std::filesystem::path& dir, const Tgp2Plan& plan);

// Both phases; throws DataError(MissingInput) naming every problem before anything is written.
void LoadTgp2Images(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                    Images& images, std::ostream& log, const std::filesystem::path& roms = {});
void LoadTgp2Images(const std::filesystem::path& dir, Images& images, std::ostream& log);

}  // namespace TGP2_ROM
