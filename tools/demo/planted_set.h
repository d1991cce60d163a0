#pragma once
// A Model 2 set with several objects at record addresses of their own, for the object scan and
// the export of every object: the demo images, more objects planted beside the demo object, one
// bad object among them, and random bytes around the records and in a stretch of Tgp2Model.
#include <cstdint>
#include <vector>

#include "decode/tgp2.h"
#include "demo/demo_set.h"

namespace demo {

struct PlantedSet {
  DemoImages demo;
  std::vector<int32_t> good;  // every object that decodes cleanly, the demo object included,
                              // in address order
  int32_t bad = 0;            // an object whose third record has a texture-header step of 2
};

PlantedSet BuildPlantedSet(uint32_t seed = 19);

// The sides of the demo's eight texture sheets, as the scan takes them.
TGP2::SheetSizes DemoSheetSizes();

}  // namespace demo
