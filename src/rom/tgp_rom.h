#pragma once
// The Model 1 memory images (set `vr`).
#include <filesystem>
#include <iosfwd>
#include <vector>

#include "rom/chips.h"
#include "rom/image.h"

namespace TGP_ROM {

struct Images {
  facetry::Image V60Data{"V60Data", 0x100000};      // v60_data.bin
  facetry::Image TgpModel{"TgpModel", 0x1000000};   // tgp_model.bin
  facetry::Image TgpData{"TgpData", 0x200000};      // tgp_data.bin
  facetry::Image TgpColor{"TgpColor", 0x100000};    // tgp_color.bin, 524288 16-bit entries
  facetry::Image TgpPalette{"TgpPalette", 0x4000};  // tgp_palette.bin, 4096 32-bit entries
};

// The rows of the `vr` table, per image.
const std::vector<facetry::ChipRow>& V60DataRows();
const std::vector<facetry::ChipRow>& TgpModelRows();
const std::vector<facetry::ChipRow>& TgpDataRows();

// Assemble one image from the chips in `dir`/vr/, row by row; an absent or short chip leaves
// zeros in its share.
void BuildV60Data(const std::filesystem::path& dir, Images& images);
void BuildTgpModel(const std::filesystem::path& dir, Images& images);
void BuildTgpData(const std::filesystem::path& dir, Images& images);

// Makes the five Model 1 images ready from the data folder `dir`. Each chip image is read from
// its cache file when that has exactly the image's size and is not older than any of its chips;
// otherwise it is assembled from vr/ and cached. A missing vr/ folder skips the chip images with
// one notice on `log`; an incomplete one gives a warning naming the chips, and the image is
// assembled from what is there without a cache. tgp_color.bin and tgp_palette.bin are read when
// present and never created. Never throws for Model 1 files: the start-up does not need them.
// Nothing in vr/ is created or changed. The cache files are read from and written to `cacheDir`
// (the data folder in the three-argument form).
void LoadTgpImages(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                   Images& images, std::ostream& log);
void LoadTgpImages(const std::filesystem::path& dir, Images& images, std::ostream& log);

}  // namespace TGP_ROM
