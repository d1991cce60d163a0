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

// Assemble one image from the chips in `dir`/daytona/, row by row; an absent or short chip leaves
// zeros in its share.
void BuildTgp2Model(const std::filesystem::path& dir, Images& images);
void BuildTgp2Data(const std::filesystem::path& dir, Images& images);

// Makes the five Model 2 images ready from the data folder `dir`: the chip images from their
// cache files when usable (exact size, not older than any chip), otherwise assembled from
// daytona/ and cached; the three table files are always read. Throws DataError(MissingInput)
// naming every missing or short chip and every missing table file before anything is written.
// Nothing in daytona/ is created or changed. The cache files are read from and written to
// `cacheDir` (the data folder in the three-argument form).
void LoadTgp2Images(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                    Images& images, std::ostream& log);
void LoadTgp2Images(const std::filesystem::path& dir, Images& images, std::ostream& log);

}  // namespace TGP2_ROM
