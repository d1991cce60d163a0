// Fuzz target for sheet bitmaps: the input is a sheet file (BMP, PNG or anything else). It must
// load or throw DataError. Where an independent decoder below reads it (an uncompressed 8-, 24-
// or 32-bit BMP with a 40-byte header, bottom-up or top-down), it must load, with the same
// texels: a sheet wrongly refused or read flipped fails. A loaded sheet then has a rectangle cut
// from it by CreateTexture, which must cut it or throw DataError. The last eight bytes double as
// the rectangle (X, Y, Width, Height, signed 16-bit little-endian), which BMP and PNG readers
// ignore as trailing data.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "support/temp_dir.h"
#include "texture/extraction.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kTextureId = 1;  // its PNG name is T_00000001.png
// Larger sheets run the same code over more rows; at full size a run takes tens of milliseconds
// under the sanitizers, so they are skipped to keep the rate up.
constexpr int64_t kMostTexels = 256 * 256;

// A private folder for the whole run, holding the sheet file and a stand-in for the texture's
// PNG, so CreateTexture finds it present and writes nothing.
struct Workspace {
  support::TempDir folder;
  fs::path dir = folder.path();
  fs::path sheet = dir / TextureCache::SheetFileName(0);
  Workspace() { std::ofstream(dir / TextureCache::TextureFileName(kTextureId, 0)); }
};

const Workspace& Work() {
  static const Workspace work;
  return work;
}

int32_t Signed16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

TextureCache::TextureRequest RequestFromTail(const uint8_t* data, size_t size) {
  TextureCache::TextureRequest request;
  request.ID = kTextureId;
  if (size < 8) return request;
  const uint8_t* tail = data + size - 8;
  request.X = Signed16(tail);
  request.Y = Signed16(tail + 2);
  request.Width = Signed16(tail + 4);
  request.Height = Signed16(tail + 6);
  return request;
}

constexpr uint32_t kKey = 0xFF123456u;

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

struct Decoded {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> texels;  // A8R8G8B8, rows top down, key applied
};

// Reads only what it is sure of and says nothing (false) about anything else. Rules: rows are
// bottom-up unless the height is negative; 32-bit rows whose alpha bytes are all zero are
// opaque; an 8-bit file has its palette (BGRX, as many entries as "colours used", 0 meaning
// 256) right before the pixels.
bool DecodeBmp(const uint8_t* d, size_t size, Decoded& out) {
  if (size < 54 || d[0] != 'B' || d[1] != 'M' || Le(d + 14, 4) != 40) return false;
  const int64_t width = int32_t(Le(d + 18, 4)), height = int32_t(Le(d + 22, 4));
  const uint32_t bits = Le(d + 28, 2), offset = Le(d + 10, 4);
  if (Le(d + 26, 2) != 1 || Le(d + 30, 4) != 0) return false;
  if (width < 1 || width > 8192 || height == 0 || std::abs(height) > 8192) return false;
  if (bits != 8 && bits != 24 && bits != 32) return false;
  const uint32_t colours = bits == 8 ? (Le(d + 46, 4) ? Le(d + 46, 4) : 256) : 0;
  if (colours > 256 || offset != 54 + 4 * colours) return false;
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  const uint64_t rows = uint64_t(std::abs(height));
  if (offset + stride * rows > size) return false;
  out.width = int32_t(width);
  out.height = int32_t(rows);
  out.texels.assign(size_t(width) * rows, 0);
  bool anyAlpha = false;
  for (uint64_t row = 0; row < rows; ++row) {
    const uint8_t* in = d + offset + stride * row;
    const uint64_t y = height > 0 ? rows - 1 - row : row;
    for (int64_t x = 0; x < width; ++x) {
      uint32_t b, g, r, a = 255;
      if (bits == 8) {
        if (in[x] >= colours) return false;
        const uint8_t* entry = d + 54 + 4 * in[x];
        b = entry[0], g = entry[1], r = entry[2];
      } else {
        const uint8_t* p = in + x * (bits / 8);
        b = p[0], g = p[1], r = p[2];
        if (bits == 32) anyAlpha |= (a = p[3]) != 0;
      }
      out.texels[size_t(y * uint64_t(width) + uint64_t(x))] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  for (uint32_t& texel : out.texels) {
    if (bits == 32 && !anyAlpha) texel |= 0xFF000000u;
    if (texel == kKey) texel = 0;
  }
  return true;
}

void Cut(const Workspace& work, TextureCache::SheetImage sheet,
         const TextureCache::TextureRequest& request) {
  TextureCache::SheetSet8 sheets{work.dir, {}};
  sheets.sheets[0] = std::move(sheet);
  const TextureCache::TextureImage image = TextureCache::CreateTexture(sheets, 0, request);
  if (image.texels.size() != size_t(request.Width) * size_t(request.Height)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Workspace& work = Work();
  {
    std::ofstream out(work.sheet, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  try {
    const TextureCache::SheetSize size = TextureCache::InspectSheet(work.sheet);
    if (int64_t{size.width} * std::abs(int64_t{size.height}) > kMostTexels) return 0;
  } catch (const facetry::DataError&) {
  }
  Decoded expected;
  const bool known = DecodeBmp(data, size, expected);
  TextureCache::SheetImage sheet;
  try {
    sheet = TextureCache::LoadSheet(work.sheet, kKey);
  } catch (const facetry::DataError& e) {
    if (!known) return 0;
    if (std::getenv("FACETRY_FUZZ_VERBOSE")) std::fprintf(stderr, "refused: %s\n", e.what());
    std::abort();  // a sheet the independent decoder reads was refused
  }
  if (sheet.texels.size() != size_t(sheet.width) * size_t(sheet.height)) std::abort();
  if (known && (sheet.width != expected.width || sheet.height != expected.height ||
                sheet.texels != expected.texels)) {
    if (std::getenv("FACETRY_FUZZ_VERBOSE"))
      for (size_t i = 0; i < sheet.texels.size() && i < expected.texels.size(); ++i)
        std::fprintf(stderr, "%zu: read %08X, expected %08X\n", i, sheet.texels[i],
                     expected.texels[i]);
    std::abort();
  }
  try {
    Cut(work, std::move(sheet), RequestFromTail(data, size));
  } catch (const facetry::DataError&) {
  }
  return 0;
}
