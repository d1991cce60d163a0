#pragma once
// Pictures (BMP, PNG and the other formats of the general decoder) read whole from their bytes,
// checked before anything is decoded: the decoder itself would read zeros past the end of a
// cut-off BMP and ask for whatever memory a forged header claims.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sys/mapping.h"

namespace facetry {

// A picture decoded whole, rows top to bottom whichever order the file stores them in.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> texels;  // A8R8G8B8
};

// The sides a header gives (a top-down BMP's height below 0, as its header has it).
struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
};

// `header` is the file's first bytes (all of them, or enough for its headers) and `length` its
// whole length. Checks that the decoder can read it, that no side is over `maxSide`, that an
// uncompressed BMP holds every row its header needs and that no PNG chunk reaches past the end
// of what is given. Throws DataError(BadData) starting "cannot read <what>" or "<what> is ...".
PictureSize CheckPicture(std::span<const uint8_t> header, uint64_t length, const std::string& what,
                         int32_t maxSide);

// CheckPicture on all the bytes, then the texels. Throws DataError(BadData).
Picture DecodePicture(std::span<const uint8_t> bytes, const std::string& what, int32_t maxSide);

}  // namespace facetry

// The texel rows of an uncompressed 24- or 32-bit BMP, read straight from the file: a texture
// cut from a sheet reads only its own rows, and no picture of the whole sheet is made. The
// texels come out exactly as the general picture decoder gives them (see FindBmpRows for the
// files this covers; every other file goes to that decoder).

namespace TextureCache {

struct BmpRows {
  int32_t width = 0;
  int32_t height = 0;         // texel rows, counted from the top
  uint64_t offset = 0;        // first byte of the first row stored in the file
  uint64_t stride = 0;        // bytes per stored row, padding included
  int bytesPerTexel = 3;      // 3: blue, green, red; 4: blue, green, red, alpha
  bool bottomUp = true;       // the file stores the bottom row first
  bool alphaAllZero = false;  // 32-bit: no texel has alpha, so every texel is opaque
};

// Bytes of a file's start that hold every header FindBmpRows takes.
constexpr size_t kBmpHeaderBytes = 14 + 124;

// The layout of a file of `fileSize` bytes that starts with `header`, when it is a BMP this
// reader takes: header of 40, 56, 108 or 124 bytes, one plane, 24 or 32 bits a texel, no
// compression, rows straight after the header, a width of 1 to 8192, a height of 1 to 8192 rows
// (given below 0: rows top down), and every row inside the file. Any other file: nothing.
std::optional<BmpRows> FindBmpRows(std::span<const uint8_t> header, uint64_t fileSize);

// For a 32-bit layout: reads the alpha bytes up to the first that is not 0 (in a file with alpha
// that is one of the first) and sets alphaAllZero.
void FindAlpha(BmpRows& rows, const facetry::files::ReadOnlyFile& file);

// Writes the texels (A8R8G8B8) of the rectangle at column x, row y (from the top), `width` x
// `height`, rows top to bottom, to `out`, reading only those texels from the file; a texel equal
// to `key` becomes 0. The rectangle lies inside the bitmap.
void CutBmpRows(const BmpRows& rows, const facetry::files::ReadOnlyFile& file, int32_t x, int32_t y,
                int32_t width, int32_t height, uint32_t key, uint32_t* out);

}  // namespace TextureCache
