#pragma once
// The colours the models are written in when the colour tables a running game writes into the
// boards' memory are not there: a light grey, shaded a little by colour index so that each index
// keeps a material of its own (zero tables would make every polygon black, in one material).
#include <cstdint>

namespace TGP_ROM {
struct Images;
}
namespace TGP2_ROM {
struct Images;
}

namespace facetry {

// The neutral colour of colour index `index` (its low 10 bits): red bits 0-7, green 8-15, blue
// 16-23, each channel 0xB4 plus at most 15 (red) or 7 (green, blue).
uint32_t NeutralColour(uint32_t index);

// Model 2: Tgp2Palette entry i holds i's low 10 bits, the colour index a texture header gives,
// and Rgb555To888 entry k NeutralColour(k).
void FillNeutralColours(TGP2_ROM::Images& images);
// Model 1: TgpColor entry n holds n's low 10 bits, so each colour pointer of a model picks its
// own entry, and TgpPalette entry k NeutralColour(k).
void FillNeutralColours(TGP_ROM::Images& images);

}  // namespace facetry
