#pragma once
// The `vr` half of the demo set: a few recognisable shapes (boxes, pyramids, cylinders, spheres,
// tori) laid out on a grid, written through the Model 1 encoder, with the listing vr.txt that
// carries their colours and model names and the palette picture the colours come from.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo/bmp_writer.h"
#include "demo/model1_encoder.h"
#include "rom/images.h"

namespace demo {

struct VrDemo {
  // V60Data, TgpModel and TgpData as the chips hold them; TgpColor as the listing sets it and
  // TgpPalette as the picture is sampled.
  std::unique_ptr<TGP_ROM::Images> images;
  std::vector<uint32_t> palette;             // 4096 entries, red | green << 8 | blue << 16
  std::vector<EncodedModel1Object> objects;  // 0 is the empty object, then the shapes
  std::vector<int32_t> tableObject;          // per table entry: its index in `objects`
  std::string listing;                       // vr.txt (as written, or the tests' fixture)
  int32_t skippedColourLines = 0;            // malformed colour lines in the listing
  int32_t skippedModelLines = 0;             // malformed model lines
  // models/ as the import leaves it: file name and contents, in name order.
  std::vector<std::pair<std::string, std::string>> modelFiles;
  Picture palettePicture{512, 512, 0};  // palette.bmp
};

// With `malformedLines` the listing also holds lines the import must skip or never read: a
// fixture for the tests. The demo set a user writes has none, so that its first run is clean.
VrDemo BuildVrDemo(bool malformedLines = false);

// The 4096 palette colours of the demo picture: the fixed first entries, colours of the 32
// channel levels up to entry 896, then the filler that depends on the column only.
std::vector<uint32_t> DemoPalette();
// A 512 x 512 picture of 64 x 64 cells whose edges drift by up to a pixel; cell (row j, column
// k) holds entry 64j + k.
Picture PalettePicture(const std::vector<uint32_t>& palette);

// The files WriteVrDemo writes, relative to its folder.
std::vector<std::filesystem::path> VrDemoFiles();
// Writes vr/ with its 14 chips, vr.txt and palette.bmp into `dir`.
void WriteVrDemo(const std::filesystem::path& dir);

}  // namespace demo
