#pragma once
// The one reading of a BMP header, for the checks, the fast row reader and the sheets' rows.
// BITMAPFILEHEADER: "BM" at 0, pixel data offset at 10. Then the info header from 14, its size
// at 14: a 12-byte one has 16-bit width, height, planes and bit count at 18, 20, 22, 24; a
// longer one 32-bit width and height at 18 and 22 (height below 0: rows top down), 16-bit planes
// and bit count at 26 and 28, and the compression at 30 (0: none).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

namespace facetry::bmp {

struct Header {
  uint32_t dataOffset = 0;
  uint32_t headerSize = 0;  // of the info header
  int64_t width = 0;
  int64_t height = 0;  // below 0: rows top down
  uint32_t planes = 0;
  uint32_t bits = 0;
  uint32_t compression = 0;  // 0 for a 12-byte header
  bool small() const { return headerSize == 12; }
  // One of the info headers that share the 40-byte layout (40, 56, 108, 124 bytes).
  bool infoLayout() const {
    return headerSize == 40 || headerSize == 56 || headerSize == 108 || headerSize == 124;
  }
  // The bytes of one row of texels, padded to 4.
  int64_t stride() const { return (std::abs(width) * int64_t{bits} + 31) / 32 * 4; }
};

// The header at the start of `bytes`; none when they do not begin a BMP or are too short for the
// fields of its kind of header.
std::optional<Header> ReadHeader(std::span<const uint8_t> bytes);

}  // namespace facetry::bmp
