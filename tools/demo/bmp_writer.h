#pragma once
// A plain RGB picture and its 24-bit uncompressed BMP form, for the demo's sheet bitmaps.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace demo {

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top to bottom

  Picture(int32_t w, int32_t h, uint32_t colour)
      : width(w), height(h), rgb(static_cast<std::size_t>(w) * h, colour) {}
  uint32_t At(int32_t x, int32_t y) const { return rgb.at(Index(x, y)); }
  void Set(int32_t x, int32_t y, uint32_t colour) { rgb.at(Index(x, y)) = colour; }
  // Fills the rectangle clipped to the picture.
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);

 private:
  std::size_t Index(int32_t x, int32_t y) const;
};

// BITMAPFILEHEADER, BITMAPINFOHEADER, then the rows bottom to top in blue, green, red order,
// each padded to a multiple of 4 bytes.
std::vector<uint8_t> EncodeBmp24(const Picture& picture);

}  // namespace demo
