// Sections: the palette and its picture; shapes; the object table; the listing; writing.
// Units: each shape fits in about 3 x 3 x 3, y up; the shapes stand on a 12 x 10 grid, 4 apart.
#include "demo/vr_demo.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <utility>

#include "demo/demo_set.h"
#include "sys/files.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// --- The palette and its picture ---

constexpr int32_t kLevels[32] = {0,   7,   15,  23,  33,  41,  49,  57,  65,  73,  81,
                                 89,  99,  107, 115, 123, 131, 139, 147, 155, 165, 173,
                                 181, 189, 198, 206, 214, 222, 231, 239, 247, 255};

uint32_t Colour(uint32_t r, uint32_t g, uint32_t b) {
  return r | g << 8 | b << 16;
}

// The palette entries the shapes are painted with (all channels are palette levels).
enum Paint : int32_t {
  kBrick = 16,
  kSky,
  kLeaf,
  kSun,
  kSilver,
  kBark,
  kPlum,
  kTeal,
  kOrange,
  kSlate,
  kFillerBlue = 900,   // filler: column 4
  kFillerWhite = 903,  // filler: column 7
};

// Cell edges 0, 8 ± 1, 16 ± 1, ..., 512: the drift keeps every sample point (8k + 4) at least
// two pixels inside its cell.
std::vector<int32_t> Edges(int32_t seed) {
  std::vector<int32_t> edges(65);
  for (int32_t k = 0; k <= 64; ++k)
    edges[k] = k == 0 || k == 64 ? 8 * k : 8 * k + (k * seed + 3) % 3 - 1;
  return edges;
}

// --- Shapes ---

Point3 At(const Point3& origin, float x, float y, float z) {
  return {origin.x + x, origin.y + y, origin.z + z};
}

struct Builder {
  Model1Object object;
  void Quad(const Point3& a, const Point3& b, const Point3& c, const Point3& d, int32_t paint) {
    const int32_t kind = 1 + static_cast<int32_t>(object.quads.size() % 3);
    object.quads.push_back({{a, b, c, d}, paint, kind});
  }
  // A triangle: corners 3 and 4 alike.
  void Tri(const Point3& a, const Point3& b, const Point3& c, int32_t paint) {
    Quad(a, b, c, c, paint);
  }
};

// Quad i of a band runs (top i, bottom i, bottom i + 1, top i + 1), so each next quad starts
// with the last two corners reversed: one record each (R = 2).
void Band(Builder& b, const std::vector<Point3>& top, const std::vector<Point3>& bottom,
          int32_t paint) {
  for (size_t i = 0; i + 1 < top.size(); ++i)
    b.Quad(top[i], bottom[i], bottom[i + 1], top[i + 1], paint);
}

// A fan of triangles (centre, ring i, ring i + 1): each next one reuses corners 1 and 4 (R = 3).
void Fan(Builder& b, const Point3& centre, const std::vector<Point3>& ring, int32_t paint) {
  for (size_t i = 0; i + 1 < ring.size(); ++i) b.Tri(centre, ring[i], ring[i + 1], paint);
}

std::vector<Point3> Ring(const Point3& centre, float radius, float y, int32_t segments,
                         bool reverse = false) {
  std::vector<Point3> ring;
  for (int32_t i = 0; i <= segments; ++i) {
    const int32_t k = reverse ? segments - i : i;
    const double a = 2 * std::numbers::pi * (k % segments) / segments;
    ring.push_back(At(centre, static_cast<float>(radius * std::cos(a)), y,
                      static_cast<float>(radius * std::sin(a))));
  }
  return ring;
}

Model1Object Box(const Point3& o, float w, float h, int32_t sides, int32_t top) {
  Builder b;
  b.object.name = "Box";
  const float s = w / 2;
  const std::vector<Point3> up = {At(o, -s, h, -s), At(o, s, h, -s), At(o, s, h, s),
                                  At(o, -s, h, s), At(o, -s, h, -s)};
  const std::vector<Point3> down = {At(o, -s, 0, -s), At(o, s, 0, -s), At(o, s, 0, s),
                                    At(o, -s, 0, s), At(o, -s, 0, -s)};
  // Bottom to top, so that the walls turn the same face outward as the top and bottom.
  Band(b, down, up, sides);
  b.Quad(up[3], up[2], up[1], up[0], top);
  b.Quad(down[0], down[1], down[2], down[3], sides);
  return b.object;
}

Model1Object Pyramid(const Point3& o, float w, float h, int32_t sides, int32_t base) {
  Builder b;
  b.object.name = "Pyramid";
  const float s = w / 2;
  const std::vector<Point3> ring = {At(o, -s, 0, s), At(o, s, 0, s), At(o, s, 0, -s),
                                    At(o, -s, 0, -s), At(o, -s, 0, s)};
  Fan(b, At(o, 0, h, 0), ring, sides);
  b.Quad(ring[0], ring[3], ring[2], ring[1], base);
  return b.object;
}

Model1Object Cylinder(const Point3& o, float r, float h, int32_t side, int32_t caps) {
  Builder b;
  b.object.name = "Cylinder";
  constexpr int32_t kSegments = 16;
  Band(b, Ring(o, r, 0, kSegments), Ring(o, r, h, kSegments), side);
  Fan(b, At(o, 0, h, 0), Ring(o, r, h, kSegments, true), caps);
  Fan(b, o, Ring(o, r, 0, kSegments), caps);
  return b.object;
}

Model1Object Sphere(const Point3& o, float r, int32_t paintA, int32_t paintB) {
  Builder b;
  b.object.name = "Sphere";
  constexpr int32_t kRows = 8, kSegments = 12;
  const Point3 centre = At(o, 0, r, 0);
  auto ring = [&](int32_t row) {
    const double a = std::numbers::pi * row / kRows;
    return Ring(centre, static_cast<float>(r * std::sin(a)), static_cast<float>(r * std::cos(a)),
                kSegments, true);
  };
  Fan(b, At(centre, 0, r, 0), ring(1), paintA);
  for (int32_t row = 1; row + 1 < kRows; ++row)
    Band(b, ring(row), ring(row + 1), row % 2 ? paintB : paintA);
  Fan(b, At(centre, 0, -r, 0),
      Ring(centre, static_cast<float>(r * std::sin(std::numbers::pi / kRows)),
           static_cast<float>(-r * std::cos(std::numbers::pi / kRows)), kSegments),
      paintB);
  return b.object;
}

Model1Object Torus(const Point3& o, float major, float minor, int32_t paintA, int32_t paintB) {
  Builder b;
  b.object.name = "Torus";
  constexpr int32_t kAround = 16, kTube = 8;
  auto ring = [&](int32_t t) {
    const double a = 2 * std::numbers::pi * (t % kTube) / kTube;
    return Ring(At(o, 0, minor, 0), static_cast<float>(major + minor * std::cos(a)),
                static_cast<float>(minor * std::sin(a)), kAround);
  };
  for (int32_t t = 0; t < kTube; ++t) Band(b, ring(t), ring(t + 1), t % 2 ? paintB : paintA);
  return b.object;
}

// --- The object table ---

constexpr int32_t kEntries = 3224;
constexpr int32_t kColumns = 12;
// Every 27th entry from 13 on is a shape, 119 in all; the other entries name one empty object.
constexpr int32_t kFirstShape = 13, kShapeStride = 27;
constexpr int32_t kEmptyModel = 0;
constexpr int32_t kLowModels = 0x100, kHighModels = 0x300000;

Model1Object Shape(int32_t k) {
  const Point3 o{4.0f * static_cast<float>(k % kColumns - kColumns / 2), 0,
                 4.0f * static_cast<float>(k / kColumns - 5)};
  const float size = 2.0f + 0.25f * static_cast<float>(k % 4);
  switch (k % 5) {
    case 0:
      return Box(o, size, size * (k % 2 ? 1.5f : 1.0f), kBrick, kSlate);
    case 1:
      return Pyramid(o, size, size, kSun, kBark);
    case 2:
      return Cylinder(o, size / 2, size, kSky, kSilver);
    case 3:
      return Sphere(o, size / 2, kLeaf, k % 3 ? kTeal : kFillerWhite);
    default:
      return Torus(o, size / 2, size / 6, kOrange, k % 2 ? kPlum : kFillerBlue);
  }
}

// --- The listing ---

std::string HexText(uint32_t value, int digits, bool lower = false) {
  char text[16];
  std::snprintf(text, sizeof text, lower ? "%0*x" : "%0*X", digits, value);
  return text;
}

std::string Pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// Characters 7 to 21 of a colour line and 7 to 23 of a model line are never read.
std::string ColourLine(const std::string& fields, uint32_t place) {
  return "ARI 02" + Pad(" " + HexText(place, 8) + " DW", 15) + fields + " ";
}

std::string ModelLine(const std::string& fields, uint32_t place) {
  return "ARI 01" + Pad(" " + HexText(place, 8) + " MODEL", 17) + fields + " ";
}

struct ListingWriter {
  std::string text;
  int32_t lines = 0;
  // Mostly CR LF; every seventh line a lone LF and every eleventh a lone CR.
  void Line(const std::string& line) {
    ++lines;
    text += line;
    text += lines % 7 == 0 ? "\n" : lines % 11 == 0 ? "\r" : "\r\n";
  }
};

void WriteListing(VrDemo& demo, const std::vector<std::string>& names, bool faults) {
  ListingWriter out;
  out.Line("; Model 1 demo listing: model names and colour table");
  out.Line("");
  out.Line("  ORG 0x40000");
  // Model lines for the shapes (objects 1 on; the empty object has none); field 1 in lower case on
  // every third, and the first repeated under another name (its file keeps the first).
  std::map<std::string, std::string> files;
  uint32_t place = 0x1000;
  for (size_t k = 0; k < names.size(); ++k) {
    const int32_t index = demo.objects[k + 1].placement.modelIndex;
    const std::string name = names[k] + " " + std::to_string(k);
    out.Line(ModelLine(
        name + ", " + HexText(static_cast<uint32_t>(index), k % 3 ? 1 : 5, k % 3 == 0), place++));
    std::string file = HexText(static_cast<uint32_t>(index), 8);
    files.emplace("p" + file + ".txt", name + "\r\n");
  }
  out.Line(ModelLine(
      "Duplicate, " + HexText(static_cast<uint32_t>(demo.objects[1].placement.modelIndex), 1),
      place++));
  if (faults) {
    // Marked lines that are malformed: skipped and counted.
    out.Line(ModelLine("Lonely", place++));
    out.Line(ModelLine("Escape, 12/34", place++));
    demo.skippedModelLines = 2;
    // Lines that look like colour lines but are not marked exactly: never read. Each would
    // repaint an entry that an object uses.
    const uint16_t used = demo.images->TgpColor.Word16(0);
    const std::string repaint = "40000, 0, " + HexText(used ^ 0x3FF, 4);
    out.Line("ari 02" + Pad("", 15) + repaint + " ");
    out.Line(" ARI 02" + Pad("", 15) + repaint + " ");
    out.Line("ARI 03" + Pad("", 15) + repaint + " ");
  }
  // Colour lines: every entry an object set, the address split two ways between fields 0 and 1.
  place = 0x40000;
  int32_t colourLines = 0;
  for (int32_t entry = 0; entry < 524288; ++entry) {
    const uint16_t value = demo.images->TgpColor.Word16(static_cast<uint64_t>(entry));
    if (value == 0) continue;
    const uint32_t address = 0x40000u + static_cast<uint32_t>(entry);
    const bool split = entry % 2 == 0;
    const std::string fields = HexText(split ? address & ~0xFFu : address, 5, entry % 3 == 0) +
                               ", " + HexText(split ? address & 0xFF : 0, split ? 2 : 1) + ", " +
                               HexText(value, 4);
    out.Line(ColourLine(fields, place++));
    if (++colourLines == 10 && faults) {
      out.Line(ColourLine("40000, 10, 12G4", place++));   // not hexadecimal
      out.Line(ColourLine("40000, 10, 12345", place++));  // five digits
      out.Line(ColourLine("C0000, 10, 0001", place++));   // outside the table
      out.Line(ColourLine("40000, 10", place++));         // two fields
      out.Line("ARI 02 too short");
      demo.skippedColourLines = 5;
    }
  }
  out.Line("; end");
  demo.listing = std::move(out.text);
  demo.modelFiles.assign(files.begin(), files.end());
}

}  // namespace

std::vector<uint32_t> DemoPalette() {
  std::vector<uint32_t> palette(4096);
  uint32_t seed = 0x2F6B1D3u;
  auto level = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint32_t>(kLevels[(seed >> 16) % 32]);
  };
  for (int32_t i = 0; i <= 896; ++i) {
    const uint32_t r = level(), g = level(), b = level();
    palette[i] = Colour(r, g, b);
  }
  const std::pair<int32_t, uint32_t> fixed[] = {{0, Colour(0, 0, 0)},
                                                {1, Colour(0, 0, 247)},
                                                {2, Colour(255, 0, 0)},
                                                {3, Colour(255, 0, 23)},
                                                {6, Colour(255, 255, 165)},
                                                {7, Colour(0, 0, 255)},
                                                {8, Colour(0, 255, 0)},
                                                {896, Colour(255, 181, 0)},
                                                {kBrick, Colour(198, 57, 41)},
                                                {kSky, Colour(65, 131, 214)},
                                                {kLeaf, Colour(65, 181, 73)},
                                                {kSun, Colour(247, 206, 33)},
                                                {kSilver, Colour(206, 206, 214)},
                                                {kBark, Colour(123, 73, 41)},
                                                {kPlum, Colour(155, 89, 189)},
                                                {kTeal, Colour(0, 165, 165)},
                                                {kOrange, Colour(255, 139, 0)},
                                                {kSlate, Colour(57, 65, 81)}};
  for (const auto& [entry, colour] : fixed) palette[entry] = colour;
  for (int32_t i = 897; i < 4096; ++i) {
    const int32_t m = (i % 64) % 8;
    palette[i] = Colour(m & 1 ? 255 : 0, m & 2 ? 255 : 0, m & 4 ? 255 : 0);
  }
  return palette;
}

Picture PalettePicture(const std::vector<uint32_t>& palette) {
  Picture picture(512, 512, 0);
  const std::vector<int32_t> columns = Edges(7), rows = Edges(5);
  for (int32_t j = 0; j < 64; ++j)
    for (int32_t k = 0; k < 64; ++k) {
      const uint32_t c = palette.at(static_cast<size_t>(64 * j + k));
      const uint32_t rgb = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
      picture.Fill(columns[k], rows[j], columns[k + 1] - columns[k], rows[j + 1] - rows[j], rgb);
    }
  return picture;
}

VrDemo BuildVrDemo(bool malformedLines) {
  VrDemo demo;
  demo.images = std::make_unique<TGP_ROM::Images>();
  TGP_ROM::Images& images = *demo.images;
  demo.palette = DemoPalette();
  for (size_t i = 0; i < demo.palette.size(); ++i) images.TgpPalette.SetWord32(i, demo.palette[i]);
  demo.palettePicture = PalettePicture(demo.palette);

  demo.objects.push_back(EncodeEmptyModel1Object(images, kEmptyModel));
  std::vector<std::string> names;
  uint32_t lowModel = kLowModels, highModel = kHighModels;
  int32_t colourEntry = 0;
  demo.tableObject.assign(kEntries, 0);
  for (int32_t entry = kFirstShape, k = 0; entry < kEntries; entry += kShapeStride, ++k) {
    const Model1Object shape = Shape(k);
    Model1Placement placement;
    placement.modelIndex = static_cast<int32_t>(k % 2 ? highModel : lowModel);
    placement.colourEntry = colourEntry;
    placement.advanceFirst = k % 2 == 1;
    placement.allOnesJumps = k % 4 == 1;
    const EncodedModel1Object encoded = EncodeModel1Object(images, shape, placement);
    (k % 2 ? highModel : lowModel) = encoded.modelEnd + 16;
    colourEntry = encoded.colourEnd + 3;
    demo.tableObject[entry] = static_cast<int32_t>(demo.objects.size());
    demo.objects.push_back(encoded);
    names.push_back(shape.name);
  }
  for (int32_t entry = 0; entry < kEntries; ++entry) {
    const EncodedModel1Object& object = demo.objects[demo.tableObject[entry]];
    // The empty object's colour base is never read, so it may name no table entry at all.
    const int32_t colorBase = demo.tableObject[entry] == 0 ? entry : object.colorBase;
    WriteObjectTableEntry(images, entry, object.placement.modelIndex, colorBase);
  }
  WriteListing(demo, names, malformedLines);
  return demo;
}

std::vector<fs::path> VrDemoFiles() {
  std::vector<fs::path> names = SetFiles(facetry::VrSet());
  names.push_back("vr.txt");
  names.push_back("palette.bmp");
  return names;
}

void WriteVrDemo(const fs::path& dir) {
  const VrDemo demo = BuildVrDemo();
  WriteSetFiles(dir, facetry::VrSet(), std::as_const(*demo.images).List());
  facetry::files::WriteFileAtomic(dir / "vr.txt", demo.listing);
  facetry::files::WriteFileAtomic(dir / "palette.bmp", EncodeBmp24(demo.palettePicture));
}

}  // namespace demo
