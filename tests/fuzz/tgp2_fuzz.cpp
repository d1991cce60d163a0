// Fuzz target for the Model 2 decoder on hostile images. Input layout (little-endian):
//   bytes 0..11   object record: polygon list address, UV-list index, texture-header index
//   bytes 12..13  n, the count of polygon-list bytes that follow
//   n bytes       the polygon list, into Tgp2Model from word kListWord on
//   the rest      texture headers and UV lists, into Tgp2Textures from 16-bit index kTextureIndex
// Both regions end at their image's end, so a list or index that runs on runs off the image.
// The decoding must finish or throw DataError.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/data_error.h"
#include "decode/decoding_run.h"
#include "decode/tgp2.h"
#include "demo/model2_encoder.h"

namespace {

constexpr size_t kRecordBytes = 14;
constexpr size_t kListBytes = 0x800;
constexpr size_t kTextureBytes = 0x800;
constexpr uint32_t kListWord = (0x1000000 - kListBytes) / 4;
constexpr uint32_t kTextureIndex = (0x1000000 - kTextureBytes) / 2;

// 48 MiB of images: built once, and only the bytes an input wrote are cleared after it.
TGP2_ROM::Images& SharedImages() {
  static TGP2_ROM::Images* images = [] {
    auto* made = new TGP2_ROM::Images;
    demo::FillRgb555Table(made->Rgb555To888);
    return made;
  }();
  return *images;
}

int32_t Word(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

// Copies `bytes` into `image` at `offset`, clipped to `room`; returns the count copied.
size_t Place(facetry::Image& image, size_t offset, const uint8_t* bytes, size_t size, size_t room) {
  const size_t count = std::min(size, room);
  if (count) std::memcpy(image.bytes.data() + offset, bytes, count);
  return count;
}

void Decode(TGP2_ROM::Images& images, int32_t list, int32_t uv, int32_t header) {
  auto run = std::make_unique<facetry::DecodingRun>(
      images, "", [](const TextureCache::TextureRequest&) { return TextureCache::TextureImage{}; });
  run->sink.pools = &run->exporter.pools;
  try {
    TGP2::SendTgp2Object(run->decoder, uv, header, list, TGP2::kListLimit);
  } catch (const facetry::DataError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kRecordBytes) return 0;
  TGP2_ROM::Images& images = SharedImages();
  const size_t listSize = std::min<size_t>(size - kRecordBytes, data[12] | data[13] << 8);
  const uint8_t* rest = data + kRecordBytes;
  const size_t listWritten =
      Place(images.Tgp2Model, size_t{kListWord} * 4, rest, listSize, kListBytes);
  const size_t textureWritten =
      Place(images.Tgp2Textures, size_t{kTextureIndex} * 2, rest + listSize,
            size - kRecordBytes - listSize, kTextureBytes);
  Decode(images, Word(data), Word(data + 4), Word(data + 8));
  std::memset(images.Tgp2Model.bytes.data() + size_t{kListWord} * 4, 0, listWritten);
  std::memset(images.Tgp2Textures.bytes.data() + size_t{kTextureIndex} * 2, 0, textureWritten);
  return 0;
}
