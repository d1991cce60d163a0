#pragma once
// The Model 1 memory images (set `vr`, see VrSet).
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "rom/caches.h"
#include "rom/image.h"
#include "rom/sets.h"

namespace TGP_ROM {

struct Images {
  facetry::Image V60Data = facetry::MakeImage(facetry::VrSet(), "V60Data");
  facetry::Image TgpModel = facetry::MakeImage(facetry::VrSet(), "TgpModel");
  facetry::Image TgpData = facetry::MakeImage(facetry::VrSet(), "TgpData");
  facetry::Image TgpColor = facetry::MakeImage(facetry::VrSet(), "TgpColor");
  facetry::Image TgpPalette = facetry::MakeImage(facetry::VrSet(), "TgpPalette");
  facetry::ImageList List() { return {&V60Data, &TgpModel, &TgpData, &TgpColor, &TgpPalette}; }
  facetry::ConstImageList List() const {
    return {&V60Data, &TgpModel, &TgpData, &TgpColor, &TgpPalette};
  }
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

// Makes the five Model 1 images ready: LoadSet of VrSet, an Optional set, so this never throws
// for Model 1 files (the start-up does not need them); the result lists the chip images that are
// not ready, for a caller that does. The caches, tgp_color.bin and tgp_palette.bin are read from
// `cacheDir` and the caches written there (the data folder in the three-argument form).
// CacheCheck::SizeAndStamps is for a caller that never reads the images (the Model 2 start-up).
// With `deferred`, the caches assembled are left there for the caller to put in place
// (CommitAndRecordCaches).
Model1Load LoadTgpImages(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                         Images& images, std::ostream& log, const std::filesystem::path& roms = {},
                         facetry::CacheCheck check = facetry::CacheCheck::Full,
                         std::vector<facetry::PendingCache>* deferred = nullptr,
                         const facetry::SetTable& set = facetry::VrSet());
Model1Load LoadTgpImages(const std::filesystem::path& dir, Images& images, std::ostream& log);

}  // namespace TGP_ROM
