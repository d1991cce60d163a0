/*
 * Draws into bounds-checked pictures and serialises a picture as a BMP file in memory. At and Set
 * reach texels through Index, which throws outside the picture, while Fill clips first and so
 * stays within it. EncodeBmp24 appends the header fields through the little-endian Put helpers and
 * then the rows, so the order of its calls is the file layout.
 */
#include "demo/bmp_writer.h"

#include <algorithm>
#include <stdexcept>

namespace demo {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

constexpr uint32_t kHeaderBytes = 14 + 40;
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

}  // namespace

size_t Picture::Index(int32_t x, int32_t y) const {
  // Checked per axis because x == width would otherwise alias the first texel of the next row,
  // which rgb.at accepts in every row but the last.
  if (x < 0 || y < 0 || x >= width || y >= height)
    throw std::out_of_range("picture texel outside the picture");
  return static_cast<size_t>(y) * width + x;
}

void Picture::Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  // With x = -2 and w = 5, columns 0 to 2 are drawn; a rectangle wholly outside leaves the loops
  // empty.
  const int32_t right = std::min(x + w, width), bottom = std::min(y + h, height);
  for (int32_t row = std::max(y, 0); row < bottom; ++row)
    for (int32_t column = std::max(x, 0); column < right; ++column) Set(column, row, colour);
}

std::vector<uint8_t> EncodeBmp24(const Picture& picture) {
  // Rounds up to a multiple of 4: width 5 gives (15 + 3) / 4 * 4 = 16, so one zero byte follows
  // the 15 colour bytes of each row.
  const uint32_t rowBytes = (static_cast<uint32_t>(picture.width) * 3 + 3) / 4 * 4;
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(picture.height);
  std::vector<uint8_t> out;
  out.reserve(kHeaderBytes + pixelBytes);
  out.push_back('B');
  out.push_back('M');
  Put32(out, kHeaderBytes + pixelBytes);
  Put32(out, 0);  // reserved
  Put32(out, kHeaderBytes);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(picture.width));
  Put32(out, static_cast<uint32_t>(picture.height));  // positive: bottom-up rows
  Put16(out, 1);                                      // planes
  Put16(out, 24);
  Put32(out, 0);  // BI_RGB, uncompressed
  Put32(out, pixelBytes);
  Put32(out, kPixelsPerMetre);
  Put32(out, kPixelsPerMetre);
  Put32(out, 0);  // colours used
  Put32(out, 0);  // important colours
  for (int32_t y = picture.height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.At(x, y);
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c >> 16));
    }
    out.resize(out.size() + rowBytes - static_cast<uint32_t>(picture.width) * 3, 0);
  }
  return out;
}

}  // namespace demo
