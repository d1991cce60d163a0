#include "demo/planted_set.h"

#include <algorithm>
#include <random>

#include "demo/demo_model.h"

namespace demo {
namespace {

// Random words over a byte range of an image: most positions there must not pass for records.
void FillRandom(facetry::Image& image, uint32_t from, uint32_t to, std::mt19937& random) {
  for (uint32_t word = from / 4; word < to / 4; ++word) image.SetWord32(word, random());
}

}  // namespace

PlantedSet BuildPlantedSet(uint32_t seed) {
  PlantedSet set;
  set.demo = BuildDemoImages();
  TGP2_ROM::Images& images = *set.demo.images;
  std::mt19937 random(seed);
  // The records lie inside the random stretches of Tgp2Data. No index of one object's record is
  // another object's list address, so that the records shifted by a word find no list.
  FillRandom(images.Tgp2Data, 0x000000, 0x100000, random);
  FillRandom(images.Tgp2Data, 0x3FF000, 0x401000, random);
  FillRandom(images.Tgp2Data, 0x83F000, 0x83FB00, random);
  FillRandom(images.Tgp2Model, 0x000000, 0x100000, random);
  // Texture headers in the first chip pair of Tgp2Textures, UV lists in the second (16-bit index
  // 0x400000 on): no chip holds bytes 0x400000 to 0x7FFFFF.
  struct Plant {
    int32_t address;
    Model2Object object;
    uint32_t listWord, uvIndex, headerIndex;
    int32_t palette;
  };
  const Plant plants[] = {
      {0x02000100, DemoModel(), 0x180000, 0x500000, 0x140000, 0x100},
      {0x02400000, SyntheticModel(12), 0x1C0000, 0x540000, 0x160000, 0x200},
      {0x02400400, SyntheticModel(6), 0x1D0000, 0x550000, 0x170000, 0x240},
  };
  set.good.push_back(set.demo.model.placement.address);
  for (const Plant& plant : plants) {
    Placement placement;
    placement.address = plant.address;
    placement.listWord = plant.listWord;
    placement.uvIndex = plant.uvIndex;
    placement.headerIndex = plant.headerIndex;
    placement.firstPaletteEntry = plant.palette;
    EncodeModel2Object(images, plant.object, placement);
    set.good.push_back(plant.address);
  }
  std::sort(set.good.begin(), set.good.end());
  // The bad one: a clean object whose third header then asks for a texture-header step of 2.
  Placement placement;
  placement.address = set.bad = 0x02400800;
  placement.listWord = 0x1E0000;
  placement.uvIndex = 0x560000;
  placement.headerIndex = 0x178000;
  placement.firstPaletteEntry = 0x280;
  EncodeModel2Object(images, SyntheticModel(6), placement);
  const uint64_t header = placement.listWord + 6 + 2 * 10;
  images.Tgp2Model.SetWord32(header, (images.Tgp2Model.Word32(header) & ~0x1F000u) | 0x2000u);
  return set;
}

TGP2::SheetSizes DemoSheetSizes() {
  TGP2::SheetSizes sizes{};
  const std::vector<Sheet> sheets = DemoSheets();
  for (size_t k = 0; k < sizes.size(); ++k)
    sizes[k] = {sheets[k].picture.width, sheets[k].picture.height};
  return sizes;
}

}  // namespace demo
