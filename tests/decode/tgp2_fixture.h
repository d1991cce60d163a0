#pragma once
// A Model 2 decoding run over hand-placed words: one shared set of images (cleared for every
// test), a sink with its buckets and pools, a texture cache whose CreateTexture records requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/tgp2.h"
#include "export/pools.h"
#include "rom/images.h"
#include "scene/sink.h"
#include "texture/texture_cache.h"

namespace tgp2_fixture {

using Vec3 = std::array<float, 3>;

inline const Vec3 kSlotA{1, 2, 3};
inline const Vec3 kSlotB{4, 5, 6};
inline const Vec3 kNew1{7, 8, 9};
inline const Vec3 kNew2{10, 11, 12};

constexpr int32_t kFixedWord = 0x7F8000;

// One polygon record of a list: the header word and its new vertices (the second unused by
// triangles, but still stored in the record).
struct Record {
  int32_t header;
  Vec3 new1 = kNew1;
  Vec3 new2 = kNew2;
};

inline int32_t Bits(float f) {
  return std::bit_cast<int32_t>(f);
}

inline TGP2_ROM::Images& SharedImages() {
  static auto* images = new TGP2_ROM::Images;
  return *images;
}

class Tgp2Test : public ::testing::Test {
 public:
  Tgp2Test() {
    for (facetry::Image* image : {&images.Tgp2Model, &images.Tgp2Data, &images.Tgp2Textures,
                                  &images.Tgp2Palette, &images.Rgb555To888})
      std::fill(image->bytes.begin(), image->bytes.end(), uint8_t{0});
    sink.pools = &pools;
  }

  TGP2_ROM::Images& images = SharedImages();
  std::vector<TextureCache::TextureRequest> requests;
  std::unique_ptr<facetry::DecodingRun> run = std::make_unique<facetry::DecodingRun>(
      images, "", [this](const TextureCache::TextureRequest& r) {
        requests.push_back(r);
        return TextureCache::TextureImage{r.Width, r.Height, {}};
      });
  Render::Buckets& buckets = run->buckets;
  TextureCache::Cache& cache = run->textures;
  Render::PolygonSink& sink = run->sink;
  modOBJ::Pools& pools = run->exporter.pools;
  TGP2::Decoder& decoder = run->decoder;

  // --- placing words ---
  void PutVec(facetry::Image& image, int64_t word, const Vec3& v) {
    for (int k = 0; k < 3; ++k) image.SetWord32(word + k, static_cast<uint32_t>(Bits(v[k])));
  }
  // Object record at a Tgp2Data byte address.
  void PutObject(int32_t address, int32_t list, int32_t uv, int32_t header) {
    const int64_t i = (address & 0xFFFFFF) / 4;
    images.Tgp2Data.SetWord32(i, static_cast<uint32_t>(list));
    images.Tgp2Data.SetWord32(i + 1, static_cast<uint32_t>(uv));
    images.Tgp2Data.SetWord32(i + 2, static_cast<uint32_t>(header));
  }
  // Polygon list at a Tgp2Model word index: start vertices A and B, then the records.
  void PutList(int64_t at, const std::vector<Record>& records) {
    PutVec(images.Tgp2Model, at, kSlotA);
    PutVec(images.Tgp2Model, at + 3, kSlotB);
    int64_t p = at + 6;
    for (const Record& r : records) {
      images.Tgp2Model.SetWord32(p, static_cast<uint32_t>(r.header));
      PutVec(images.Tgp2Model, p + 4, r.new1);
      PutVec(images.Tgp2Model, p + 7, r.new2);
      p += 10;
    }
  }
  void PutTextureHeader(int64_t at, uint16_t T0, uint16_t T2 = 0, uint16_t T3 = 0) {
    images.Tgp2Textures.SetWord16(at, T0);
    images.Tgp2Textures.SetWord16(at + 2, T2);
    images.Tgp2Textures.SetWord16(at + 3, T3);
  }
  // UV pairs, first word V, second u, in eighths of a texel.
  void PutUVs(int64_t at, const std::vector<std::array<uint16_t, 2>>& pairs) {
    for (const auto& pair : pairs) {
      images.Tgp2Textures.SetWord16(at++, pair[0]);
      images.Tgp2Textures.SetWord16(at++, pair[1]);
    }
  }

  // --- pushing words ---
  void Push(int32_t word) { TGP2::PushTgp2Fifo(decoder, word); }
  void PushVec(const Vec3& v) {
    for (float f : v) Push(Bits(f));
  }
  // Command 1 with the two indexes and the start vertices.
  void Start(int32_t uv, int32_t header) {
    Push(1);
    Push(uv);
    Push(header);
    PushVec(kSlotA);
    PushVec(kSlotB);
  }
  void PushQuad(int32_t header, const Vec3& new1 = kNew1, const Vec3& new2 = kNew2) {
    Push(header);
    Push(kFixedWord);
    Push(0);
    PushVec(new1);
    PushVec(new2);
  }
  void PushTri(int32_t header, const Vec3& new1 = kNew1) {
    Push(header);
    Push(kFixedWord);
    Push(0);
    PushVec(new1);
  }

  // --- reading back ---
  int32_t Word(int32_t index) const { return decoder.fifo.Tgp2Fifo[index]; }
  Vec3 FifoVec(int32_t word) const {
    return {std::bit_cast<float>(Word(word)), std::bit_cast<float>(Word(word + 1)),
            std::bit_cast<float>(Word(word + 2))};
  }
  size_t BucketVertices() const {
    size_t n = 0;
    for (const auto& slot : buckets.SlotVertices) n += slot.size();
    return n;
  }
  size_t Faces() const {
    size_t n = 0;
    for (const auto& faces : pools.FaceTable) n += faces.size();
    return n;
  }
};

inline Vec3 Position(const Render::Vertex& v) {
  return {v.x, v.y, v.z};
}

}  // namespace tgp2_fixture
