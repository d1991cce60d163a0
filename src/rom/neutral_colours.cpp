/*
 * Fills two chained tables per board: a 16-bit one yields a 10-bit index, and a 32-bit one turns
 * an index into its grey.
 */
#include "rom/images.h"

namespace facetry {

namespace {

constexpr uint32_t kGrey = 0xB4;
constexpr uint32_t kIndexMask = 0x3FF;  // both boards' colour lookups read 10 bits

}  // namespace

uint32_t NeutralColour(uint32_t index) {
  index &= kIndexMask;
  // The top four index bits tint red; 0x3FF gives 0xB4 + 15 = 0xC3, so no channel carries into the
  // next.
  const uint32_t red = kGrey + (index >> 6);
  const uint32_t green = kGrey + ((index >> 3) & 7);
  const uint32_t blue = kGrey + (index & 7);
  return red | green << 8 | blue << 16;
}

void FillNeutralColours(TGP2_ROM::Images& images) {
  for (uint64_t i = 0; i < images.Tgp2Palette.size() / 2; ++i)
    images.Tgp2Palette.SetWord16(i, static_cast<uint16_t>(i & kIndexMask));
  // Size is in bytes, four per entry; past entry 1023 the greys repeat, as NeutralColour masks the
  // index.
  for (uint64_t k = 0; k < images.Rgb555To888.size() / 4; ++k)
    images.Rgb555To888.SetWord32(k, NeutralColour(static_cast<uint32_t>(k)));
}

void FillNeutralColours(TGP_ROM::Images& images) {
  for (uint64_t n = 0; n < images.TgpColor.size() / 2; ++n)
    images.TgpColor.SetWord16(n, static_cast<uint16_t>(n & kIndexMask));
  for (uint64_t k = 0; k < images.TgpPalette.size() / 4; ++k)
    images.TgpPalette.SetWord32(k, NeutralColour(static_cast<uint32_t>(k)));
}

}  // namespace facetry
