#pragma once
// The palette picture and the 4096-colour TgpPalette sampled from it: a 512 x 512 grid of
// 64 x 64 single-colour cells, about 8 pixels each, whose centres lie well inside their cells
// even where the edges drift by a pixel.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "rom/image.h"
#include "rom/tgp_rom.h"

namespace TGP_ROM {

constexpr int32_t kPictureSize = 512;

struct Picture1 {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // rows top to bottom; red | green << 8 | blue << 16
  uint32_t At(int32_t x, int32_t y) const {
    return pixels.at(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
  }
};

// The picture to sample: `chosen` when given, else palette.png, else palette.bmp in `dir`.
// Throws DataError(MissingInput) naming what was looked for when there is none.
std::filesystem::path FindPalettePicture(const std::filesystem::path& dir,
                                         const std::filesystem::path& chosen);
// Reads a PNG or BMP picture. A picture that is not 512 x 512 throws DataError(MissingInput), one
// that cannot be decoded DataError(BadData), both naming the file.
Picture1 LoadPicture1(const std::filesystem::path& file);

// Entry 64j + k = the pixel at (8k + 4, 8j + 4), for every one of the 4096 entries.
void SamplePalette(const Picture1& picture, facetry::Image& TgpPalette);
// Samples the palette, then writes all of TgpPalette to tgp_palette.bin (whole, replacing any
// older file).
void ReadPaletteFromPicture1(const Picture1& picture, const std::filesystem::path& dir,
                             Images& images);

}  // namespace TGP_ROM
