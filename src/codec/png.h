#pragma once
// A small PNG encoder: one IHDR, one IDAT compressed with libdeflate, IEND.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace facetry::png {

// The encoder picks the smallest colour type that keeps every pixel exactly: an indexed image
// (with a tRNS chunk where alpha is used) for up to 256 distinct colours, else RGB when every
// alpha is 255, or when every pixel is opaque or transparent black (0, 0, 0, 0) and no opaque one
// is black (a tRNS chunk then names black transparent), else RGBA. Each row of a truecolour image
// takes the filter whose residuals have the least sum of magnitudes. A reader that decodes to
// RGBA8 gets back the bytes it was given.
struct Options {
  // libdeflate's level, 1 (fastest) to 12 (smallest); 0 chooses by the colour type: 2 for
  // truecolour, 5 for indexed images. Rows of up to 8 KB that compress to at most 512 bytes
  // are written with deflate's fixed codes at any level.
  int level = 0;
};

// `rgba` holds width * height pixels, 4 bytes each in the order R, G, B, A, rows top to bottom.
// Throws std::invalid_argument for a size PNG cannot hold or a buffer of the wrong length, and
// std::bad_alloc when the compressor cannot be had.
std::vector<uint8_t> EncodeRgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                                Options options = {});
// The same for an opaque image, 3 bytes a pixel (R, G, B): the bytes EncodeRgba writes for these
// pixels with every alpha 255, with no RGBA copy made.
std::vector<uint8_t> EncodeRgb(uint32_t width, uint32_t height, std::span<const uint8_t> rgb,
                               Options options = {});

// A PNG decoded to 8-bit RGBA, transparency chunks applied, rows top to bottom.
struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Why a PNG could not be decoded: libspng's reason, or its sides.
struct Unreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Decodes `bytes` whole. A side over `maxSide` is refused before any pixel memory is asked
// for. Throws Unreadable.
Decoded DecodeRgba(std::span<const uint8_t> bytes, uint32_t maxSide);

}  // namespace facetry::png
