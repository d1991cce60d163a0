#include "png_baseline.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

// The PNG encoder as it stood before rows were filtered by a cheap estimate: every row tried
// with all five filters, the least sum of absolute values kept, deflate at level 7. Kept here,
// unchanged, as the baseline texture_bench measures the encoder against.
//
// Sections: 1. colours (the palette when there are few)  2. rows and filters  3. chunks.
namespace png_baseline {
namespace {

constexpr uint32_t kMaxSide = 0x7FFFFFFF;  // PNG's own limit for width and height

uint32_t Pixel(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// --- 1. Colours ---

// Up to 256 distinct colours and the index of each: an open-addressed table twice that size,
// so that a look-up rarely probes more than once.
class Palette {
 public:
  // False once a 257th colour turns up.
  bool Add(uint32_t colour) {
    size_t slot = Slot(colour);
    if (used_[slot]) return true;
    if (colours_.size() == 256) return false;
    used_[slot] = true;
    keys_[slot] = colour;
    indexes_[slot] = uint8_t(colours_.size());
    colours_.push_back(colour);
    return true;
  }
  uint8_t IndexOf(uint32_t colour) const { return indexes_[Slot(colour)]; }
  const std::vector<uint32_t>& Colours() const { return colours_; }

  // Translucent colours first, so that the tRNS chunk ends at the last of them.
  void PutTranslucentFirst() {
    std::stable_partition(colours_.begin(), colours_.end(),
                          [](uint32_t c) { return (c >> 24) != 0xFF; });
    for (size_t i = 0; i < colours_.size(); ++i) indexes_[Slot(colours_[i])] = uint8_t(i);
  }

 private:
  static constexpr size_t kSlots = 512;
  size_t Slot(uint32_t colour) const {
    size_t slot = (colour * 0x9E3779B1u) >> 23;  // the top 9 bits
    while (used_[slot] && keys_[slot] != colour) slot = (slot + 1) % kSlots;
    return slot;
  }
  std::array<uint32_t, kSlots> keys_{};
  std::array<uint8_t, kSlots> indexes_{};
  std::array<bool, kSlots> used_{};
  std::vector<uint32_t> colours_;
};

// --- 2. Rows and filters ---

struct Layout {
  uint8_t colourType;  // 2 RGB, 3 indexed, 6 RGBA
  uint8_t bitDepth;    // bits per sample (per index for an indexed image)
  size_t pixelBytes;   // bytes a filter looks back by: at least 1
  size_t rowBytes;     // without the filter byte
};

uint8_t IndexBits(size_t colours) {
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Writes `row` filtered with `type` into out and returns the sum of the bytes taken as signed,
// the usual measure of how well a row will compress.
uint64_t Filter(int type, const uint8_t* row, const uint8_t* above, size_t n, size_t bpp,
                uint8_t* out) {
  uint64_t cost = 0;
  for (size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = above ? above[i] : 0;
    const int c = above && i >= bpp ? above[i - bpp] : 0;
    int predicted = 0;
    switch (type) {
      case 1:
        predicted = a;
        break;
      case 2:
        predicted = b;
        break;
      case 3:
        predicted = (a + b) / 2;
        break;
      case 4:
        predicted = Paeth(a, b, c);
        break;
      default:
        break;
    }
    out[i] = uint8_t(row[i] - predicted);
    cost += uint64_t(std::abs(int(int8_t(out[i]))));
  }
  return cost;
}

// The rows with their filter bytes: indexed rows unfiltered (prediction does not help indexes),
// the others with the filter of least cost row by row.
std::vector<uint8_t> FilteredRows(const std::vector<uint8_t>& raw, uint32_t height,
                                  const Layout& layout) {
  const size_t n = layout.rowBytes;
  std::vector<uint8_t> out((n + 1) * height);
  std::vector<uint8_t> trial(n), best(n);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = raw.data() + size_t(y) * n;
    const uint8_t* above = y ? row - n : nullptr;
    uint8_t* dst = out.data() + size_t(y) * (n + 1);
    if (layout.colourType == 3) {
      dst[0] = 0;
      std::memcpy(dst + 1, row, n);
      continue;
    }
    uint64_t bestCost = UINT64_MAX;
    int bestType = 0;
    for (int type = 0; type < 5; ++type) {
      const uint64_t cost = Filter(type, row, above, n, layout.pixelBytes, trial.data());
      if (cost < bestCost) bestCost = cost, bestType = type, best.swap(trial);
    }
    dst[0] = uint8_t(bestType);
    std::memcpy(dst + 1, best.data(), n);
  }
  return out;
}

// The unfiltered samples of every row, packed as the layout says.
std::vector<uint8_t> RawRows(uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                             const Layout& layout, const Palette& palette) {
  std::vector<uint8_t> raw(layout.rowBytes * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = rgba.data() + size_t(y) * width * 4;
    uint8_t* dst = raw.data() + size_t(y) * layout.rowBytes;
    for (uint32_t x = 0; x < width; ++x, src += 4) {
      if (layout.colourType == 6) {
        std::memcpy(dst + size_t(x) * 4, src, 4);
      } else if (layout.colourType == 2) {
        std::memcpy(dst + size_t(x) * 3, src, 3);
      } else {
        const unsigned bits = layout.bitDepth, index = palette.IndexOf(Pixel(src));
        const size_t bit = size_t(x) * bits;
        dst[bit / 8] |= uint8_t(index << (8 - bits - bit % 8));
      }
    }
  }
  return raw;
}

// --- 3. Chunks ---

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  PutU32(out, uint32_t(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  PutU32(out, uint32_t(libdeflate_crc32(0, out.data() + start, size + 4)));
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor per thread and level: allocating one costs more than compressing a small
// texture.
libdeflate_compressor* Compressor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
  thread_local int compressorLevel = 0;
  if (!compressor || compressorLevel != level) {
    compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    compressorLevel = level;
  }
  return compressor.get();
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int level) {
  libdeflate_compressor* compressor = Compressor(std::clamp(level, 1, 12));
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, data.size()));
  const size_t size =
      libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size());
  if (size == 0) throw std::bad_alloc();  // cannot happen within the bound
  out.resize(size);
  return out;
}

Layout ChooseLayout(uint32_t width, std::span<const uint8_t> rgba, Palette& palette) {
  bool opaque = true, few = true;
  uint32_t last = ~Pixel(rgba.data());
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint32_t pixel = Pixel(rgba.data() + i);
    opaque = opaque && rgba[i + 3] == 0xFF;
    if (few && pixel != last) few = palette.Add(pixel), last = pixel;
  }
  if (few) {
    palette.PutTranslucentFirst();
    const uint8_t bits = IndexBits(palette.Colours().size());
    return {3, bits, 1, (size_t(width) * bits + 7) / 8};
  }
  if (opaque) return {2, 8, 3, size_t(width) * 3};
  return {6, 8, 4, size_t(width) * 4};
}

}  // namespace

std::vector<uint8_t> EncodeRgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                                int level) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    throw std::invalid_argument("a PNG cannot be " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels");
  if (rgba.size() / 4 / width != height || rgba.size() != size_t(width) * height * 4)
    throw std::invalid_argument("a " + std::to_string(width) + " x " + std::to_string(height) +
                                " PNG needs " + std::to_string(size_t(width) * height * 4) +
                                " bytes, not " + std::to_string(rgba.size()));
  Palette palette;
  const Layout layout = ChooseLayout(width, rgba, palette);
  const std::vector<uint8_t> idat =
      Compress(FilteredRows(RawRows(width, height, rgba, layout, palette), height, layout), level);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.reserve(idat.size() + 1024 + 64);
  std::vector<uint8_t> ihdr;
  PutU32(ihdr, width);
  PutU32(ihdr, height);
  ihdr.insert(ihdr.end(), {layout.bitDepth, layout.colourType, 0, 0, 0});
  PutChunk(out, "IHDR", ihdr.data(), ihdr.size());
  if (layout.colourType == 3) {
    std::vector<uint8_t> plte, trns;
    for (const uint32_t c : palette.Colours()) {
      plte.insert(plte.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
      if ((c >> 24) != 0xFF) trns.push_back(uint8_t(c >> 24));
    }
    PutChunk(out, "PLTE", plte.data(), plte.size());
    if (!trns.empty()) PutChunk(out, "tRNS", trns.data(), trns.size());
  }
  // A chunk holds at most 2^31 - 1 bytes.
  constexpr size_t kMaxChunk = size_t{1} << 30;
  for (size_t at = 0; at < idat.size(); at += kMaxChunk)
    PutChunk(out, "IDAT", idat.data() + at, std::min(kMaxChunk, idat.size() - at));
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace png_baseline
