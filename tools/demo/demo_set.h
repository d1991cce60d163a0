#pragma once
// The bundled demo ROM set: small synthetic but complete `daytona` and `vr` sets.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "demo/model2_encoder.h"
#include "rom/sets.h"

namespace demo {

struct DemoImages {
  std::unique_ptr<TGP2_ROM::Images> images;
  EncodedModel model;  // the object at 0x0283FBB4
};
// The five Model 2 images of the demo set, with the full colour table.
DemoImages BuildDemoImages();

// A clone of the demo set with chips of its own (daytona93's): the demo's images with the demo
// model encoded once more, as the object at 0x02900000, wholly in the chips the clone replaces
// (its record in the 1 MiB program pair, its polygon list in the 512 KiB model pair, its UV
// lists and headers in the second texture pair), so that only the clone holds it.
inline constexpr int32_t kCloneObject = 0x02900000;
DemoImages BuildCloneImages();

// The bytes of chip `chip` (0 = A, 1 = B, ...) of a row: the inverse of its interleave. For
// ReadChipPairWords image bytes 4i, 4i + 1 go to chip A bytes 2i, 2i + 1 and 4i + 2, 4i + 3 to
// chip B; for the byte rules every second (fourth) byte goes to each chip. The result has the
// chip's ChipLength; the image must hold nothing in the rest of its share.
std::vector<uint8_t> ChipBytes(const facetry::Image& image, const facetry::ChipRow& row, int chip);

// The files of `set` that WriteSetFiles writes, relative to the data folder: every chip under
// <set>/, then every table file.
std::vector<std::filesystem::path> SetFiles(const facetry::SetTable& set);
// Writes the chips of each chip image of `set`, cut from `images` (which must hold every image of
// the set), into `dir`/<set>/, and each table file into `dir`, over those there.
void WriteSetFiles(const std::filesystem::path& dir, const facetry::SetTable& set,
                   const facetry::ConstImageList& images);

// Writes the daytona/ chips of `images` and its three table files into `dir`, over those there.
void WriteModel2Files(const std::filesystem::path& dir, const TGP2_ROM::Images& images);

// The clone's own chips (SetTable::own), cut from `images`, into `folder`, each under its name.
void WriteOwnChips(const std::filesystem::path& folder, const facetry::SetTable& clone,
                   const facetry::ConstImageList& images);
// Every chip of `set`, its own and its parent's, cut from `images`: the members of a
// non-merged archive of it.
std::vector<std::pair<std::string, std::vector<uint8_t>>> SetChips(
    const facetry::SetTable& set, const facetry::ConstImageList& images);

// Every file WriteDemoSet writes, relative to its folder.
std::vector<std::filesystem::path> DemoSetFiles();

// Writes the demo set into `dir`: daytona/ with every chip, the three table files and the
// eight sheet bitmaps; vr/ with every chip, vr.txt and palette.bmp.
void WriteDemoSet(const std::filesystem::path& dir);

}  // namespace demo
