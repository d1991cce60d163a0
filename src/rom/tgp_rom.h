#pragma once
// The Model 1 memory images (set `vr`).
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/data_error.h"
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

// Assemble one image from the chips of the vr set in `dir` (vr/, vr.zip or vr.7z), row by row;
// an absent or short chip leaves zeros in its share.
void BuildV60Data(const std::filesystem::path& dir, Images& images);
void BuildTgpModel(const std::filesystem::path& dir, Images& images);
void BuildTgpData(const std::filesystem::path& dir, Images& images);

// A chip image that LoadTgpImages could not make ready, and why.
struct NotReady {
  std::string image;     // "TgpModel"
  facetry::Fault fault;  // MissingInput: no set or cache, or chips missing; BadData: a damaged set
  std::string message;
};
struct Model1Load {
  std::vector<NotReady> notReady;  // empty: all three chip images are ready
};

// Makes the five Model 1 images ready. Each chip image is read from its cache file (see
// LoadCache) or else assembled from the vr set (see FindRomSet: in `dir`, then in `roms`) and
// cached. A missing set skips the chip images with one notice on `log`; an incomplete or
// unreadable one gives a warning naming the chips, and the image is assembled from what is there
// without a cache. tgp_color.bin and tgp_palette.bin are read when present and never created.
// Never throws for Model 1 files: the start-up does not need them; the result lists the chip
// images that are not ready, for a caller that does. Nothing in the set is created or changed.
// The cache files, tgp_color.bin and tgp_palette.bin are read from `cacheDir` and the caches
// written there (the data folder in the three-argument form). With `checkCaches` false a cache
// that fits its record by size and chip stamps is mapped without reading it through for its
// checksum: for a caller that never reads the images (the Model 2 start-up), which then costs
// nothing but the mapping. With `deferred`, the caches assembled are left there for the caller
// to put in place (CommitAndRecordCaches).
Model1Load LoadTgpImages(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                         Images& images, std::ostream& log, const std::filesystem::path& roms = {},
                         bool checkCaches = true,
                         std::vector<facetry::PendingCache>* deferred = nullptr);
Model1Load LoadTgpImages(const std::filesystem::path& dir, Images& images, std::ostream& log);

}  // namespace TGP_ROM
