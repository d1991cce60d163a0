#pragma once
// The texel rows of an uncompressed 24- or 32-bit BMP, read straight from the file's bytes: a
// texture cut from a sheet reads only its own rows, and no picture of the whole sheet is made.
// The texels come out exactly as the general picture decoder gives them (see FindBmpRows for
// the files this covers; every other file goes to that decoder).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace TextureCache {

struct BmpRows {
  int32_t width = 0;
  int32_t height = 0;         // texel rows, counted from the top
  size_t offset = 0;          // first byte of the first row stored in the file
  size_t stride = 0;          // bytes per stored row, padding included
  int bytesPerTexel = 3;      // 3: blue, green, red; 4: blue, green, red, alpha
  bool bottomUp = true;       // the file stores the bottom row first
  bool alphaAllZero = false;  // 32-bit: no texel has alpha, so every texel is opaque
};

// The layout of `bytes` when it is a BMP this reader takes: header of 40, 56, 108 or 124 bytes,
// one plane, 24 or 32 bits a texel, no compression, rows straight after the header, a width
// above 0, a height not 0 (below 0: rows top down), and every row inside `bytes`. Reads the
// header only, and for a 32-bit file the alpha bytes up to the first that is not 0.
std::optional<BmpRows> FindBmpRows(std::span<const uint8_t> bytes);

// Writes the texels (A8R8G8B8) of the rectangle at column x, row y (from the top), `width` x
// `height`, rows top to bottom, to `out`; a texel equal to `key` becomes 0. The rectangle lies
// inside the bitmap.
void CutBmpRows(const BmpRows& rows, std::span<const uint8_t> bytes, int32_t x, int32_t y,
                int32_t width, int32_t height, uint32_t key, uint32_t* out);

}  // namespace TextureCache
