#include "texture/bmp_rows.h"

#include <cstdlib>

namespace TextureCache {
namespace {

uint32_t Little(std::span<const uint8_t> bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + size_t(i)];
  return value;
}

// BITMAPFILEHEADER: "BM" at 0, pixel data offset at 10. Info header from 14: its size at 14,
// width at 18, height at 22 (below 0: rows top down), planes at 26, bits per texel at 28,
// compression at 30 (0: none).
constexpr size_t kInfoHeader = 14;

}  // namespace

std::optional<BmpRows> FindBmpRows(std::span<const uint8_t> bytes) {
  if (bytes.size() < kInfoHeader + 40 || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
  const uint32_t headerSize = Little(bytes, 14, 4);
  if (headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124)
    return std::nullopt;
  const int64_t width = int32_t(Little(bytes, 18, 4));
  const int64_t height = int32_t(Little(bytes, 22, 4));
  const uint32_t bits = Little(bytes, 28, 2);
  // The texels must follow the header directly; the general decoder refuses a gap.
  if (Little(bytes, 26, 2) != 1 || (bits != 24 && bits != 32) || Little(bytes, 30, 4) != 0 ||
      Little(bytes, 10, 4) != kInfoHeader + headerSize || width <= 0 || height == 0 ||
      bytes.size() < kInfoHeader + headerSize)
    return std::nullopt;
  BmpRows rows;
  rows.width = int32_t(width);
  rows.height = int32_t(std::abs(height));
  rows.bottomUp = height > 0;
  rows.bytesPerTexel = int(bits / 8);
  rows.offset = kInfoHeader + headerSize;
  rows.stride = size_t((width * bits + 31) / 32 * 4);
  if ((bytes.size() - rows.offset) / rows.stride < size_t(rows.height)) return std::nullopt;
  if (bits == 32) {
    // A 32-bit file whose alpha bytes are all 0 has no alpha at all: its texels are opaque. The
    // scan stops at the first texel with alpha, which in a file that has any comes early.
    const uint8_t* alpha = bytes.data() + rows.offset + 3;
    const size_t texels = size_t(rows.width) * size_t(rows.height);
    rows.alphaAllZero = true;
    for (size_t i = 0; i < texels; ++i)
      if (alpha[4 * i] != 0) {
        rows.alphaAllZero = false;
        break;
      }
  }
  return rows;
}

void CutBmpRows(const BmpRows& rows, std::span<const uint8_t> bytes, int32_t x, int32_t y,
                int32_t width, int32_t height, uint32_t key, uint32_t* out) {
  for (int32_t r = 0; r < height; ++r) {
    const int64_t row = rows.bottomUp ? int64_t{rows.height} - 1 - (y + r) : int64_t{y} + r;
    const uint8_t* in = bytes.data() + rows.offset + size_t(row) * rows.stride +
                        size_t(x) * size_t(rows.bytesPerTexel);
    if (rows.bytesPerTexel == 3) {
      for (int32_t i = 0; i < width; ++i, in += 3) {
        const uint32_t argb = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        *out++ = argb == key ? 0u : argb;
      }
    } else {
      const uint32_t opaque = rows.alphaAllZero ? 0xFF000000u : 0u;
      for (int32_t i = 0; i < width; ++i, in += 4) {
        const uint32_t argb =
            (opaque | uint32_t(in[3]) << 24) | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        *out++ = argb == key ? 0u : argb;
      }
    }
  }
}

}  // namespace TextureCache
