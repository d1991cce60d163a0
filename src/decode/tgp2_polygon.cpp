// The Model 2 polygon decoder: reads a complete polygon out of the FIFO, looks up its texture and
// colour, hands it to the sink and leaves the FIFO ready for the next polygon.
//
// Sections:
//   1. Texture       the texture header: mode, texture request, colour, alpha; the UV list
//   2. Steps         FIFO words 0 and 1 move on, vertices are shared with the next polygon
//   3. Reads         FifoWordToSingle, ReadTgp2TextureWord, LookupTgp2Color
//   4. Emit          EmitTgp2Quad, EmitTgp2Tri
//   5. Decoders      DecodeTgp2Quad, DecodeTgp2Tri
#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "base/data_error.h"
#include "base/format.h"
#include "decode/tgp2.h"
#include "decode/tgp2_record_bits.h"
#include "rom/images.h"
#include "scene/sink.h"

namespace TGP2 {
namespace {

using bits::Slot;
using facetry::DataError;
using facetry::Fault;
using facetry::Hex;

// FIFO words: 0 UV-list index, 1 texture-header index (both in 16-bit units of Tgp2Textures),
// 2..4 slot A, 5..7 slot B, 11..13 first new vertex, 14..16 second new vertex.
constexpr int32_t kUVWord = 0;
constexpr int32_t kTextureHeaderWord = 1;
constexpr int32_t kSlotA = 2;
constexpr int32_t kSlotB = 5;
constexpr int32_t kNew1 = 11;
constexpr int32_t kNew2 = 14;
constexpr int64_t kPaletteBase = 0x1000;  // colour entries 4096..5119 of Tgp2Palette

// The texture header, four 16-bit words: T0 mode and size, T1 unused, T2 place in the sheets and
// high half of the ID, T3 colour.
struct TextureHeader {
  int32_t Mode = 0;
  TextureCache::TextureRequest request;
  uint8_t R = 0, G = 0, B = 0, A = 255;
};

[[noreturn]] void Fatal(const std::string& condition, int32_t value) {
  throw DataError(Fault::BadData, condition + ": " + Hex(static_cast<uint32_t>(value)),
                  {.value = value});
}

// --- 1. Texture ---

// Colour words hold red in bits 0..7, green 8..15, blue 16..23; the split divides the signed
// word, so a negative entry gives other green and blue bytes than its bit fields.
void ReadColour(const Decoder& decoder, TextureHeader& t, uint16_t T3) {
  const int32_t rgb = LookupTgp2Color(decoder, kPaletteBase + ((T3 >> 6) & 0x3FF));
  t.R = static_cast<uint8_t>(rgb & 0xFF);
  t.G = static_cast<uint8_t>(TGP::DivPow2(rgb, 8) & 0xFF);
  t.B = static_cast<uint8_t>(TGP::DivPow2(rgb, 16) & 0xFF);
}

// A full cache only costs the viewer: the texture is still cut, once, for its PNG, which the
// MTL and the .glb refer to.
void CutBeyondCache(Decoder& decoder, const TextureCache::TextureRequest& request) {
  if (!decoder.cutBeyondCache.insert(request.ID).second) return;
  decoder.cutBeyondCacheNow.push_back(request.ID);
  if (!decoder.warnedCacheFull) {
    decoder.warnedCacheFull = true;
    Warn(decoder, "the texture cache is full (" + std::to_string(TextureCache::kSlots - 1) +
                      " textures); texture " + Hex(static_cast<uint32_t>(request.ID)) +
                      " and any later new one are exported but not drawn");
  }
  try {
    decoder.CreateTexture(request);
  } catch (...) {
    decoder.cutBeyondCache.erase(request.ID);
    decoder.cutBeyondCacheNow.pop_back();
    throw;
  }
}

// Reads the header at FIFO word 1; a quad also asks the cache for its texture.
TextureHeader ReadTextureHeader(Decoder& decoder, bool quad) {
  const int32_t index = decoder.fifo.Tgp2Fifo[kTextureHeaderWord];
  if (index & bits::kIndexFault) Fatal("texture-header index (FIFO word 1) has bit 23 set", index);
  const uint16_t T0 = ReadTgp2TextureWord(decoder, int64_t{index});
  ReadTgp2TextureWord(decoder, int64_t{index} + 1);  // T1: read for its bounds, not used
  const uint16_t T2 = ReadTgp2TextureWord(decoder, int64_t{index} + 2);
  const uint16_t T3 = ReadTgp2TextureWord(decoder, int64_t{index} + 3);
  TextureHeader t;
  t.Mode = bits::Mode(T0);
  if (bits::Textured(t.Mode)) t.request = bits::RequestFromHeader(T0, T2);
  if (quad && bits::Textured(t.Mode) &&
      TextureCache::AddTexture(decoder.textures, t.request, decoder.CreateTexture) ==
          TextureCache::Added::CacheFull)
    CutBeyondCache(decoder, t.request);
  ReadColour(decoder, t, T3);
  if ((t.Mode & 1) && !(t.Mode & 2)) t.A = 128;
  if (t.Mode & 4) t.A = 128;
  return t;
}

// UV pair k: first word V, second word u, in eighths of a texel.
template <size_t N>
void ReadUVs(const Decoder& decoder, const TextureHeader& t, std::array<Tgp2Vertex, N>& v) {
  const int32_t index = decoder.fifo.Tgp2Fifo[kUVWord];
  if (index & bits::kIndexFault) Fatal("UV-list index (FIFO word 0) has bit 23 set", index);
  if (t.request.ID == 0) return;
  const float width = static_cast<float>(t.request.Width);
  const float height = static_cast<float>(t.request.Height);
  for (size_t k = 0; k < N; ++k) {
    const int64_t pair = int64_t{index} + 2 * static_cast<int64_t>(k);
    v[k].V = static_cast<float>(ReadTgp2TextureWord(decoder, pair) / 8) / height;
    v[k].u = static_cast<float>(ReadTgp2TextureWord(decoder, pair + 1) / 8) / width;
  }
}

// --- 2. Steps ---

// Index arithmetic wraps in 32 bits.
void AddToWord(Fifo& fifo, int32_t word, uint32_t amount) {
  fifo.Tgp2Fifo[word] = static_cast<int32_t>(static_cast<uint32_t>(fifo.Tgp2Fifo[word]) + amount);
}

void StepTextureHeader(Fifo& fifo, int32_t header) {
  const uint32_t L = bits::TextureStep(static_cast<uint32_t>(header));
  if (L > 1)
    throw DataError(Fault::BadData, "texture-header step L is 2 or more: " + std::to_string(L) +
                                        " (header " + Hex(static_cast<uint32_t>(header)) + ")");
  AddToWord(fifo, kTextureHeaderWord, bits::kTextureHeaderWords * L);
}

void CopyVertex(Fifo& fifo, int32_t from, int32_t to) {
  for (int32_t k = 0; k < 3; ++k) fifo.Tgp2Fifo[to + k] = fifo.Tgp2Fifo[from + k];
}

int32_t SlotWord(Slot slot) {
  switch (slot) {
    case Slot::A:
      return kSlotA;
    case Slot::B:
      return kSlotB;
    case Slot::FirstNew:
      return kNew1;
    case Slot::SecondNew:
      return kNew2;
  }
  return kSlotA;
}

void ReuseVertices(Fifo& fifo, uint32_t R) {
  bits::ReuseVertices(R,
                      [&](Slot from, Slot to) { CopyVertex(fifo, SlotWord(from), SlotWord(to)); });
}

Tgp2Vertex FifoVertex(const Fifo& fifo, int32_t word) {
  return Tgp2Vertex{FifoWordToSingle(fifo.Tgp2Fifo[word]),
                    FifoWordToSingle(fifo.Tgp2Fifo[word + 1]),
                    FifoWordToSingle(fifo.Tgp2Fifo[word + 2]), 0.0f, 0.0f};
}

// Steps shared by quads and triangles once the vertices are read: texture, colour, UVs, the
// moves of FIFO words 0 and 1. Returns the texture header for the emit.
template <size_t N>
TextureHeader DecodeSurface(Decoder& decoder, int32_t header, std::array<Tgp2Vertex, N>& v) {
  const TextureHeader t = ReadTextureHeader(decoder, N == 4);
  ReadUVs(decoder, t, v);
  AddToWord(decoder.fifo, kUVWord, bits::kUVWordsPerCorner * static_cast<uint32_t>(N));
  StepTextureHeader(decoder.fifo, header);
  return t;
}

// Counts the polygon; true when it may still reach the sink.
bool CountPolygon(Decoder& decoder) {
  if (decoder.Tgp2PolygonCount < INT32_MAX) ++decoder.Tgp2PolygonCount;
  if (decoder.Tgp2PolygonCount == TEMP::kPolygonLimit)
    Warn(decoder, "the polygon limit of " + std::to_string(TEMP::kPolygonLimit) +
                      " is reached; this and every later polygon are not drawn or exported");
  return decoder.Tgp2PolygonCount < TEMP::kPolygonLimit;
}

}  // namespace

// --- 3. Reads ---

float FifoWordToSingle(int32_t word) {
  return std::bit_cast<float>(word);
}

uint16_t ReadTgp2TextureWord(const Decoder& decoder, int64_t index) {
  if (index < 0)
    throw DataError(Fault::BadData,
                    "16-bit index " + std::to_string(index) + " lies outside Tgp2Textures");
  return decoder.images.Tgp2Textures.Word16(static_cast<uint64_t>(index));
}

int32_t LookupTgp2Color(const Decoder& decoder, int64_t index) {
  if (index < 0)
    throw DataError(Fault::BadData,
                    "16-bit index " + std::to_string(index) + " lies outside Tgp2Palette");
  const uint16_t entry = decoder.images.Tgp2Palette.Word16(static_cast<uint64_t>(index));
  return static_cast<int32_t>(decoder.images.Rgb555To888.Word32(entry & 0x7FFF));
}

// --- 4. Emit ---

void EmitTgp2Quad(Decoder& decoder, const std::array<Tgp2Vertex, 4>& v, uint8_t R, uint8_t G,
                  uint8_t B, uint8_t A, int32_t ID) {
  decoder.sink.cQuad(v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z, v[3].x,
                     v[3].y, v[3].z, R, G, B, A, v[0].u, v[0].V, v[1].u, v[1].V, v[2].u, v[2].V,
                     v[3].u, v[3].V, ID);
}

void EmitTgp2Tri(Decoder& decoder, const std::array<Tgp2Vertex, 3>& v, uint8_t R, uint8_t G,
                 uint8_t B, uint8_t A, int32_t ID) {
  decoder.sink.cTri(v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z, R, G, B,
                    A, v[0].u, v[0].V, v[1].u, v[1].V, v[2].u, v[2].V, ID);
}

// --- 5. Decoders ---

// Vertices 1..4 are slot B, slot A, first new, second new.
void DecodeTgp2Quad(Decoder& decoder, int32_t header) {
  const bool sink = CountPolygon(decoder);
  Fifo& fifo = decoder.fifo;
  std::array<Tgp2Vertex, 4> v{FifoVertex(fifo, kSlotB), FifoVertex(fifo, kSlotA),
                              FifoVertex(fifo, kNew1), FifoVertex(fifo, kNew2)};
  const TextureHeader t = DecodeSurface(decoder, header, v);
  const uint32_t R = bits::ReuseSelector(static_cast<uint32_t>(header));
  if (R != 0 && sink) EmitTgp2Quad(decoder, v, t.R, t.G, t.B, t.A, t.request.ID);
  ReuseVertices(fifo, R);
}

// A triangle's one new vertex is copied into the second new vertex's words, so that the vertex
// reuse below treats it like a quad whose last two corners coincide.
void DecodeTgp2Tri(Decoder& decoder, int32_t header) {
  const bool sink = CountPolygon(decoder);
  Fifo& fifo = decoder.fifo;
  std::array<Tgp2Vertex, 3> v{FifoVertex(fifo, kSlotB), FifoVertex(fifo, kSlotA),
                              FifoVertex(fifo, kNew1)};
  CopyVertex(fifo, kNew1, kNew2);
  const TextureHeader t = DecodeSurface(decoder, header, v);
  const uint32_t R = bits::ReuseSelector(static_cast<uint32_t>(header));
  if (R != 0 && sink) EmitTgp2Tri(decoder, v, t.R, t.G, t.B, t.A, t.request.ID);
  ReuseVertices(fifo, R);
}

}  // namespace TGP2
