/*
 * Cuts rectangles of texels out of an uncompressed BMP on disk without decoding the whole picture.
 * FindBmpRows turns the header into a layout or declines the file, FindAlpha completes that layout
 * from the texel data, and CutBmpRows reads through it. On a 32-bit layout FindAlpha has to run
 * before CutBmpRows: until then alphaAllZero is false, and texels whose alpha is 0 throughout
 * would stay transparent.
 */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/format.h"
#include "codec/bmp_header.h"
#include "codec/picture.h"

namespace TextureCache {
namespace {

constexpr size_t kInfoHeader = 14;  // where the info header begins
constexpr int64_t kMaxSide = 8192;

}  // namespace

std::optional<BmpRows> FindBmpRows(std::span<const uint8_t> header, uint64_t fileSize) {
  const std::optional<facetry::bmp::Header> h = facetry::bmp::ReadHeader(header);
  if (header.size() < kInfoHeader + 40 || !h || !h->infoLayout()) return std::nullopt;
  const int64_t width = h->width, height = h->height;
  const uint32_t bits = h->bits, headerSize = h->headerSize;
  // The texels must follow the header directly; the general decoder refuses a gap.
  if (h->planes != 1 || (bits != 24 && bits != 32) || h->compression != 0 ||
      h->dataOffset != kInfoHeader + headerSize || width <= 0 || width > kMaxSide || height == 0 ||
      std::abs(height) > kMaxSide)
    return std::nullopt;
  BmpRows rows;
  rows.width = int32_t(width);
  rows.height = int32_t(std::abs(height));
  rows.bottomUp = height > 0;
  rows.bytesPerTexel = int(bits / 8);
  rows.offset = kInfoHeader + headerSize;
  // Rows are padded to 4 bytes: 5 texels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16 bytes.
  rows.stride = uint64_t((width * bits + 31) / 32 * 4);
  // The first test keeps the unsigned subtraction from wrapping; the stride is at least 4, as the
  // width is at least 1.
  if (fileSize < rows.offset || (fileSize - rows.offset) / rows.stride < uint64_t(rows.height))
    return std::nullopt;
  return rows;
}

void FindAlpha(BmpRows& rows, const facetry::files::ReadOnlyFile& file) {
  rows.alphaAllZero = false;
  if (rows.bytesPerTexel != 4) return;
  // A 32-bit file whose alpha bytes are all 0 has no alpha at all: its texels are opaque.
  std::vector<uint8_t> chunk(64 * 1024);
  const uint64_t total = rows.stride * uint64_t(rows.height);
  for (uint64_t done = 0; done < total; done += chunk.size()) {
    const size_t n = size_t(std::min<uint64_t>(chunk.size(), total - done));
    file.ReadAt(rows.offset + done, {chunk.data(), n});
    // The chunk size and the stride are multiples of 4, so alpha is at index 3 of every texel in
    // each chunk.
    for (size_t i = 3; i < n; i += 4)
      if (chunk[i] != 0) return;
  }
  rows.alphaAllZero = true;
}

void CutBmpRows(const BmpRows& rows, const facetry::files::ReadOnlyFile& file, int32_t x, int32_t y,
                int32_t width, int32_t height, uint32_t key, uint32_t* out) {
  std::vector<uint8_t> line(size_t(width) * size_t(rows.bytesPerTexel));
  const uint32_t opaque = rows.bytesPerTexel == 3 || rows.alphaAllZero ? 0xFF000000u : 0u;
  for (int32_t r = 0; r < height; ++r) {
    // In a bottom-up file of 100 rows, row 0 from the top is stored row 99.
    const int64_t row = rows.bottomUp ? int64_t{rows.height} - 1 - (y + r) : int64_t{y} + r;
    file.ReadAt(
        rows.offset + uint64_t(row) * rows.stride + uint64_t(x) * uint64_t(rows.bytesPerTexel),
        line);
    const uint8_t* in = line.data();
    for (int32_t i = 0; i < width; ++i, in += rows.bytesPerTexel) {
      const uint32_t alpha = rows.bytesPerTexel == 4 ? uint32_t(in[3]) << 24 : 0u;
      // The key is compared after alpha is filled in, so for opaque texels it must carry 0xFF in
      // its top byte to match.
      const uint32_t argb = (opaque | alpha) | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
      *out++ = argb == key ? 0u : argb;
    }
  }
}

}  // namespace TextureCache
