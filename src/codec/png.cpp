#include "codec/png.h"

#include <libdeflate.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

// Sections: 1. colours (the palette when there are few; the alpha otherwise)  2. rows and
// filters  3. chunks.
namespace facetry::png {
namespace {

constexpr uint32_t kMaxSide = 0x7FFFFFFF;  // PNG's own limit for width and height

uint32_t Pixel(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// --- 1. Colours ---

// Up to 256 distinct colours and the index of each: an open-addressed table sixteen times that
// size, so that a look-up rarely probes more than once.
class Palette {
 public:
  // The index of `colour`, which is added when new; -1 once a 257th colour turns up.
  int Index(uint32_t colour) {
    size_t slot = uint32_t(colour * 0x9E3779B1u) >> 20;  // the top 12 bits
    for (; used_[slot]; slot = (slot + 1) % kSlots)
      if (keys_[slot] == colour) return indexes_[slot];
    if (colours_.size() == 256) return -1;
    used_[slot] = true;
    keys_[slot] = colour;
    indexes_[slot] = uint8_t(colours_.size());
    colours_.push_back(colour);
    return indexes_[slot];
  }
  const std::vector<uint32_t>& Colours() const { return colours_; }

  // Puts the translucent colours first, so that the tRNS chunk ends at the last of them; returns
  // each colour's new index by its old one.
  std::array<uint8_t, 256> PutTranslucentFirst() {
    std::array<uint8_t, 256> order{}, moved{};
    for (size_t i = 0; i < colours_.size(); ++i) order[i] = uint8_t(i);
    std::stable_partition(order.begin(), order.begin() + colours_.size(),
                          [&](uint8_t i) { return (colours_[i] >> 24) != 0xFF; });
    std::vector<uint32_t> sorted;
    for (size_t i = 0; i < colours_.size(); ++i) {
      moved[order[i]] = uint8_t(i);
      sorted.push_back(colours_[order[i]]);
    }
    colours_ = std::move(sorted);
    return moved;
  }

 private:
  static constexpr size_t kSlots = 4096;
  std::array<uint32_t, kSlots> keys_{};
  std::array<uint8_t, kSlots> indexes_{};
  std::array<bool, kSlots> used_{};
  std::vector<uint32_t> colours_;
};

// The palette index of every pixel, in order (in the palette's first order); none when the
// pixels hold more than 256 colours. A run of one colour is looked up once.
std::optional<std::vector<uint8_t>> IndexPixels(std::span<const uint8_t> rgba, Palette& palette) {
  std::vector<uint8_t> indexes(rgba.size() / 4);
  uint32_t last = ~Pixel(rgba.data());
  int index = 0;
  for (size_t i = 0; i < indexes.size(); ++i) {
    const uint32_t pixel = Pixel(rgba.data() + i * 4);
    if (pixel != last) {
      index = palette.Index(pixel);
      if (index < 0) return std::nullopt;
      last = pixel;
    }
    indexes[i] = uint8_t(index);
  }
  return indexes;
}

// What the alpha of an image with many colours asks for. A cut texture's keyed texels are
// transparent black and the rest opaque: unless an opaque texel is black too, RGB with black
// named transparent (a tRNS chunk) holds it exactly in three bytes a pixel instead of four.
struct AlphaUse {
  bool opaque = true;        // every alpha 255
  bool keyedBlack = true;    // every alpha 255, or the pixel 0, 0, 0, 0
  bool opaqueBlack = false;  // some pixel 0, 0, 0, 255
};

AlphaUse SurveyAlpha(std::span<const uint8_t> rgba) {
  // Flags gathered without branches, so that the loop vectorises.
  uint8_t translucent = 0, unkeyed = 0, black = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint8_t rgb = rgba[i] | rgba[i + 1] | rgba[i + 2], alpha = rgba[i + 3];
    translucent |= alpha != 0xFF;
    unkeyed |= (alpha != 0xFF) & ((rgb | alpha) != 0);
    black |= (alpha == 0xFF) & (rgb == 0);
  }
  return {translucent == 0, unkeyed == 0, black != 0};
}

// --- 2. Rows and filters ---

struct Layout {
  uint8_t colourType;       // 2 RGB, 3 indexed, 6 RGBA
  uint8_t bitDepth;         // bits per sample (per index for an indexed image)
  size_t pixelBytes;        // bytes a filter looks back by: at least 1
  size_t rowBytes;          // without the filter byte
  bool blackKeyed = false;  // RGB whose black is transparent
};

uint8_t IndexBits(size_t colours) {
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// The filters below are written byte by byte without branches, so that the compiler turns
// each loop into vector code (this file is built for that).

// A residual's cost: its magnitude taken as a signed byte.
inline uint8_t Magnitude(uint8_t v) {
  const uint8_t negated = uint8_t(0 - v);
  return v < negated ? v : negated;
}

// (a + b) / 2, rounded down, without leaving 8 bits.
inline uint8_t Average(uint8_t a, uint8_t b) {
  return uint8_t((a & b) + ((a ^ b) >> 1));
}

// Of left, above and upper left, the one nearest a + b - c, ties in that order.
inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int16_t pa = int16_t(std::abs(int(b) - int(c))), pb = int16_t(std::abs(int(a) - int(c)));
  const int16_t pc = int16_t(std::abs(int(a) + int(b) - 2 * int(c)));
  const uint8_t bc = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : bc;
}

// Each filter's cost for one row, in filter type order: the sum of its residuals' magnitudes,
// the usual estimate of how well the row will compress. `row` and `above` have `bpp` readable
// bytes before them.
std::array<uint64_t, 5> FilterCosts(const uint8_t* row, const uint8_t* above, size_t n,
                                    size_t bpp) {
  std::array<uint64_t, 5> cost{};
  // In stretches whose sums fit 32 bits, the width vector code takes them in.
  constexpr size_t kStretch = size_t{1} << 16;
  for (size_t start = 0; start < n; start += kStretch) {
    const size_t end = std::min(n, start + kStretch);
    uint32_t none = 0, sub = 0, up = 0, average = 0, paeth = 0;
    for (size_t i = start; i < end; ++i) {
      const uint8_t x = row[i], a = row[i - bpp], b = above[i], c = above[i - bpp];
      none += Magnitude(x);
      sub += Magnitude(uint8_t(x - a));
      up += Magnitude(uint8_t(x - b));
      average += Magnitude(uint8_t(x - Average(a, b)));
      paeth += Magnitude(uint8_t(x - Paeth(a, b, c)));
    }
    cost[0] += none, cost[1] += sub, cost[2] += up, cost[3] += average, cost[4] += paeth;
  }
  return cost;
}

void ApplyFilter(int type, const uint8_t* row, const uint8_t* above, size_t n, size_t bpp,
                 uint8_t* out) {
  switch (type) {
    case 0:
      std::memcpy(out, row, n);
      break;
    case 1:
      for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - row[i - bpp]);
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - above[i]);
      break;
    case 3:
      for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - Average(row[i - bpp], above[i]));
      break;
    default:
      for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(row[i] - Paeth(row[i - bpp], above[i], above[i - bpp]));
      break;
  }
}

// The unfiltered samples of every row, packed as the layout says. Each row follows
// `pixelBytes` zero bytes and the first row a row of zeros: the filters take what lies outside
// the image as zero, and read it there like the rest.
class PaddedRows {
 public:
  // `indexes`: an indexed image's pixels as palette indexes, else empty.
  PaddedRows(uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
             const std::vector<uint8_t>& indexes, const Layout& layout)
      : stride_(layout.rowBytes + layout.pixelBytes),
        pad_(layout.pixelBytes),
        bytes_(stride_ * (size_t(height) + 1), 0) {
    for (uint32_t y = 0; y < height; ++y) {
      const size_t first = size_t(y) * width;
      if (layout.colourType == 3)
        PackIndexes(indexes.data() + first, width, layout.bitDepth, Row(y));
      else
        PackSamples(rgba.data() + first * 4, width, layout.colourType, Row(y));
    }
  }
  uint8_t* Row(uint32_t y) { return bytes_.data() + size_t(y + 1) * stride_ + pad_; }
  // The zero row above the first when y is 0.
  uint8_t* Above(uint32_t y) { return Row(y) - stride_; }

 private:
  static void PackSamples(const uint8_t* src, uint32_t width, uint8_t colourType, uint8_t* dst) {
    if (colourType == 6) {
      std::memcpy(dst, src, size_t(width) * 4);
      return;
    }
    for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) std::memcpy(dst, src, 3);
  }
  static void PackIndexes(const uint8_t* src, uint32_t width, unsigned bits, uint8_t* dst) {
    if (bits == 8) {
      std::memcpy(dst, src, width);
      return;
    }
    for (uint32_t x = 0; x < width; ++x) {
      const size_t bit = size_t(x) * bits;
      dst[bit / 8] |= uint8_t(src[x] << (8 - bits - bit % 8));
    }
  }
  size_t stride_, pad_;
  std::vector<uint8_t> bytes_;
};

// The rows with their filter bytes: indexed rows unfiltered (prediction does not help indexes),
// the others with the filter of least cost row by row.
std::vector<uint8_t> FilteredRows(PaddedRows& raw, uint32_t height, const Layout& layout) {
  const size_t n = layout.rowBytes, bpp = layout.pixelBytes;
  std::vector<uint8_t> out((n + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = raw.Row(y);
    uint8_t* dst = out.data() + size_t(y) * (n + 1);
    if (layout.colourType == 3) {
      dst[0] = 0;
      std::memcpy(dst + 1, row, n);
      continue;
    }
    const std::array<uint64_t, 5> cost = FilterCosts(row, raw.Above(y), n, bpp);
    const int type = int(std::min_element(cost.begin(), cost.end()) - cost.begin());
    dst[0] = uint8_t(type);
    ApplyFilter(type, row, raw.Above(y), n, bpp, dst + 1);
  }
  return out;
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

// One compressor per thread and level, kept: allocating one costs more than compressing a small
// texture, and the level changes with the colour type from one image to the next.
libdeflate_compressor* Compressor(int level) {
  thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorFree>, 13> compressors;
  auto& compressor = compressors[size_t(level)];
  if (!compressor) {
    compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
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

// `indexes` gets the pixels' palette indexes when the layout is indexed.
Layout ChooseLayout(uint32_t width, std::span<const uint8_t> rgba, Palette& palette,
                    std::vector<uint8_t>& indexes) {
  if (std::optional<std::vector<uint8_t>> found = IndexPixels(rgba, palette)) {
    const std::array<uint8_t, 256> moved = palette.PutTranslucentFirst();
    indexes = std::move(*found);
    for (uint8_t& index : indexes) index = moved[index];
    const uint8_t bits = IndexBits(palette.Colours().size());
    return {3, bits, 1, (size_t(width) * bits + 7) / 8};
  }
  const AlphaUse alpha = SurveyAlpha(rgba);
  if (alpha.opaque) return {2, 8, 3, size_t(width) * 3};
  if (alpha.keyedBlack && !alpha.opaqueBlack) return {2, 8, 3, size_t(width) * 3, true};
  return {6, 8, 4, size_t(width) * 4};
}

// The fast levels: on painted textures (bench/texture_bench) levels 2 and 5 write at most a few
// per cent more than 7 in a half and a third of its time. A deeper search pays least on
// truecolour rows, whose residuals hold few long repeats, and costs least on indexed rows, a
// byte a pixel or less.
int LevelFor(const Layout& layout, int level) {
  if (level) return level;
  return layout.colourType == 3 ? 5 : 2;
}

}  // namespace

std::vector<uint8_t> EncodeRgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                                Options options) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    throw std::invalid_argument("a PNG cannot be " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels");
  if (rgba.size() / 4 / width != height || rgba.size() != size_t(width) * height * 4)
    throw std::invalid_argument("a " + std::to_string(width) + " x " + std::to_string(height) +
                                " PNG needs " + std::to_string(size_t(width) * height * 4) +
                                " bytes, not " + std::to_string(rgba.size()));
  Palette palette;
  std::vector<uint8_t> indexes;
  const Layout layout = ChooseLayout(width, rgba, palette, indexes);
  PaddedRows raw(width, height, rgba, indexes, layout);
  const std::vector<uint8_t> idat =
      Compress(FilteredRows(raw, height, layout), LevelFor(layout, options.level));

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
  if (layout.blackKeyed) {
    const uint8_t black[6] = {};  // the 16-bit red, green and blue of the transparent colour
    PutChunk(out, "tRNS", black, sizeof black);
  }
  // A chunk holds at most 2^31 - 1 bytes.
  constexpr size_t kMaxChunk = size_t{1} << 30;
  for (size_t at = 0; at < idat.size(); at += kMaxChunk)
    PutChunk(out, "IDAT", idat.data() + at, std::min(kMaxChunk, idat.size() - at));
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

namespace {

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

}  // namespace

Decoded DecodeRgba(std::span<const uint8_t> bytes, uint32_t maxSide) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) throw std::bad_alloc();
  int error = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (!error) error = spng_get_ihdr(ctx.get(), &ihdr);
  if (error) throw Unreadable(spng_strerror(error));
  if (ihdr.width > maxSide || ihdr.height > maxSide)
    throw Unreadable(std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) +
                     " pixels, more than " + std::to_string(maxSide) + " on a side");
  Decoded picture{ihdr.width, ihdr.height, {}};
  size_t size = 0;
  error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  if (!error) {
    picture.rgba.resize(size);
    error =
        spng_decode_image(ctx.get(), picture.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  }
  if (error) throw Unreadable(spng_strerror(error));
  return picture;
}

}  // namespace facetry::png
