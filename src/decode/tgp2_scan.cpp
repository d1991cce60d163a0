// The object scan. Speed comes from the order of the tests: the record's own words (read in
// sequence) rule out almost every position before the polygon list in Tgp2Model is touched, and
// nothing is allocated per position.
//
// Sections: reads; one record; the scan.
#include "decode/tgp2_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <set>

#include "decode/tgp2.h"
#include "rom/tgp2_rom.h"
#include "texture/extraction.h"

namespace TGP2 {
namespace {

// --- Reads ---

// The images are little-endian, as the machines this runs on.
static_assert(std::endian::native == std::endian::little);

uint32_t Load32(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// Two words: the first in the low half.
uint64_t Load64(const uint8_t* p) {
  uint64_t words;
  std::memcpy(&words, p, 8);
  return words;
}

uint16_t Load16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The images as word arrays; every index is checked by the caller against the counts.
struct Words {
  const uint8_t* model;
  uint64_t modelWords;
  const uint8_t* textures;
  uint64_t textureWords;  // 16-bit words
  uint32_t Model(uint64_t i) const { return Load32(model + 4 * i); }
  uint16_t Texture(uint64_t i) const { return Load16(textures + 2 * i); }
};

constexpr uint32_t kIndexFault = 0x800000;  // bit 23 of a texture index ends the decoding
constexpr uint32_t kListMask = 0x7FFFFF;
constexpr uint32_t kHeaderMask = 0x3FFFF;

struct Vertex {
  uint32_t bits[3];
  bool operator==(const Vertex&) const = default;
};

bool ReadVertex(const Words& w, uint64_t index, Vertex& v) {
  for (int k = 0; k < 3; ++k) {
    v.bits[k] = w.Model(index + static_cast<uint64_t>(k));
    if (!PlausibleCoordinate(v.bits[k])) return false;
  }
  return true;
}

// What a find is reported with; only filled for a record that is kept.
struct Stats {
  ScanFind& find;
  std::set<int32_t> textures;
  bool any = false;
  void Corner(const Vertex& v) {
    for (int k = 0; k < 3; ++k) {
      const float c = std::bit_cast<float>(v.bits[k]);
      find.min[k] = any ? std::min(find.min[k], c) : c;
      find.max[k] = any ? std::max(find.max[k], c) : c;
    }
    any = true;
  }
};

}  // namespace

bool PlausibleCoordinate(uint32_t bits) {
  if ((bits & 0x7FFFFFFF) == 0) return true;
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127;
  return exponent >= kMinExponent && exponent < kMaxExponent;
}

// --- One record ---

bool TestTgp2Record(const TGP2_ROM::Images& images, const SheetSizes& sheets, uint32_t w0,
                    uint32_t w1, uint32_t w2, ScanFind* find) {
  if (w0 == 0 && w1 == 0 && w2 == 0) return false;
  // The first polygon reads T0..T3 at w2 and tests bit 23 of w1. Both indexes are taken below
  // 2^23: one above with bit 23 clear is negative, a read before the image.
  if (w1 >= kIndexFault || w2 > kIndexFault - 4) return false;
  const Words w{images.Tgp2Model.bytes.data(), images.Tgp2Model.size() / 4,
                images.Tgp2Textures.bytes.data(), images.Tgp2Textures.size() / 2};
  uint64_t p = w0 & kListMask;
  if (p + 6 > w.modelWords || w2 + 4 > w.textureWords) return false;
  // Slots A and B, then the two new vertices of each record.
  Vertex A, B, N1, N2;
  if (!ReadVertex(w, p, A) || !ReadVertex(w, p + 3, B)) return false;
  p += 6;
  uint32_t uv = w1, header = w2;
  int32_t visible = 0;
  std::optional<Stats> stats;
  if (find) stats.emplace(Stats{*find, {}, false});
  for (int64_t n = 0; n <= kListLimit; ++n, p += 10) {
    if (p >= w.modelWords) return false;
    const uint32_t h = w.Model(p) & kHeaderMask;
    if ((h & 3) == 0) {
      if (find) find->textures = static_cast<int32_t>(stats->textures.size());
      return visible > 0;
    }
    const bool quad = (h & 1) != 0;
    if (p + (quad ? 10 : 7) > w.modelWords || !ReadVertex(w, p + 4, N1)) return false;
    if (quad) {
      if (!ReadVertex(w, p + 7, N2)) return false;
    } else {
      N2 = N1;
    }
    // The texture header: T0 mode and size, T2 place and sheet (T1 and T3 never fail).
    if ((header & kIndexFault) || uint64_t{header} + 4 > w.textureWords) return false;
    const uint16_t T0 = w.Texture(header), T2 = w.Texture(uint64_t{header} + 2);
    const bool textured = ((T0 >> 13) & 2) != 0;
    const int32_t ID = textured ? static_cast<int32_t>(uint32_t{T2} << 16 | T0) : 0;
    if (quad && textured) {
      TextureCache::TextureRequest r;
      r.ID = ID;
      r.Mode = (T0 >> 13) & 7;
      r.Width = 32 << (T0 & 7);
      r.Height = 32 << ((T0 >> 3) & 7);
      r.X = (T2 & 0x1F) << 5;
      r.Y = (((T2 >> 6) & 0x1F) + (T2 & 0x20)) << 5;
      r.Sheet = T2 & 0x1000;
      const TextureCache::SheetSize& sheet = sheets[size_t(TextureCache::SheetIndexFor(r, 0))];
      if (!TextureCache::RectangleFits(r, sheet.width, sheet.height)) return false;
    }
    const uint32_t corners = quad ? 4 : 3;
    if (uv & kIndexFault) return false;
    if (ID != 0 && uint64_t{uv} + 2 * corners > w.textureWords) return false;
    uv += 2 * corners;
    const uint32_t L = (h >> 12) & 0x1F;
    if (L > 1) return false;
    header += 4 * L;
    const uint32_t R = (h >> 8) & 3;
    if (R != 0) {
      ++visible;
      if (find) {
        // Vertices 1..4 are slot B, slot A, first new, second new, as the decoder emits them.
        const bool triangle = !quad || N1 == N2;
        ++(triangle ? find->triangles : find->quads);
        for (const Vertex* v : {&B, &A, &N1}) stats->Corner(*v);
        if (!triangle) stats->Corner(N2);
        if (ID != 0) stats->textures.insert(ID);
      }
    }
    if (R == 1) {
      B = N1;
    } else if (R == 3) {
      A = N2;
    } else {
      A = N1;
      B = N2;
    }
  }
  return false;  // no ending header within the limit
}

// --- The scan ---

std::vector<ScanFind> ScanTgp2Objects(const TGP2_ROM::Images& images, const SheetSizes& sheets) {
  std::vector<ScanFind> finds;
  const uint8_t* data = images.Tgp2Data.bytes.data();
  const uint64_t words = images.Tgp2Data.size() / 4;
  // Both texture indexes of a record lie below 2^23; on words that are not records, rarely so.
  constexpr uint32_t kHigh = 0xFF800000;
  auto test = [&](uint64_t i) {
    const uint32_t w1 = Load32(data + 4 * i + 4), w2 = Load32(data + 4 * i + 8);
    if (((w1 | w2) & kHigh) != 0) return;
    const uint32_t w0 = Load32(data + 4 * i);
    if ((w0 | w1 | w2) == 0 || !TestTgp2Record(images, sheets, w0, w1, w2)) return;
    ScanFind find;
    TestTgp2Record(images, sheets, w0, w1, w2, &find);
    find.address = kScanAddressBase + static_cast<int32_t>(4 * i);
    finds.push_back(find);
  };
  // Four positions at a time read words i to i + 5. They are all passed over at once when those
  // words are all zero (padding), or when words i + 2 and i + 4 both have high bits: each of
  // the four positions takes one of them as an index.
  auto group = [&](uint64_t i) {
    const uint64_t a = Load64(data + 4 * i), b = Load64(data + 4 * i + 8),
                   c = Load64(data + 4 * i + 16);
    if ((a | b | c) == 0) return;
    if ((static_cast<uint32_t>(b) & kHigh) != 0 && (static_cast<uint32_t>(c) & kHigh) != 0)
      return;
    for (uint64_t k = i; k < i + 4; ++k) test(k);
  };
  // Sixteen positions (words i to i + 17) of padding are passed over in one test.
  uint64_t i = 0;
  for (; i + 18 <= words; i += 16) {
    uint64_t any = 0;
    for (uint64_t k = 0; k < 9; ++k) any |= Load64(data + 4 * i + 8 * k);
    if (any == 0) continue;
    for (uint64_t k = i; k < i + 16; k += 4) group(k);
  }
  for (; i + 6 <= words; i += 4) group(i);
  for (; i + 3 <= words; ++i) test(i);
  return finds;
}

}  // namespace TGP2
