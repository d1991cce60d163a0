#pragma once
// The demo object: a car body on a checkered ground, and the sheet bitmaps its textures are cut
// from.
#include <string>
#include <vector>

#include "demo/bmp_writer.h"
#include "demo/model2_encoder.h"

namespace demo {

// Every material of the demo object; the textured ones name their sheet rectangles.
struct DemoMaterials {
  Material ground;  // checker, texture0_0.bmp
  Material side;    // paint with stripe and number, texture0_1.bmp at row 1024
  Material top;     // paint with racing stripes, texture0_1.bmp
  Material window;  // translucent glass from texture0_0a.bmp, holes in the colour key
  Material ends;    // lights and grille from texture0_1a.bmp, grille slots in the colour key
  Material tyre;    // untextured dark grey
  Material shadow;  // near black, alpha 128, texture0_0.bmp
};
const DemoMaterials& Materials();

// The encoder input of the object at 0x0283FBB4, and where it goes.
Model2Object DemoModel();
Placement DemoPlacement();

// `count` textured quads in one strip along x (no hidden jumps, so one list record each), the
// material switching between the ground and the top paint every 100 quads. For benchmarks and
// for lists cut by the walker's limit.
Model2Object SyntheticModel(int32_t count);

struct Sheet {
  std::string fileName;  // "texture0_0.bmp"
  Picture picture;
};
// The eight sheet bitmaps, in the sheet order texture0_0, texture1_0, texture2_0, texture0_1 and
// then the four "a" sheets.
std::vector<Sheet> DemoSheets();

}  // namespace demo
