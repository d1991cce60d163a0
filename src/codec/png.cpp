#include "codec/png.h"

#include <libdeflate.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

// Sections: 1. colours (the palette when there are few; the alpha otherwise)  2. rows and
// filters  3. chunks, libdeflate  4. small images: one block of the fixed codes  5. the image.
namespace facetry::png {
namespace {

constexpr uint32_t kMaxSide = 0x7FFFFFFF;  // PNG's own limit for width and height

// The caller's pixels: 4 bytes each (R, G, B, A) or 3 (R, G, B, every alpha 255).
struct Pixels {
  std::span<const uint8_t> bytes;
  size_t channels;
};

// Pixel `i` of `Channels` bytes as R | G << 8 | B << 16 | A << 24.
template <size_t Channels>
uint32_t PixelAt(const uint8_t* pixels, size_t i) {
  const uint8_t* p = pixels + i * Channels;
  const uint32_t alpha = Channels == 4 ? p[3] : 0xFF;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | alpha << 24;
}

// The end of the run of pixel `i`'s colour that begins at `i`, among `n` bytes of pixels: where
// a byte first differs from the one a pixel before it, compared eight bytes at a time.
template <size_t Channels>
size_t RunEnd(const uint8_t* p, size_t n, size_t i) {
  static_assert(std::endian::native == std::endian::little, "a word's lowest byte is its first");
  size_t at = (i + 1) * Channels;
  for (; at + 8 <= n; at += 8) {
    uint64_t here, before;
    std::memcpy(&here, p + at, 8);
    std::memcpy(&before, p + at - Channels, 8);
    if (const uint64_t differ = here ^ before)
      return (at + size_t(std::countr_zero(differ)) / 8) / Channels;
  }
  while (at < n && p[at] == p[at - Channels]) ++at;
  return at / Channels;
}

// --- 1. Colours ---

// Up to 256 distinct colours and the index of each: an open-addressed table sixteen times that
// size, so that a look-up rarely probes more than once. The table is kept per thread and a slot
// counts only when it was filled for this image: clearing 4096 slots would cost more than
// indexing a small texture.
class Palette {
 public:
  Palette() : table_(Table()) {
    if (++table_.image == 0) {  // the stamps have come round: clear them once
      table_.stamps.fill(0);
      table_.image = 1;
    }
  }
  Palette(const Palette&) = delete;
  Palette& operator=(const Palette&) = delete;

  // The index of `colour`, which is added when new; -1 once a 257th colour turns up.
  int Index(uint32_t colour) {
    size_t slot = uint32_t(colour * 0x9E3779B1u) >> 20;  // the top 12 bits
    for (; table_.stamps[slot] == table_.image; slot = (slot + 1) % kSlots)
      if (table_.keys[slot] == colour) return table_.indexes[slot];
    if (colours_.size() == 256) return -1;
    table_.stamps[slot] = table_.image;
    table_.keys[slot] = colour;
    table_.indexes[slot] = uint8_t(colours_.size());
    colours_.push_back(colour);
    return table_.indexes[slot];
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
    sorted.reserve(colours_.size());
    for (size_t i = 0; i < colours_.size(); ++i) {
      moved[order[i]] = uint8_t(i);
      sorted.push_back(colours_[order[i]]);
    }
    colours_ = std::move(sorted);
    return moved;
  }

 private:
  static constexpr size_t kSlots = 4096;
  struct Slots {
    std::array<uint32_t, kSlots> keys{};
    std::array<uint32_t, kSlots> stamps{};  // the image that filled the slot; 0 for none
    std::array<uint8_t, kSlots> indexes{};
    uint32_t image = 0;  // the stamp of the image being indexed
  };
  static Slots& Table() {
    thread_local Slots slots;
    return slots;
  }
  Slots& table_;
  std::vector<uint32_t> colours_;
};

// The palette index of every pixel, in order (in the palette's first order); none when the
// pixels hold more than 256 colours. A run of one colour is looked up once.
template <size_t Channels>
std::optional<std::vector<uint8_t>> IndexPixelsOf(std::span<const uint8_t> bytes,
                                                  Palette& palette) {
  std::vector<uint8_t> indexes(bytes.size() / Channels);
  const uint8_t* pixels = bytes.data();
  for (size_t i = 0, n = indexes.size(); i < n;) {
    const int index = palette.Index(PixelAt<Channels>(pixels, i));
    if (index < 0) return std::nullopt;
    const size_t end = RunEnd<Channels>(pixels, bytes.size(), i);
    std::memset(indexes.data() + i, index, end - i);
    i = end;
  }
  return indexes;
}

std::optional<std::vector<uint8_t>> IndexPixels(const Pixels& pixels, Palette& palette) {
  return pixels.channels == 4 ? IndexPixelsOf<4>(pixels.bytes, palette)
                              : IndexPixelsOf<3>(pixels.bytes, palette);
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

// The unfiltered samples of every truecolour row, packed as the layout says. Each row follows
// `pixelBytes` zero bytes and the first row a row of zeros: the filters take what lies outside
// the image as zero, and read it there like the rest.
class PaddedRows {
 public:
  PaddedRows(uint32_t width, uint32_t height, const Pixels& pixels, const Layout& layout)
      : stride_(layout.rowBytes + layout.pixelBytes),
        pad_(layout.pixelBytes),
        bytes_(stride_ * (size_t(height) + 1), 0) {
    const size_t from = size_t(width) * pixels.channels;
    for (uint32_t y = 0; y < height; ++y)
      PackSamples(pixels.bytes.data() + y * from, width, pixels.channels, layout.pixelBytes,
                  Row(y));
  }
  uint8_t* Row(uint32_t y) { return bytes_.data() + size_t(y + 1) * stride_ + pad_; }
  // The zero row above the first when y is 0.
  uint8_t* Above(uint32_t y) { return Row(y) - stride_; }

 private:
  // `channels` bytes a pixel in, `samples` out: the same, or RGBA's alpha dropped.
  static void PackSamples(const uint8_t* src, uint32_t width, size_t channels, size_t samples,
                          uint8_t* dst) {
    if (channels == samples) {
      std::memcpy(dst, src, size_t(width) * samples);
      return;
    }
    for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) std::memcpy(dst, src, 3);
  }
  size_t stride_, pad_;
  std::vector<uint8_t> bytes_;
};

// An indexed image's rows with their filter bytes, unfiltered (prediction does not help
// indexes): each pixel's index taken through `moved`, packed `Bits` to a byte, the first pixel in
// the high bits and the last byte of a row padded with zeros.
template <unsigned Bits>
void PackIndexes(const uint8_t* indexes, uint32_t width, uint32_t height,
                 const std::array<uint8_t, 256>& moved, uint8_t* out) {
  constexpr uint32_t kPerByte = 8 / Bits;
  const uint32_t whole = width / kPerByte;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = indexes + size_t(y) * width;
    *out++ = 0;
    for (uint32_t b = 0; b < whole; ++b, src += kPerByte) {
      uint32_t byte = 0;
      for (uint32_t k = 0; k < kPerByte; ++k) byte = byte << Bits | moved[src[k]];
      *out++ = uint8_t(byte);
    }
    if (const uint32_t rest = width - whole * kPerByte) {
      uint32_t byte = 0;
      for (uint32_t k = 0; k < rest; ++k) byte = byte << Bits | moved[src[k]];
      *out++ = uint8_t(byte << (Bits * (kPerByte - rest)));
    }
  }
}

std::vector<uint8_t> IndexedRows(const std::vector<uint8_t>& indexes, uint32_t width,
                                 uint32_t height, const Layout& layout,
                                 const std::array<uint8_t, 256>& moved) {
  std::vector<uint8_t> out((layout.rowBytes + 1) * height);
  switch (layout.bitDepth) {
    case 1:
      PackIndexes<1>(indexes.data(), width, height, moved, out.data());
      break;
    case 2:
      PackIndexes<2>(indexes.data(), width, height, moved, out.data());
      break;
    case 4:
      PackIndexes<4>(indexes.data(), width, height, moved, out.data());
      break;
    default:
      PackIndexes<8>(indexes.data(), width, height, moved, out.data());
      break;
  }
  return out;
}

// A truecolour image's rows with their filter bytes: the filter of least cost row by row.
std::vector<uint8_t> FilteredRows(PaddedRows& raw, uint32_t height, const Layout& layout) {
  const size_t n = layout.rowBytes, bpp = layout.pixelBytes;
  std::vector<uint8_t> out((n + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = raw.Row(y);
    uint8_t* dst = out.data() + size_t(y) * (n + 1);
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

std::vector<uint8_t> CompressLarge(const std::vector<uint8_t>& data, int level) {
  libdeflate_compressor* compressor = Compressor(std::clamp(level, 1, 12));
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, data.size()));
  const size_t size =
      libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size());
  if (size == 0) throw std::bad_alloc();  // cannot happen within the bound
  out.resize(size);
  return out;
}

// --- 4. Small images: one block of the fixed codes ---

// libdeflate fills match tables of some 200 KB for every call, and zlib builds its code trees:
// on a texture of a few KB that is most of the work. Rows that small compress to a few dozen
// bytes, where a block of deflate's fixed codes beats one that sends its own (its code lengths
// alone take some 40 bytes), so they are written here: a lazy match search over hash chains,
// one fixed-code block.
constexpr size_t kSmallRows = size_t{8} << 10;  // bytes; a distance never passes 32768
constexpr uint32_t kMinMatch = 3, kMaxMatch = 258;
constexpr int kHashBits = 12;
constexpr int kChainLimit = 128;  // candidates looked at for one position

// Bits go out from the lowest; a code is sent from its highest bit, so codes are kept reversed.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t value, int count) {
    bits_ |= uint64_t{value} << count_;
    count_ += count;
    while (count_ >= 8) {
      out_.push_back(uint8_t(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  void Flush() {
    if (count_ > 0) out_.push_back(uint8_t(bits_));
    bits_ = 0, count_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

constexpr uint32_t Reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int k = 0; k < length; ++k) r |= ((code >> k) & 1) << (length - 1 - k);
  return r;
}

// The fixed literal/length code: symbols 0-143 8 bits from 0x30, 144-255 9 bits from 0x190,
// 256-279 7 bits from 0, 280-287 8 bits from 0xC0.
struct FixedCode {
  uint16_t code;  // reversed
  uint8_t length;
};
constexpr std::array<FixedCode, 288> FixedLiteralCodes() {
  std::array<FixedCode, 288> codes{};
  for (uint32_t s = 0; s < 288; ++s) {
    const auto [first, base, length] = s < 144   ? std::array<uint32_t, 3>{0, 0x30, 8}
                                       : s < 256 ? std::array<uint32_t, 3>{144, 0x190, 9}
                                       : s < 280 ? std::array<uint32_t, 3>{256, 0, 7}
                                                 : std::array<uint32_t, 3>{280, 0xC0, 8};
    codes[s] = {uint16_t(Reversed(base + s - first, int(length))), uint8_t(length)};
  }
  return codes;
}
constexpr std::array<FixedCode, 288> kLiteralCodes = FixedLiteralCodes();

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void PutLiteral(BitWriter& out, uint32_t symbol) {
  out.Put(kLiteralCodes[symbol].code, kLiteralCodes[symbol].length);
}

void PutMatch(BitWriter& out, uint32_t length, uint32_t distance) {
  const size_t l = size_t(std::upper_bound(kLengthBase.begin(), kLengthBase.end(), length) -
                          kLengthBase.begin() - 1);
  PutLiteral(out, 257 + uint32_t(l));
  out.Put(length - kLengthBase[l], kLengthExtra[l]);
  const size_t d = size_t(std::upper_bound(kDistanceBase.begin(), kDistanceBase.end(), distance) -
                          kDistanceBase.begin() - 1);
  out.Put(Reversed(uint32_t(d), 5), 5);
  out.Put(distance - kDistanceBase[d], kDistanceExtra[d]);
}

// The earlier positions whose next three bytes hash alike, newest first.
class Chains {
 public:
  explicit Chains(const std::vector<uint8_t>& data) : data_(data), previous_(data.size()) {
    // A table about the size of the input: clearing it is a fixed cost of every image.
    while (bits_ < kHashBits && (size_t{1} << bits_) < data.size()) ++bits_;
    std::fill_n(head_.begin(), size_t{1} << bits_, uint16_t{0});
  }
  void Insert(size_t at) {
    if (at + kMinMatch > data_.size()) return;
    uint16_t& head = head_[Hash(at)];
    previous_[at] = head;
    head = uint16_t(at + 1);
  }
  // The longest match for `at` among earlier positions: its length (0 for none) and distance.
  std::pair<uint32_t, uint32_t> Longest(size_t at) const {
    const size_t most = std::min<size_t>(kMaxMatch, data_.size() - at);
    if (most < kMinMatch) return {0, 0};
    uint32_t best = 0, distance = 0;
    const uint8_t* here = data_.data() + at;
    int left = kChainLimit;
    for (uint32_t next = head_[Hash(at)]; next != 0 && left-- > 0; next = previous_[next - 1]) {
      const uint8_t* there = data_.data() + next - 1;
      if (there[best] != here[best]) continue;
      uint32_t n = 0;
      while (n < most && there[n] == here[n]) ++n;
      if (n > best) {
        best = n, distance = uint32_t(here - there);
        if (n == most) break;
      }
    }
    return {best >= kMinMatch ? best : 0, distance};
  }

 private:
  uint32_t Hash(size_t at) const {
    const uint32_t three =
        uint32_t(data_[at]) | uint32_t(data_[at + 1]) << 8 | uint32_t(data_[at + 2]) << 16;
    return (three * 0x9E3779B1u) >> (32 - bits_);
  }
  const std::vector<uint8_t>& data_;
  int bits_ = 8;                                       // of the hash
  std::array<uint16_t, size_t{1} << kHashBits> head_;  // a position + 1; 0 for none
  std::vector<uint16_t> previous_;                     // by position, as head_
};

// A zlib stream of one final block of the fixed codes. A match is taken only when the next
// position has none longer (lazy matching), as deflate's better levels do.
std::vector<uint8_t> CompressSmall(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {0x78, 0x01};  // deflate, 32 KB window; no dictionary
  out.reserve(64 + data.size() / 4);
  BitWriter bits(out);
  bits.Put(1, 1);  // the final block
  bits.Put(1, 2);  // of the fixed codes
  Chains chains(data);
  std::pair<uint32_t, uint32_t> match = chains.Longest(0);
  for (size_t at = 0; at < data.size();) {
    chains.Insert(at);
    const std::pair<uint32_t, uint32_t> next =
        match.first && match.first < kMaxMatch ? chains.Longest(at + 1) : std::pair{0u, 0u};
    if (match.first == 0 || next.first > match.first) {
      PutLiteral(bits, data[at]);
      ++at;
      match = next.first || at >= data.size() ? next : chains.Longest(at);
      continue;
    }
    PutMatch(bits, match.first, match.second);
    for (size_t k = 1; k < match.first; ++k) chains.Insert(at + k);
    at += match.first;
    match = at < data.size() ? chains.Longest(at) : std::pair{0u, 0u};
  }
  PutLiteral(bits, 256);  // the end of the block
  bits.Flush();
  PutU32(out, uint32_t(libdeflate_adler32(1, data.data(), data.size())));
  return out;
}

// --- 5. The image ---

// Rows of up to kSmallRows bytes are written here, the others by libdeflate, the faster on
// anything larger. Past kFixedCodesPay bytes of output a block's own codes save more than they
// cost (on the cut textures of bench/texture_bench), and libdeflate writes it again.
constexpr size_t kFixedCodesPay = 512;

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int level) {
  if (data.size() <= kSmallRows) {
    std::vector<uint8_t> small = CompressSmall(data);
    if (small.size() <= kFixedCodesPay) return small;
  }
  return CompressLarge(data, level);
}

// `indexes` gets the pixels' palette indexes when the layout is indexed, in the palette's first
// order; `moved` takes them to its final order.
Layout ChooseLayout(uint32_t width, const Pixels& pixels, Palette& palette,
                    std::vector<uint8_t>& indexes, std::array<uint8_t, 256>& moved) {
  if (std::optional<std::vector<uint8_t>> found = IndexPixels(pixels, palette)) {
    moved = palette.PutTranslucentFirst();
    indexes = std::move(*found);
    const uint8_t bits = IndexBits(palette.Colours().size());
    return {3, bits, 1, (size_t(width) * bits + 7) / 8};
  }
  const AlphaUse alpha = pixels.channels == 4 ? SurveyAlpha(pixels.bytes) : AlphaUse{};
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

void CheckSize(uint32_t width, uint32_t height, const Pixels& pixels) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    throw std::invalid_argument("a PNG cannot be " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels");
  const size_t size = pixels.bytes.size(), channels = pixels.channels;
  if (size / channels / width != height || size != size_t(width) * height * channels)
    throw std::invalid_argument("a " + std::to_string(width) + " x " + std::to_string(height) +
                                " PNG needs " + std::to_string(size_t(width) * height * channels) +
                                " bytes, not " + std::to_string(size));
}

std::vector<uint8_t> Encode(uint32_t width, uint32_t height, const Pixels& pixels,
                            Options options) {
  CheckSize(width, height, pixels);
  Palette palette;
  std::vector<uint8_t> indexes;
  std::array<uint8_t, 256> moved;
  const Layout layout = ChooseLayout(width, pixels, palette, indexes, moved);
  std::vector<uint8_t> rows;
  if (layout.colourType == 3) {
    rows = IndexedRows(indexes, width, height, layout, moved);
  } else {
    PaddedRows raw(width, height, pixels, layout);
    rows = FilteredRows(raw, height, layout);
  }
  const std::vector<uint8_t> idat = Compress(rows, LevelFor(layout, options.level));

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

}  // namespace

std::vector<uint8_t> EncodeRgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                                Options options) {
  return Encode(width, height, {rgba, 4}, options);
}

std::vector<uint8_t> EncodeRgb(uint32_t width, uint32_t height, std::span<const uint8_t> rgb,
                               Options options) {
  return Encode(width, height, {rgb, 3}, options);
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
