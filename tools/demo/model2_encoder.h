#pragma once
// The Model 2 encoder: writes objects into memory images so that the Model 2 decoder reads back
// exactly the polygons it was given. It is the inverse of the decoder: it chooses the vertex-reuse
// selectors, inserts hidden jump polygons where a strip breaks, appends a texture header whenever
// the material changes, and fills the UV lists and palette entries the polygons use.
//
// Sections: input types; where an object goes; the encoded object; encoding; what the decoder
// must produce.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "rom/images.h"
#include "texture/texture_cache.h"

namespace Render {
struct PolygonSink;
}

namespace demo {

// --- Input types ---

struct Corner {
  float x = 0, y = 0, z = 0;
  int32_t u = 0, v = 0;  // texels, 0 to 8191
  int32_t eighths = 0;   // 0 to 7, added to both UV words; the decoder truncates it away
};

// One texture header's worth of drawing state.
struct Material {
  int32_t mode = 0;          // T0 bits 13-15: bit 1 textured; bit 0 "a" sheet, or alpha 128 when
                             // untextured; bit 2 alpha 128
  int32_t widthExp = 0;      // T0 bits 0-2: Width = 32 << widthExp
  int32_t heightExp = 0;     // T0 bits 3-5: Height = 32 << heightExp
  int32_t x = 0;             // sheet rectangle's left texel: multiple of 32, below 1024
  int32_t y = 0;             // top texel: multiple of 32, below 2048
  bool secondSheet = false;  // T2 bit 12: Sheet 4096
  uint16_t colour = 0;       // palette word: bits 0-14 index Rgb555To888, bit 15 is ignored
  uint16_t t0Extra = 0;      // T0 bits 6-12: part of the texture ID only
  uint16_t t2Extra = 0;      // T2 bits 11 and 13-15: part of the texture ID only
  bool operator==(const Material&) const = default;
  bool Textured() const { return (mode & 2) != 0; }
};

// A quad (4 corners) or triangle (3), corners in the order the decoder emits them.
struct Polygon {
  std::vector<Corner> corners;
  Material material;
};

struct Model2Object {
  std::vector<Polygon> polygons;
};

// --- Where an object goes ---

struct Placement {
  int32_t address = 0x0283FBB4;     // record at Tgp2Data word (address & 0xFFFFFF) / 4
  uint32_t listWord = 0x100000;     // Tgp2Model word index of the polygon list
  uint32_t listTag = 0;             // ORed into object word 0; bits above 22 are masked away
  uint32_t uvIndex = 0x400000;      // Tgp2Textures 16-bit index of the first UV list
  uint32_t headerIndex = 0x100000;  // Tgp2Textures 16-bit index of the first texture header
  int32_t firstPaletteEntry = 0;    // colours take palette entries 0x1000 + this onwards
  bool endList = true;              // false: no ending header, the walker's limit cuts the list
};

// --- The encoded object ---

// One record of the polygon list, in list order.
struct EncodedPolygon {
  std::vector<Corner> corners;  // vertices 1 to 4 (3) as the decoder forms them
  Material material;            // the texture header this record reads
  bool hidden = false;          // an R = 0 jump: moves the vertex slots, reaches no sink
  int32_t reuse = 0;            // header bits 8-9: R
  int32_t step = 0;             // header bits 12-16: L
  uint32_t headerIndex = 0;     // Tgp2Textures index of its texture header
  uint32_t uvIndex = 0;         // Tgp2Textures index of its UV list
  int32_t palette = 0;          // Tgp2Palette entry of its colour
  bool Quad() const { return corners.size() == 4; }
};

struct EncodedModel {
  Placement placement;
  std::vector<EncodedPolygon> records;
  uint32_t listEnd = 0;    // one past the last Tgp2Model word written
  uint32_t uvEnd = 0;      // one past the last UV word
  uint32_t headerEnd = 0;  // one past the last texture-header word
  int32_t paletteEnd = 0;  // one past the last palette entry used, counted from 0x1000
};

// --- Encoding ---

// Writes the object record, polygon list, texture headers, UV lists, palette entries and the
// Rgb555To888 entries of its colours. Throws std::invalid_argument for input it cannot encode and
// DataError when a part does not fit its image.
EncodedModel EncodeModel2Object(TGP2_ROM::Images& images, const Model2Object& object,
                                const Placement& placement = {});

// T0 to T3 of the texture header for `material` with its colour at Tgp2Palette `paletteEntry`.
std::array<uint16_t, 4> TextureHeaderWords(const Material& material, int32_t paletteEntry);

// Entry v of the colour table: each 5-bit channel c becomes c << 3 | c >> 2; red from bits 0-4
// lands in bits 0-7, green in 8-15, blue in 16-23.
uint32_t Rgb555To888Entry(uint16_t value);
void FillRgb555Table(facetry::Image& table);

// --- What the decoder must produce ---

// The arguments of one cQuad or cTri call, in the sink's order.
struct ExpectedPolygon {
  int32_t corners = 4;
  std::array<float, 4> x{}, y{}, z{};
  std::array<float, 4> u{}, V{};
  uint8_t R = 0, G = 0, B = 0, A = 255;
  int32_t tx = 0;
};

// One decoded record: the texture request it makes (textured quads only, hidden ones included)
// and the polygon it hands to the sink (none when hidden).
struct DecodedRecord {
  bool requestsTexture = false;
  TextureCache::TextureRequest request;
  bool emitted = false;
  ExpectedPolygon polygon;
};

// Decoding order; a list walked with `limit` reads at most limit + 1 records.
std::vector<DecodedRecord> ExpectedDecode(const EncodedModel& model, int32_t limit = 5000);

int32_t TextureId(const Material& material);
TextureCache::TextureRequest TextureRequestOf(const Material& material);

// Calls `addTexture` for every request and the sink's cQuad / cTri for every emitted polygon,
// in decoding order, with the values the decoder must use.
void ReplayPolygons(
    const EncodedModel& model, Render::PolygonSink& sink,
    const std::function<void(const TextureCache::TextureRequest&)>& addTexture = nullptr,
    int32_t limit = 5000);

}  // namespace demo
