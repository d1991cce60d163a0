/*
 * Encodes small polygon lists into ROM images and checks the result in two ways: ReadList walks
 * the written words and rebuilds the vertices of each record, while other tests compare single
 * words, indices and expected decodes with values worked out by hand. Helpers make the shapes:
 * Strip, Fan and QuadFan share vertices between neighbours in different ways, and Join puts lists
 * together that may share none. Encode returns the images with the encoder's own account of what
 * it wrote, so tests can start from its placement and compare both.
 */
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/model2_encoder.h"

namespace demo {

// Field by field, for a failed comparison.
void PrintTo(const Material& m, std::ostream* os) {
  *os << "{mode " << m.mode << ", widthExp " << m.widthExp << ", heightExp " << m.heightExp
      << ", x " << m.x << ", y " << m.y << ", secondSheet " << m.secondSheet << ", colour "
      << m.colour << ", t0Extra " << m.t0Extra << ", t2Extra " << m.t2Extra << "}";
}

}  // namespace demo

namespace {

using demo::Corner;
using demo::Material;
using demo::Polygon;

// What a reader of the written list sees, record by record: the vertex slots moved by each
// header's R, the texture header and UV list it points at. Written from the list layout, not
// from the encoder, so that the two can disagree.
struct ReadRecord {
  // Taken from the record's header word: kind from bits 0 and 1, reuse from bits 8 and 9, step
  // from bits 12 to 16. The indices below are those in force for this record, before its own step
  // is applied.
  int32_t kind = 0, reuse = 0, step = 0;
  std::vector<std::array<float, 3>> vertices;
  uint32_t headerIndex = 0, uvIndex = 0;
};

// A vertex is three consecutive words whose bits are floats; they are reinterpreted, not
// converted.
std::array<float, 3> Place(const facetry::Image& model, uint64_t word) {
  return {std::bit_cast<float>(model.Word32(word)), std::bit_cast<float>(model.Word32(word + 1)),
          std::bit_cast<float>(model.Word32(word + 2))};
}

std::vector<ReadRecord> ReadList(const TGP2_ROM::Images& images, int32_t address) {
  // The low 24 bits of the address are a byte offset, and the images are read in words of 4:
  // 0x0283FBB4 becomes 0x83FBB4 and then word 0x20FEED.
  const uint64_t record = (static_cast<uint32_t>(address) & 0xFFFFFF) / 4;
  uint64_t p = images.Tgp2Data.Word32(record) & 0x7FFFFF;
  uint32_t uv = images.Tgp2Data.Word32(record + 1);
  uint32_t header = images.Tgp2Data.Word32(record + 2);
  // The list opens with two vertices, six words, that the first polygon takes over as if an
  // earlier one had left them.
  auto slotA = Place(images.Tgp2Model, p), slotB = Place(images.Tgp2Model, p + 3);
  std::vector<ReadRecord> out;
  for (p += 6;; p += 10) {
    // Each record is ten words, with its new vertices at words 4 and 7. The mask keeps 18 bits,
    // and a header whose low two bits are 0 is the loop's one exit.
    const uint32_t h = images.Tgp2Model.Word32(p) & 0x3FFFF;
    if ((h & 3) == 0) break;
    ReadRecord r{static_cast<int32_t>(h & 3),
                 static_cast<int32_t>(h >> 8 & 3),
                 static_cast<int32_t>(h >> 12 & 0x1F),
                 {},
                 header,
                 uv};
    // Kinds 1 and 3 are quads, kind 2 is a triangle.
    const bool quad = (h & 1) != 0;
    const auto new1 = Place(images.Tgp2Model, p + 4);
    // A triangle brings one new vertex, which stands in for the second too, so the slot moves
    // below need no case for it.
    const auto new2 = quad ? Place(images.Tgp2Model, p + 7) : new1;
    // The corners must be gathered before the slots move, since the moves prepare the next record.
    // In a quad strip the slots hold v1 and v2, the record adds v3 and v4, and R = 2 leaves v4 and
    // v3 for the next quad.
    r.vertices = {slotB, slotA, new1};
    if (quad) r.vertices.push_back(new2);
    if (r.reuse == 1) slotB = new1;
    if (r.reuse == 3) slotA = new2;
    if (r.reuse == 0 || r.reuse == 2) slotA = new1, slotB = new2;
    // The step comes after the record has noted its header, so it changes the texture of the next
    // record and not of this one.
    header += 4 * r.step;
    // Two values per corner. Hidden records use up their share as well, or the lists behind them
    // would be read from the wrong place.
    uv += quad ? 8 : 6;
    out.push_back(r);
  }
  return out;
}

// The last argument is a fraction in eighths that the encoder adds to both u and v.
Corner At(float x, float y, float z, int32_t u = 0, int32_t v = 0, int32_t eighths = 0) {
  return Corner{x, y, z, u, v, eighths};
}

Material Textured(int32_t x, int32_t y, bool secondSheet = false) {
  Material m;
  // Mode 2 is textured and opaque. Sizes are 32 shifted by the exponent, so with the width at 1
  // and the height at its default this is a 64 by 32 texture.
  m.mode = 2;
  m.widthExp = 1;
  m.x = x;
  m.y = y;
  m.secondSheet = secondSheet;
  m.colour = 0x7FFF;
  return m;
}

// Quads along +x sharing an edge: each next quad starts with this one's vertices 4 and 3.
std::vector<Polygon> Strip(int count, float z0, const Material& m) {
  std::vector<Polygon> out;
  for (int i = 0; i < count; ++i) {
    // Quad i spans x from i to i + 1, so its last two corners equal the next quad's first two
    // exactly. Strips with distant z0 have no corner in common.
    const float x0 = static_cast<float>(i), x1 = x0 + 1;
    out.push_back({{At(x0, 0, z0 + 1, 0, 32), At(x0, 0, z0, 0, 0), At(x1, 0, z0, 64, 0),
                    At(x1, 0, z0 + 1, 64, 32)},
                   m});
  }
  return out;
}

// Triangles around a centre: as vertex 2 (each next starts with v3, v2) or as vertex 1 (v1, v3).
std::vector<Polygon> Fan(int count, bool centreFirst, const Material& m) {
  std::vector<Polygon> out;
  const Corner centre = At(0, 5, 0);
  for (int i = 0; i < count; ++i) {
    // Triangle i ends at the point where triangle i + 1 begins. Whole numbers this small are exact
    // as floats, so the shared corners compare equal.
    const Corner a = At(static_cast<float>(i), 6, 0), b = At(static_cast<float>(i + 1), 6, 0);
    if (centreFirst)
      out.push_back({{centre, a, b}, m});
    else
      out.push_back({{a, centre, b}, m});
  }
  return out;
}

// Quads around a shared first vertex: each next starts with v1, v4.
std::vector<Polygon> QuadFan(int count, const Material& m) {
  std::vector<Polygon> out;
  const Corner centre = At(0, 9, 0);
  for (int i = 0; i < count; ++i) {
    // Advancing by 2 makes the fourth corner of one quad, at a + 2, the second corner of the next.
    const float a = static_cast<float>(2 * i);
    out.push_back({{centre, At(a, 10, 0), At(a + 1, 11, 0), At(a + 2, 10, 0)}, m});
  }
  return out;
}

std::vector<Polygon> Join(std::vector<Polygon> a, const std::vector<Polygon>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Encoded {
  // Held by pointer, so returning the struct moves the pointer and not the image contents.
  std::unique_ptr<TGP2_ROM::Images> images = std::make_unique<TGP2_ROM::Images>();
  demo::EncodedModel model;
};

Encoded Encode(const std::vector<Polygon>& polygons, const demo::Placement& placement = {}) {
  Encoded out;
  out.model = demo::EncodeModel2Object(*out.images, demo::Model2Object{polygons}, placement);
  return out;
}

std::string Selectors(const std::vector<ReadRecord>& records) {
  std::string out;
  for (const ReadRecord& r : records) out += static_cast<char>('0' + r.reuse);
  return out;
}

struct ShapeCase {
  const char* name;
  std::vector<Polygon> polygons;
  const char* selectors;  // R per list record; 0 marks a hidden jump
};

TEST(Model2Encoder, ChoosesTheReuseSelectorThatCarriesTheSharedVertices) {
  const Material m = Textured(0, 0);
  // Traced for the fan around vertex 2: the slots hold a and the centre, and R = 1 replaces a with
  // the new point, so the next triangle starts with that point and the centre. R = 3 keeps the
  // first slot instead. The last record has no successor and shows 2 in each of these lists. Where
  // neighbours share nothing usable, a hidden record with R = 0 loads two fresh vertices.
  const std::vector<ShapeCase> cases = {
      {"quad strip", Strip(3, 0, m), "222"},
      {"triangle fan around vertex 2", Fan(3, false, m), "112"},
      {"triangle fan around vertex 1", Fan(3, true, m), "332"},
      {"quad fan around vertex 1", QuadFan(3, m), "332"},
      {"two strips need a jump", Join(Strip(2, 0, m), Strip(2, 5, m)), "22022"},
      {"triangle after a quad strip", Join(Strip(1, 0, m), Fan(2, true, m)), "2032"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoded e = Encode(c.polygons);
    const auto records = ReadList(*e.images, e.model.placement.address);
    EXPECT_EQ(Selectors(records), c.selectors);
    // The records that reach the sink form exactly the input polygons, corner for corner.
    size_t next = 0;
    for (const ReadRecord& r : records) {
      // A jump only loads vertices, so it matches no input polygon and must not advance the
      // counter.
      if (r.reuse == 0) continue;
      ASSERT_LT(next, c.polygons.size());
      const auto& corners = c.polygons[next++].corners;
      ASSERT_EQ(r.vertices.size(), corners.size());
      for (size_t i = 0; i < corners.size(); ++i)
        EXPECT_EQ(r.vertices[i], (std::array<float, 3>{corners[i].x, corners[i].y, corners[i].z}));
    }
    // Catches polygons the encoder dropped, which the loop above would not notice.
    EXPECT_EQ(next, c.polygons.size());
  }
}

TEST(Model2Encoder, WritesTheObjectRecordAndEndsTheList) {
  demo::Placement placement;
  placement.address = 0x0283FBB4;
  placement.listWord = 0x1234;
  // The tag sits above the 23 bits of the list position, so both fit into one word: 0x0F800000 and
  // 0x1234 give 0x0F801234.
  placement.listTag = 0x0F800000;
  placement.uvIndex = 0x5000;
  placement.headerIndex = 0x6000;
  const Encoded e = Encode(Strip(2, 0, Textured(0, 0)), placement);
  const facetry::Image& data = e.images->Tgp2Data;
  EXPECT_EQ(data.Word32(0x20FEED), 0x0F801234u);
  EXPECT_EQ(data.Word32(0x20FEEE), 0x5000u);
  EXPECT_EQ(data.Word32(0x20FEEF), 0x6000u);
  // Two starting vertices take 6 words, two records 20 and the ending header 1, so the list ends
  // 27 words after its start.
  EXPECT_EQ(e.model.listEnd, 0x1234u + 6 + 2 * 10 + 1);
  EXPECT_EQ(e.images->Tgp2Model.Word32(0x1234 + 6 + 20), 0u);
  // Kinds alternate between the two quad values; header bit 17 is noise the walker must mask.
  EXPECT_EQ(e.images->Tgp2Model.Word32(0x1234 + 6) & 0x3FFFF, 0x201u);
  EXPECT_EQ(e.images->Tgp2Model.Word32(0x1234 + 16) & 0x3FFFF, 0x20203u);

  // With endList off the closing word is left out, and the end is 26 words after the start.
  placement.endList = false;
  const Encoded cut = Encode(Strip(2, 0, Textured(0, 0)), placement);
  EXPECT_EQ(cut.model.listEnd, 0x1234u + 6 + 2 * 10);
}

TEST(Model2Encoder, AnEmptyObjectIsOnlyTheEndingHeader) {
  const Encoded e = Encode({});
  EXPECT_TRUE(e.model.records.empty());
  EXPECT_TRUE(ReadList(*e.images, e.model.placement.address).empty());
  // Six words of starting vertices are written even when nothing follows them, then the ending
  // header: 7 in all.
  EXPECT_EQ(e.model.listEnd, e.model.placement.listWord + 7);
}

TEST(Model2Encoder, TextureHeaderFields) {
  Material m;
  m.mode = 6;
  m.widthExp = 3;
  m.heightExp = 5;
  m.x = 160;
  m.y = 1024;
  m.secondSheet = true;
  // Mode 6 goes to the top three bits of word 0 as 0xC000. In word 2, x = 160 is 5 units of 32, y
  // = 1024 sets 0x20 and the second sheet sets 0x1000, which makes 0x1025. Word 3 keeps the
  // palette entry, counted from 0x1000, in its upper ten bits. The ID is word 2 above word 0.
  auto words = demo::TextureHeaderWords(m, 0x1000 + 1023);
  EXPECT_EQ(words[0], 0xC000 | 5 << 3 | 3);
  EXPECT_EQ(words[2], 0x1025);
  EXPECT_EQ(words[3] >> 6, 1023);
  EXPECT_EQ(demo::TextureId(m), 0x1025C02B);

  // The largest position on a sheet: 992 is 31 * 32, and 2016 is 1024 + 31 * 32, so y is split
  // into the 0x20 bit and 31 in the field from bit 6.
  m.x = 992;
  m.y = 2016;
  m.secondSheet = false;
  m.t2Extra = 0x8000;
  words = demo::TextureHeaderWords(m, 0x1000);
  EXPECT_EQ(words[2], 0x8000 | 31 | 0x20 | 31 << 6);
  EXPECT_EQ(words[3] >> 6, 0);
  EXPECT_LT(demo::TextureId(m), 0) << "T2 of 0x8000 or more wraps to a negative ID";

  const auto request = demo::TextureRequestOf(m);
  EXPECT_EQ(request.Width, 256);
  EXPECT_EQ(request.Height, 1024);
  EXPECT_EQ(request.X, 992);
  EXPECT_EQ(request.Y, 2016);
  EXPECT_EQ(request.Sheet, 0);
}

TEST(Model2Encoder, MaterialChangesStepTheTextureHeader) {
  const Material a = Textured(0, 0), b = Textured(64, 0, true);
  // Strip (a, a, b) then a separate strip in b: the jump keeps material b.
  auto polygons = Strip(3, 0, a);
  polygons[2].material = b;
  polygons = Join(polygons, Strip(1, 5, b));
  const Encoded e = Encode(polygons);
  const auto records = ReadList(*e.images, e.model.placement.address);
  ASSERT_EQ(Selectors(records), "22202");
  const uint32_t first = e.model.placement.headerIndex;
  // The step stands on record 1, the last one using material a, because it takes effect on the
  // record after it. Record 3 is the jump; it stays on b's header, so no step is needed there.
  const std::vector<int32_t> steps = {0, 1, 0, 0, 0};
  const std::vector<uint32_t> headers = {first, first, first + 4, first + 4, first + 4};
  for (size_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(records[k].step, steps[k]) << "record " << k;
    EXPECT_EQ(records[k].headerIndex, headers[k]) << "record " << k;
  }
  const facetry::Image& textures = e.images->Tgp2Textures;
  // Word 2 of each four-word header holds the texture position: 0 for a, and for b 64 / 32 = 2
  // with the second-sheet bit.
  EXPECT_EQ(textures.Word16(first + 2), 0);
  EXPECT_EQ(textures.Word16(first + 6), 0x1000 | 2);
  EXPECT_EQ(e.model.headerEnd, first + 8);

  // Going back to an earlier material appends its header again, and the jump before the new
  // strip takes the step so that it asks for no texture the strip does not use.
  const Encoded back = Encode(Join(Strip(1, 0, a), Join(Strip(1, 5, b), Strip(1, 9, a))));
  const auto again = ReadList(*back.images, back.model.placement.address);
  ASSERT_EQ(Selectors(again), "20202");
  // The records are a, jump, b, jump, a. Each jump still has the earlier material and carries the
  // step to the next one. Three headers of 4 words are written though a occurs twice, so the end
  // is first + 12. Both encodings use the default placement, which lets first serve for this one
  // too.
  EXPECT_EQ(again[0].step, 0);
  EXPECT_EQ(again[1].step, 1);
  EXPECT_EQ(again[3].step, 1);
  EXPECT_EQ(back.model.records[1].material, a);
  EXPECT_EQ(back.model.records[3].material, b);
  EXPECT_EQ(back.model.headerEnd, first + 12);
}

TEST(Model2Encoder, UvListsHoldVThenUInEighthsForEveryRecord) {
  Material plain;
  plain.mode = 0;
  const std::vector<Polygon> polygons = {
      {{At(0, 0, 0, 1, 2, 7), At(1, 0, 0, 3, 4), At(1, 1, 0, 5, 6, 3)}, plain},
      {{At(5, 0, 0, 10, 20), At(6, 0, 0, 30, 40), At(6, 1, 0, 50, 60), At(5, 1, 0, 70, 80, 1)},
       Textured(0, 0)},
  };
  const Encoded e = Encode(polygons);
  ASSERT_EQ(e.model.records.size(), 3u) << "a jump between the two";
  const facetry::Image& textures = e.images->Tgp2Textures;
  const uint32_t uv = e.model.placement.uvIndex;
  // Each corner gives v before u, times 8 plus its eighths: u = 1, v = 2 with 7 eighths becomes
  // 23, 15.
  const std::vector<uint16_t> triangle = {2 * 8 + 7, 1 * 8 + 7, 32, 24, 6 * 8 + 3, 5 * 8 + 3};
  for (size_t i = 0; i < triangle.size(); ++i) EXPECT_EQ(textures.Word16(uv + i), triangle[i]);
  const uint32_t quad = uv + 6 + 8;  // after the triangle and the hidden jump
  EXPECT_EQ(e.model.records[2].uvIndex, quad);
  EXPECT_EQ(textures.Word16(quad), 160);
  // The last of the quad's eight values is u of corner 4, 70 * 8 + 1 = 561.
  EXPECT_EQ(textures.Word16(quad + 7), 70 * 8 + 1);
  EXPECT_EQ(e.model.uvEnd, quad + 8);
}

TEST(Model2Encoder, PaletteEntriesAndColourTable) {
  // Five bits become eight by repeating the top bits below: 1 gives 0x08, 0x10 gives 0x84 and 0x1F
  // gives 0xFF. The lowest five bits go to the lowest byte.
  EXPECT_EQ(demo::Rgb555To888Entry(0x7FFF), 0xFFFFFFu);
  EXPECT_EQ(demo::Rgb555To888Entry(0x001F), 0x0000FFu);
  EXPECT_EQ(demo::Rgb555To888Entry(0x03E0), 0x00FF00u);
  EXPECT_EQ(demo::Rgb555To888Entry(0x0401), 0x080008u);
  EXPECT_EQ(demo::Rgb555To888Entry(0x0210), 0x008484u);

  Material red, grey;
  red.colour = 0x001F;
  grey.colour = 0x8421;  // bit 15 set: the table entry is the one of 0x0421
  demo::Placement placement;
  // Entries are handed out from 5 in order of first use, so red gets 5, grey gets 6 and paletteEnd
  // is the next free one, 7. The palette keeps the colour with bit 15; only the lookup into the
  // conversion table drops it.
  placement.firstPaletteEntry = 5;
  const auto polygons = Join(Fan(1, true, red), Fan(1, true, grey));
  const Encoded e = Encode(polygons, placement);
  const facetry::Image& palette = e.images->Tgp2Palette;
  EXPECT_EQ(palette.Word16(0x1005), 0x001F);
  EXPECT_EQ(palette.Word16(0x1006), 0x8421);
  EXPECT_EQ(e.images->Rgb555To888.Word32(0x0421), demo::Rgb555To888Entry(0x0421));
  EXPECT_EQ(e.model.paletteEnd, 7);
  const uint32_t header = e.model.records.back().headerIndex;
  EXPECT_EQ(e.images->Tgp2Textures.Word16(header + 3) >> 6, 6);
}

TEST(Model2Encoder, ExpectedDecodeFollowsTheModeRules) {
  struct ModeCase {
    int32_t mode;
    uint8_t alpha;
    bool textured;
  };
  // Bit 1 of the mode turns the texture on and bit 2 halves the alpha. Bit 0 halves it just for
  // untextured polygons, which is why mode 1 expects 128 and mode 3 expects 255.
  const std::vector<ModeCase> cases = {{0, 255, false}, {1, 128, false}, {2, 255, true},
                                       {3, 255, true},  {4, 128, false}, {5, 128, false},
                                       {6, 128, true},  {7, 128, true}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    Material m = Textured(32, 64);
    m.mode = c.mode;
    m.colour = 0x0010;
    // The two polygons share no vertex, so a hidden jump becomes decoded[1]. The first corner's 7
    // eighths do not show in the result, which is 15 / 64, and its v of 33 passes 1 because
    // coordinates may run beyond the texture.
    const std::vector<Polygon> polygons = {
        {{At(0, 0, 0, 15, 33, 7), At(1, 0, 0), At(1, 1, 0), At(0, 1, 0, 64, 32)}, m},
        {{At(5, 5, 0, 5, 6), At(6, 5, 0), At(6, 6, 0)}, m}};
    const Encoded e = Encode(polygons);
    const auto decoded = demo::ExpectedDecode(e.model);
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(decoded[0].requestsTexture, c.textured);
    EXPECT_FALSE(decoded[1].emitted);
    EXPECT_EQ(decoded[1].requestsTexture, c.textured) << "a hidden quad still asks";
    EXPECT_FALSE(decoded[2].requestsTexture) << "triangles never ask";
    const demo::ExpectedPolygon& quad = decoded[0].polygon;
    EXPECT_EQ(quad.A, c.alpha);
    EXPECT_EQ(quad.R, 0x84);
    EXPECT_EQ(quad.tx, c.textured ? demo::TextureId(m) : 0);
    EXPECT_EQ(quad.u[0], c.textured ? 15.0f / 64.0f : 0.0f);
    EXPECT_EQ(quad.V[0], c.textured ? 33.0f / 32.0f : 0.0f);
    EXPECT_EQ(quad.u[3], c.textured ? 1.0f : 0.0f);
    EXPECT_EQ(decoded[2].polygon.corners, 3);
    EXPECT_EQ(decoded[2].polygon.tx, quad.tx);
  }
}

TEST(Model2Encoder, ExpectedDecodeStopsAtTheWalkerLimit) {
  demo::Placement placement;
  placement.endList = false;
  const Encoded e = Encode(Strip(10, 0, Textured(0, 0)), placement);
  // The limit is the index of the last record read: 4 gives five records, 20 gives the ten there
  // are, and -1 gives none.
  EXPECT_EQ(demo::ExpectedDecode(e.model, 4).size(), 5u);
  EXPECT_EQ(demo::ExpectedDecode(e.model, 20).size(), 10u);
  EXPECT_TRUE(demo::ExpectedDecode(e.model, -1).empty());
}

TEST(Model2Encoder, RefusesWhatItCannotEncode) {
  Material odd = Textured(0, 0);
  odd.x = 48;
  Material tall = Textured(0, 0);
  tall.y = 2048;
  Material badMode = Textured(0, 0);
  badMode.mode = 8;
  // In order: too few corners; u = 8192, which times 8 is 65536 and overflows 16 bits; 8 eighths
  // where 7 is the most; x not a multiple of 32; y past 2016, the last position a header can
  // express; and a mode that needs a fourth bit.
  const std::vector<std::vector<Polygon>> cases = {
      {{{At(0, 0, 0), At(1, 0, 0)}, Textured(0, 0)}},
      {{{At(0, 0, 0, 8192), At(1, 0, 0), At(1, 1, 0)}, Textured(0, 0)}},
      {{{At(0, 0, 0, 0, 0, 8), At(1, 0, 0), At(1, 1, 0)}, Textured(0, 0)}},
      Strip(1, 0, odd),
      Strip(1, 0, tall),
      Strip(1, 0, badMode),
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_THROW(Encode(cases[i]), std::invalid_argument) << "case " << i;
  demo::Placement unaligned;
  // The object's record is addressed in words, so an address that is not a multiple of 4 has no
  // place in the image.
  unaligned.address = 0x0283FBB5;
  EXPECT_THROW(Encode(Strip(1, 0, Textured(0, 0)), unaligned), std::invalid_argument);
}

}  // namespace
