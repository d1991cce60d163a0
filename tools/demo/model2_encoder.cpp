// Sections: checking the input; turning polygons into list records (reuse selectors, jumps,
// texture-header steps); writing the records into the images; the expected decoding.
#include "demo/model2_encoder.h"

#include <bit>
#include <map>
#include <stdexcept>
#include <string>

namespace demo {
namespace {

using facetry::Image;

// --- Checking the input ---

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::invalid_argument("Model 2 encoder: " + what);
}

// TextureHeaderWords ORs these fields together without masking, so an out-of-range value would
// spill into its neighbour: a widthExp of 8 would set bit 3, the lowest bit of heightExp. The two
// masks keep t0Extra and t2Extra off the bits the other fields use.
void CheckMaterial(const Material& m) {
  Require(m.mode >= 0 && m.mode <= 7, "mode must be 0 to 7");
  Require(m.widthExp >= 0 && m.widthExp <= 7 && m.heightExp >= 0 && m.heightExp <= 7,
          "size exponents must be 0 to 7");
  // T2 stores x / 32 in five bits and y / 32 in six, which is where the step of 32 and the bounds
  // 1024 and 2048 come from.
  Require(m.x >= 0 && m.x < 1024 && m.x % 32 == 0, "sheet x must be a multiple of 32 below 1024");
  Require(m.y >= 0 && m.y < 2048 && m.y % 32 == 0, "sheet y must be a multiple of 32 below 2048");
  Require((m.t0Extra & ~0x1FC0) == 0, "t0Extra may use T0 bits 6 to 12 only");
  Require((m.t2Extra & ~0xE800) == 0, "t2Extra may use T2 bits 11 and 13 to 15 only");
}

void CheckPolygon(const Polygon& polygon) {
  // SecondNew, ReuseFor and Jump index the corners without checking the count, so this test has to
  // run before BuildRecords.
  Require(polygon.corners.size() == 3 || polygon.corners.size() == 4,
          "a polygon has 3 or 4 corners");
  for (const Corner& c : polygon.corners) {
    // The bound keeps a UV word within 16 bits: 8191 * 8 + 7 = 65535.
    Require(c.u >= 0 && c.u <= 8191 && c.v >= 0 && c.v <= 8191, "texels must be 0 to 8191");
    Require(c.eighths >= 0 && c.eighths <= 7, "eighths must be 0 to 7");
  }
  CheckMaterial(polygon.material);
}

// --- Turning polygons into list records ---

// Vertex slots compare by bit pattern: the decoder moves the words, it never compares floats.
bool SamePlace(const Corner& a, const Corner& b) {
  // By bit pattern 0.0 and -0.0 are different places, while two identical NaNs are the same one.
  return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
         std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
         std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

// A triangle's second new vertex is a copy of its first.
const Corner& SecondNew(const std::vector<Corner>& c) {
  return c.size() == 4 ? c[3] : c[2];
}

// The selector that makes `next` start with the right slots, or 0 when none does. After R the
// next polygon's vertices 1 and 2 are: R=1 (v3, v2); R=3 (v1, new2); R=2 (new2, v3).
int32_t ReuseFor(const std::vector<Corner>& c, const std::vector<Corner>& next) {
  // Only the places are compared. Texels may differ at a shared corner because WriteUvList stores
  // UVs for every corner of every record.
  auto starts = [&](const Corner& first, const Corner& second) {
    return SamePlace(next[0], first) && SamePlace(next[1], second);
  };
  // The first match wins. For a quad (a, b, c, d), a next polygon starting (c, b) gives 1, (a, d)
  // gives 3 and (d, c) gives 2. For a triangle (a, b, c) the last two cases become (a, c) and (c,
  // c).
  if (starts(c[2], c[1])) return 1;
  if (starts(c[0], SecondNew(c))) return 3;
  if (starts(SecondNew(c), c[2])) return 2;
  return 0;
}

Corner PlaceOnly(const Corner& c) {
  return Corner{c.x, c.y, c.z, 0, 0, 0};
}

// A hidden quad after an R = 2 polygon: its new vertices put `next`'s corner 2 into slot A and
// corner 1 into slot B.
EncodedPolygon Jump(const EncodedPolygon& before, const Polygon& next) {
  EncodedPolygon jump;
  // Corners 1 and 2 are what the slots hold after R = 2, which is why BuildRecords gives the
  // record before a jump that selector. Only corners 3 and 4 get written to the list. They are
  // next's corners in swapped order, and the jump's own R = 0 then leaves them as next's first
  // two.
  jump.corners = {PlaceOnly(SecondNew(before.corners)), PlaceOnly(before.corners[2]),
                  PlaceOnly(next.corners[1]), PlaceOnly(next.corners[0])};
  // Keeping the earlier material means no header step falls before the jump; if next has another
  // material, the step lands on the jump itself.
  jump.material = before.material;
  jump.hidden = true;
  return jump;
}

std::vector<EncodedPolygon> BuildRecords(const Model2Object& object) {
  std::vector<EncodedPolygon> records;
  const auto& polygons = object.polygons;
  for (size_t i = 0; i < polygons.size(); ++i) {
    EncodedPolygon record;
    record.corners = polygons[i].corners;
    record.material = polygons[i].material;
    const bool last = i + 1 == polygons.size();
    // The last polygon has no successor to match, so it takes R = 2 and no jump follows it.
    const int32_t reuse = last ? 2 : ReuseFor(record.corners, polygons[i + 1].corners);
    record.reuse = reuse == 0 ? 2 : reuse;
    records.push_back(record);
    if (reuse == 0) records.push_back(Jump(record, polygons[i + 1]));
  }
  // A new texture header starts at every material change; L = 1 on the record before it.
  for (size_t k = 0; k + 1 < records.size(); ++k)
    records[k].step = records[k + 1].material == records[k].material ? 0 : 1;
  // The last record keeps its default step of 0, since no header follows its own.
  return records;
}

// Runs after BuildRecords, because it needs the final steps and the hidden records, which use up
// UV space too. Only neighbouring records share a texture header: materials A, A, B, A take three
// headers, at offsets 0, 4 and 8.
void AssignIndexes(std::vector<EncodedPolygon>& records, const Placement& placement,
                   std::map<uint16_t, int32_t>& palette) {
  uint32_t header = placement.headerIndex;
  uint32_t uv = placement.uvIndex;
  for (EncodedPolygon& record : records) {
    record.headerIndex = header;
    record.uvIndex = uv;
    // The step is applied after this record's own index is stored, so it moves the following
    // record on to a new header of four words.
    header += 4 * record.step;
    uv += record.Quad() ? 8 : 6;
    const uint16_t colour = record.material.colour;
    // Colours are told apart by the full 16-bit word, so 0x0001 and 0x8001 take two palette
    // entries although both use Rgb555To888 entry 1.
    if (!palette.contains(colour)) {
      // The map's size before insertion is the next free offset: with firstPaletteEntry 0x100, the
      // third distinct colour gets 0x102. Entries stay below 1024 because T3 has ten bits for
      // them.
      const int32_t entry = placement.firstPaletteEntry + static_cast<int32_t>(palette.size());
      Require(entry < 1024, "more than 1024 palette entries");
      palette[colour] = entry;
    }
    record.palette = 0x1000 + palette[colour];
  }
}

// --- Writing the records into the images ---

void SetFloat(Image& image, uint64_t word, float value) {
  image.SetWord32(word, std::bit_cast<uint32_t>(value));
}

void SetPlace(Image& image, uint64_t word, const Corner& c) {
  SetFloat(image, word, c.x);
  SetFloat(image, word + 1, c.y);
  SetFloat(image, word + 2, c.z);
}

// Record words 1 to 3 (and 7 to 9 of a triangle) are never read; quiet NaNs make a decoder that
// reads them anyway show it.
constexpr uint32_t kUnread = 0x7FC0DEAD;

uint32_t HeaderWord(const EncodedPolygon& record, size_t k) {
  // Quads alternate between kinds 1 and 3 by their position in the list, and triangles use 2, so a
  // list with neighbouring quads exercises both quad kinds.
  const uint32_t kind = record.Quad() ? (k % 2 == 0 ? 1 : 3) : 2;
  const uint32_t unused = (k % 3 == 1) ? (1u << 17) : 0;  // bit 17 is not interpreted
  return kind | static_cast<uint32_t>(record.reuse) << 8 |
         static_cast<uint32_t>(record.step) << 12 | unused;
}

// A record takes ten words and holds just the two new vertices; vertices 1 and 2 come from the
// slots the previous record left.
void WriteRecord(Image& model, uint64_t word, const EncodedPolygon& record, size_t k) {
  model.SetWord32(word, HeaderWord(record, k));
  for (int i = 1; i <= 3; ++i) model.SetWord32(word + i, kUnread);
  SetPlace(model, word + 4, record.corners[2]);
  if (record.Quad())
    SetPlace(model, word + 7, record.corners[3]);
  else
    for (int i = 7; i <= 9; ++i) model.SetWord32(word + i, kUnread);
}

uint32_t WriteList(Image& model, const std::vector<EncodedPolygon>& records,
                   const Placement& placement) {
  uint64_t word = placement.listWord;
  if (!records.empty()) {
    // Corner 2 goes first, into slot A, and corner 1 second, into slot B, the same order a jump
    // uses.
    SetPlace(model, word, records[0].corners[1]);
    SetPlace(model, word + 3, records[0].corners[0]);
  }
  // The six start words are skipped even for an empty object, whose start vertices are left
  // unwritten. With listWord 0x180000 and two records, the headers lie at 0x180006 and 0x180010
  // and the ending header at 0x18001A.
  word += 6;
  for (size_t k = 0; k < records.size(); ++k, word += 10) WriteRecord(model, word, records[k], k);
  if (placement.endList) model.SetWord32(word++, 0);
  return static_cast<uint32_t>(word);
}

void WriteUvList(Image& textures, const EncodedPolygon& record) {
  uint64_t index = record.uvIndex;
  for (const Corner& c : record.corners) {
    // The v word comes before the u word, both in eighths of a texel. A u of 5 with eighths 3 is
    // stored as 43, and 43 / 8 truncates back to 5.
    textures.SetWord16(index++, static_cast<uint16_t>(c.v * 8 + c.eighths));
    textures.SetWord16(index++, static_cast<uint16_t>(c.u * 8 + c.eighths));
  }
}

}  // namespace

std::array<uint16_t, 4> TextureHeaderWords(const Material& m, int32_t paletteEntry) {
  const uint32_t t0 = static_cast<uint32_t>(m.mode) << 13 | m.t0Extra |
                      static_cast<uint32_t>(m.heightExp) << 3 | static_cast<uint32_t>(m.widthExp);
  // T2: X / 32 in bits 0-4; Y / 32 bits 0-4 in bits 6-10, its bit 5 (Y >= 1024) in bit 5.
  const uint32_t y32 = static_cast<uint32_t>(m.y) / 32;
  // For x = 64 and y = 1056, x / 32 is 2 and y / 32 is 33, so bit 5 is set and 1 goes into bits
  // 6-10: 0x02 | 0x20 | 0x40 = 0x62.
  const uint32_t t2 = static_cast<uint32_t>(m.x) / 32 | (y32 & 0x20) | (y32 & 0x1F) << 6 |
                      (m.secondSheet ? 0x1000u : 0u) | m.t2Extra;
  // T3: palette entry - 0x1000 in bits 6-15; bits 0-5 are never read.
  const uint32_t t3 = static_cast<uint32_t>(paletteEntry - 0x1000) << 6 | 0x2A;
  const uint16_t t1 = 0xA5A5;  // not used
  return {static_cast<uint16_t>(t0), t1, static_cast<uint16_t>(t2), static_cast<uint16_t>(t3)};
}

uint32_t Rgb555To888Entry(uint16_t value) {
  // Repeating the top bits at the bottom stretches the range to its full width: 31 becomes 248 | 7
  // = 255, 16 becomes 132 and 0 stays 0.
  auto expand = [](uint32_t c) { return c << 3 | c >> 2; };
  return expand(value & 31) | expand(value >> 5 & 31) << 8 | expand(value >> 10 & 31) << 16;
}

void FillRgb555Table(Image& table) {
  for (uint32_t v = 0; v < 0x8000; ++v)
    table.SetWord32(v, Rgb555To888Entry(static_cast<uint16_t>(v)));
}

// The argument checks, including the palette limit in AssignIndexes, come before the first image
// write, so an std::invalid_argument leaves the images as they were.
EncodedModel EncodeModel2Object(TGP2_ROM::Images& images, const Model2Object& object,
                                const Placement& placement) {
  for (const Polygon& polygon : object.polygons) CheckPolygon(polygon);
  Require(placement.address % 4 == 0, "the object address must be a multiple of 4");
  // The tag is ORed into the same word as listWord, so its low 23 bits must be clear to leave the
  // list index unchanged.
  Require((placement.listTag & 0x7FFFFF) == 0, "the list tag may use bits 23 to 31 only");
  Require(placement.firstPaletteEntry >= 0, "palette entries start at 0 or later");

  EncodedModel model;
  model.placement = placement;
  model.records = BuildRecords(object);
  std::map<uint16_t, int32_t> palette;
  AssignIndexes(model.records, placement, palette);

  // The default address 0x0283FBB4 masks to 0x83FBB4, which is word 0x20FEED.
  const uint64_t recordWord = (static_cast<uint32_t>(placement.address) & 0xFFFFFF) / 4;
  images.Tgp2Data.SetWord32(recordWord, placement.listWord | placement.listTag);
  images.Tgp2Data.SetWord32(recordWord + 1, placement.uvIndex);
  images.Tgp2Data.SetWord32(recordWord + 2, placement.headerIndex);
  model.listEnd = WriteList(images.Tgp2Model, model.records, placement);

  // An empty object has no records to move these ends, so they stay at the starting indexes.
  model.uvEnd = placement.uvIndex;
  model.headerEnd = placement.headerIndex;
  for (const EncodedPolygon& record : model.records) {
    WriteUvList(images.Tgp2Textures, record);
    model.uvEnd = record.uvIndex + (record.Quad() ? 8 : 6);
    // Records that share a header write the same four words again, because a step of 0 means equal
    // materials, colour included.
    const auto words = TextureHeaderWords(record.material, record.palette);
    for (uint32_t i = 0; i < 4; ++i)
      images.Tgp2Textures.SetWord16(record.headerIndex + i, words[i]);
    model.headerEnd = record.headerIndex + 4;
  }
  for (const auto& [colour, entry] : palette) {
    // Entries in the map count from 0, unlike record.palette, which already includes the 0x1000.
    images.Tgp2Palette.SetWord16(0x1000 + entry, colour);
    images.Rgb555To888.SetWord32(colour & 0x7FFF, Rgb555To888Entry(colour & 0x7FFF));
  }
  model.paletteEnd = placement.firstPaletteEntry + static_cast<int32_t>(palette.size());
  return model;
}

// --- The expected decoding ---

int32_t TextureId(const Material& m) {
  if (!m.Textured()) return 0;
  // The palette entry is a placeholder: it affects only T3, while the ID is built from T2 and T0.
  // Materials that differ only in colour therefore share an ID.
  const auto words = TextureHeaderWords(m, 0x1000);
  return static_cast<int32_t>(static_cast<uint32_t>(words[2]) << 16 | words[0]);
}

TextureCache::TextureRequest TextureRequestOf(const Material& m) {
  if (!m.Textured()) return TextureCache::TextureRequest{0, 0, 0, 0, 0, 0, m.mode};
  return TextureCache::TextureRequest{
      TextureId(m), 32 << m.widthExp, 32 << m.heightExp, m.x, m.y, m.secondSheet ? 4096 : 0,
      m.mode};
}

namespace {

uint8_t AlphaOf(int32_t mode) {
  // Modes 0, 2 and 3 give 255; modes 1 and 4 to 7 give 128.
  const bool keyedUntextured = (mode & 1) != 0 && (mode & 2) == 0;
  return keyedUntextured || (mode & 4) != 0 ? 128 : 255;
}

ExpectedPolygon ExpectedOf(const EncodedPolygon& record) {
  ExpectedPolygon out;
  const Material& m = record.material;
  const TextureCache::TextureRequest request = TextureRequestOf(m);
  out.corners = static_cast<int32_t>(record.corners.size());
  for (size_t i = 0; i < record.corners.size(); ++i) {
    const Corner& c = record.corners[i];
    out.x[i] = c.x;
    out.y[i] = c.y;
    out.z[i] = c.z;
    // Zero can stand for untextured because a textured mode sets T0 bit 14, which makes its ID
    // nonzero. Coordinates may pass 1: u = 48 at width 32 gives 1.5.
    if (request.ID != 0) {
      out.u[i] = static_cast<float>(c.u) / static_cast<float>(request.Width);
      out.V[i] = static_cast<float>(c.v) / static_cast<float>(request.Height);
    }
  }
  const uint32_t rgb = Rgb555To888Entry(m.colour & 0x7FFF);
  out.R = static_cast<uint8_t>(rgb);
  out.G = static_cast<uint8_t>(rgb >> 8);
  out.B = static_cast<uint8_t>(rgb >> 16);
  out.A = AlphaOf(m.mode);
  out.tx = request.ID;
  return out;
}

}  // namespace

std::vector<DecodedRecord> ExpectedDecode(const EncodedModel& model, int32_t limit) {
  std::vector<DecodedRecord> out;
  for (size_t k = 0; k < model.records.size(); ++k) {
    // Checking before the record is added lets index `limit` itself through: a limit of 0 yields
    // one record and a negative limit none.
    if (static_cast<int64_t>(k) > static_cast<int64_t>(limit)) break;
    const EncodedPolygon& record = model.records[k];
    DecodedRecord decoded;
    // A textured triangle makes no request of its own, yet its polygon still carries the texture
    // ID in tx.
    decoded.requestsTexture = record.Quad() && record.material.Textured();
    if (decoded.requestsTexture) decoded.request = TextureRequestOf(record.material);
    decoded.emitted = !record.hidden;
    // Hidden records get their polygon filled in as well, so `emitted` has to be checked before
    // using it as sink output.
    decoded.polygon = ExpectedOf(record);
    out.push_back(decoded);
  }
  return out;
}

}  // namespace demo
