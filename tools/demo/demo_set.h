#pragma once
// The bundled demo ROM set: small synthetic but complete `daytona` and `vr` sets.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "demo/model2_encoder.h"
#include "rom/interleave.h"
#include "rom/sets.h"

namespace demo {

struct DemoImages {
  std::unique_ptr<TGP2_ROM::Images> images;
  EncodedModel model;  // the object at 0x0283FBB4
};
// The five Model 2 images of the demo set, with the full colour table.
DemoImages BuildDemoImages();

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

// Every file WriteDemoSet writes, relative to its folder.
std::vector<std::filesystem::path> DemoSetFiles();

// Writes the demo set into `dir`: daytona/ with every chip, the three table files and the
// eight sheet bitmaps; vr/ with every chip, vr.txt and palette.bmp.
void WriteDemoSet(const std::filesystem::path& dir);

}  // namespace demo
