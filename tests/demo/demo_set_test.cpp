/*
 * Builds the demo's images, pictures and models and holds them against what other readers make of
 * them: the ROM loader, the chip assembler, an image decoder and the colour importer. The first
 * tests write a set into a temporary folder and read it back; the next ones check where texture
 * bytes may lie and how a chip's bytes are cut from an image. The rest walk polygons, encoded
 * records and quads for properties the viewer needs, such as textures inside their sheets, one
 * winding and unmixed translucency. The tests share no state, so their order does not matter.
 */
#include "demo/demo_set.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "demo/bmp_writer.h"
#include "demo/demo_model.h"
#include "demo/planted_set.h"
#include "demo/scan_sets.h"
#include "demo/vr_demo.h"
#include "rom/images.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Reads four bytes, lowest first: 36 00 00 00 in hex gives 54. The top byte is widened to unsigned
// before the shift, since as an int a value of 0x80 or more would land in the sign bit. There is
// no bounds check, so the caller must know that at + 3 is inside the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Sheet order as the loader numbers them: a non-zero Sheet picks texture0_1, mode bit 0 the
// colour-keyed variant four places on.
int SheetIndex(const demo::Material& m) {
  // The two parts add up: second sheet with mode 7 gives 3 + 4 = 7, texture0_1a.bmp, and first
  // sheet with mode 2 gives 0, texture0_0.bmp. Indices 1, 2, 5 and 6 are out of reach.
  return (m.secondSheet ? 3 : 0) + (m.mode & 1 ? 4 : 0);
}

TEST(DemoSet, WritesAChipSetThatLoadsBackIntoTheSameImages) {
  TempDir dir;
  demo::WriteDemoSet(dir.path());
  // Compares sizes alone, chip by chip, so that a short or missing chip is reported by its own
  // name before the loaded images are compared as a whole.
  for (const auto* rows : {&TGP2_ROM::Tgp2ModelRows(), &TGP2_ROM::Tgp2DataRows()})
    for (const facetry::ChipRow& row : *rows)
      for (const facetry::ChipName& chip : row.chips)
        EXPECT_EQ(facetry::files::FileSize(dir / "daytona" / chip.primary()),
                  facetry::ChipLength(row, chip))
            << chip.primary();

  // Starts from a fresh object, so the bytes compared below come from the load and not from the
  // images that were built.
  TGP2_ROM::Images loaded;
  std::ostringstream log;
  TGP2_ROM::LoadTgp2Images(dir.path(), loaded, log);
  const demo::DemoImages built = demo::BuildDemoImages();
  // Pointers to members let one loop compare the same image in both objects. The comparison is
  // wrapped in EXPECT_TRUE so that a failure prints the image's name instead of its bytes.
  for (auto member :
       {&TGP2_ROM::Images::Tgp2Model, &TGP2_ROM::Images::Tgp2Data, &TGP2_ROM::Images::Tgp2Textures,
        &TGP2_ROM::Images::Tgp2Palette, &TGP2_ROM::Images::Rgb555To888}) {
    const facetry::Image& expected = (*built.images).*member;
    EXPECT_TRUE(expected.bytes == (loaded.*member).bytes) << expected.name;
  }
}

// The texture ROM is written both as its four chips and as the table: the chips alone must give
// the table byte for byte, or a user who holds only the set would get other models.
TEST(DemoSet, TheTextureChipsAssembleIntoTheTextureTable) {
  TempDir dir;
  demo::WriteDemoSet(dir.path());
  // Fatal on purpose: with no rows the loops over chips would check nothing and still pass.
  ASSERT_EQ(TGP2_ROM::Tgp2TexturesRows().size(), 2u);
  // Four chips of 0x200000 bytes hold 0x800000, half of the 0x1000000 bytes of the table read
  // below.
  for (const facetry::ChipRow& row : TGP2_ROM::Tgp2TexturesRows())
    for (const facetry::ChipName& chip : row.chips)
      EXPECT_EQ(facetry::files::FileSize(dir / "daytona" / chip.primary()), 0x200000)
          << chip.primary();
  TGP2_ROM::Images assembled;
  facetry::BuildImage(facetry::DaytonaSet(), dir.path(), assembled.Tgp2Textures);
  std::vector<uint8_t> table(0x1000000);
  // The vector starts as zeros, so a table file that is too short would leave a zero tail that
  // might still match. Requiring the full count rules that out.
  ASSERT_EQ(facetry::files::ReadPrefix(dir / "tgp2_textures.bin", table), table.size());
  EXPECT_TRUE(assembled.Tgp2Textures.bytes == table);
  // Both chip pairs hold something of the demo's model.
  for (const facetry::ChipRow& row : TGP2_ROM::Tgp2TexturesRows())
    EXPECT_TRUE(std::any_of(table.begin() + row.offset, table.begin() + row.offset + 2 * row.n,
                            [](uint8_t b) { return b != 0; }))
        << std::hex << row.offset;
}

// Every set the tests and benchmarks build puts its texture bytes where chips hold them: a byte
// outside the chips would come only from a table written beside them, never from a user's set.
TEST(DemoSet, EverySetPutsItsTextureBytesWhereChipsHoldThem) {
  // Each entry holds a function and not a finished set, so a set is built when its turn comes and
  // freed at the end of its pass through the loop.
  const std::pair<const char*, std::function<std::unique_ptr<TGP2_ROM::Images>()>> sets[] = {
      {"demo", [] { return demo::BuildDemoImages().images; }},
      {"clone", [] { return demo::BuildCloneImages().images; }},
      {"planted", [] { return std::move(demo::BuildPlantedSet().demo.images); }},
      {"packed", [] { return std::move(demo::BuildPackedSet(1000).demo.images); }},
  };
  for (const auto& [name, build] : sets) {
    const std::unique_ptr<TGP2_ROM::Images> images = build();
    const facetry::ImageBytes& bytes = images->Tgp2Textures.bytes;
    // One flag per byte of the image. A row covers 2 * row.n bytes from its offset, because its
    // two chips supply n bytes each.
    std::vector<bool> held(bytes.size());
    for (const facetry::ChipRow& row : TGP2_ROM::Tgp2TexturesRows())
      std::fill(held.begin() + row.offset, held.begin() + row.offset + 2 * row.n, true);
    // Walks on while a byte is either covered by a chip or zero, so it stops at the first stray
    // byte. Reaching the end means there is none; otherwise the index is the offset to look at,
    // which the message prints.
    size_t outside = 0;
    while (outside < bytes.size() && (held[outside] || bytes[outside] == 0)) ++outside;
    EXPECT_EQ(outside, bytes.size()) << name << ": byte 0x" << std::hex << outside;
  }
}

TEST(DemoSet, ChipBytesUndoTheWordPairInterleave) {
  facetry::Image image("Tgp2Model", 16);
  // Byte i holds i + 1, so a value in the result tells which offset it was taken from.
  for (uint8_t i = 0; i < 16; ++i) image.bytes[i] = i + 1;
  // The row starts at byte 4 and gives each chip 4 bytes, two at a time in turn. Chip 0 gets
  // offsets 4, 5, 8, 9 (values 5, 6, 9, 10) and chip 1 gets 6, 7, 10, 11 (values 7, 8, 11, 12).
  const facetry::ChipRow row{facetry::Interleave::PairWords, {{{"a"}}, {{"b"}}}, 4, 4};
  EXPECT_EQ(demo::ChipBytes(image, row, 0), (std::vector<uint8_t>{5, 6, 9, 10}));
  EXPECT_EQ(demo::ChipBytes(image, row, 1), (std::vector<uint8_t>{7, 8, 11, 12}));
  // Two chips of 8 bytes from offset 4 would end at 20, past the image's 16 bytes, so the cut must
  // be refused.
  const facetry::ChipRow tooLong{facetry::Interleave::PairWords, {{{"a"}}, {{"b"}}}, 4, 8};
  EXPECT_THROW(demo::ChipBytes(image, tooLong, 0), std::invalid_argument);
}

TEST(DemoSet, BmpHeaderAndPixelsReadBack) {
  demo::Picture picture(5, 3, 0x000000);  // 15 bytes per row: one byte of padding
  picture.Set(0, 0, 0x123456);
  picture.Set(4, 2, 0xFF00FF);
  const std::vector<uint8_t> bmp = demo::EncodeBmp24(picture);
  // A 54-byte header and three rows of 16 bytes make 102. The check is fatal because the reads
  // below index into the header.
  ASSERT_EQ(bmp.size(), 54u + 16 * 3);
  EXPECT_EQ(std::memcmp(bmp.data(), "BM", 2), 0);
  // The header fields in turn: file size, start of the pixels, width, height, bits per pixel and
  // compression, where 0 means plain pixels. A positive height says that the rows are stored
  // bottom first.
  EXPECT_EQ(Le32(bmp, 2), bmp.size());
  EXPECT_EQ(Le32(bmp, 10), 54u);
  EXPECT_EQ(Le32(bmp, 18), 5u);
  EXPECT_EQ(Le32(bmp, 22), 3u);
  EXPECT_EQ(bmp[28], 24);
  EXPECT_EQ(Le32(bmp, 30), 0u);

  int width = 0, height = 0, channels = 0;
  // A decoder that shares no code with the encoder reads the file, so an error in row order,
  // channel order or padding can't cancel itself out. The last argument asks for three channels.
  stbi_uc* pixels = stbi_load_from_memory(bmp.data(), static_cast<int>(bmp.size()), &width, &height,
                                          &channels, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);
  // The decoded rows have no padding, unlike those in the file: pixel (4, 2) is at byte 3 * (2 * 5
  // + 4) = 42.
  const auto rgb = [&](int x, int y) {
    const stbi_uc* p = pixels + 3 * (y * width + x);
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  };
  EXPECT_EQ(rgb(0, 0), 0x123456u) << "top row first";
  EXPECT_EQ(rgb(4, 2), 0xFF00FFu);
  EXPECT_EQ(rgb(1, 1), 0u);
  stbi_image_free(pixels);
}

TEST(DemoSet, EveryTextureLiesInsideItsSheetAndKeyColoursShow) {
  const std::vector<demo::Sheet> sheets = demo::DemoSheets();
  ASSERT_EQ(sheets.size(), 8u);
  const std::vector<std::string> names = {"texture0_0.bmp",  "texture1_0.bmp",  "texture2_0.bmp",
                                          "texture0_1.bmp",  "texture0_0a.bmp", "texture1_0a.bmp",
                                          "texture2_0a.bmp", "texture0_1a.bmp"};
  // SheetIndex counts on this order, so the names are pinned before any sheet is looked up through
  // it.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(sheets[i].fileName, names[i]);

  std::set<int32_t> ids;
  for (const demo::Polygon& polygon : demo::DemoModel().polygons) {
    const demo::Material& m = polygon.material;
    if (!m.Textured()) continue;
    const auto request = demo::TextureRequestOf(m);
    ids.insert(request.ID);
    const demo::Picture& sheet = sheets[SheetIndex(m)].picture;
    EXPECT_LE(request.X + request.Width, sheet.width) << std::hex << request.ID;
    EXPECT_LE(request.Y + request.Height, std::min(sheet.height, 1536)) << std::hex << request.ID;
    // A corner may lie on the far edge, so u equal to the width is allowed: it marks the end of
    // the last texel, not a texel beyond it.
    for (const demo::Corner& c : polygon.corners) {
      EXPECT_LE(c.u, request.Width);
      EXPECT_LE(c.v, request.Height);
    }
  }
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_FALSE(ids.contains(0x0A2C6410) || ids.contains(0x0E1C641A))
      << "IDs whose names depend on the sheet set";

  // Collects the distinct colours inside the material's own rectangle, on the sheet its mode
  // selects. Searching the whole sheet would let a key colour in some other texture satisfy the
  // checks below.
  auto texelsOf = [&](const demo::Material& m) {
    std::set<uint32_t> colours;
    const demo::Picture& sheet = sheets[SheetIndex(m)].picture;
    const auto r = demo::TextureRequestOf(m);
    for (int32_t y = r.Y; y < r.Y + r.Height; ++y)
      for (int32_t x = r.X; x < r.X + r.Width; ++x) colours.insert(sheet.At(x, y));
    return colours;
  };
  EXPECT_TRUE(texelsOf(demo::Materials().window).contains(0xFF00FF));
  EXPECT_TRUE(texelsOf(demo::Materials().ends).contains(0xFF00FF));
  EXPECT_TRUE(texelsOf(demo::Materials().side).contains(0x123456));
  EXPECT_FALSE(texelsOf(demo::Materials().ground).contains(0x123456));
}

TEST(DemoSet, TheDemoObjectExercisesEveryListFeature) {
  // The variable hides the namespace of the same name, yet demo::EncodedPolygon below still
  // compiles, because lookup of a name before :: ignores variables.
  const demo::DemoImages demo = demo::BuildDemoImages();
  std::set<int32_t> selectors, modes, sheets;
  int hidden = 0, triangles = 0, textureSteps = 0;
  for (const demo::EncodedPolygon& record : demo.model.records) {
    selectors.insert(record.reuse);
    // Adds truth values as 0 or 1 to count records; the step total below adds the step values
    // themselves.
    hidden += record.hidden;
    triangles += !record.Quad();
    textureSteps += record.step;
    modes.insert(record.material.mode);
    if (record.material.Textured()) sheets.insert(record.material.secondSheet);
  }
  EXPECT_EQ(selectors, (std::set<int32_t>{0, 1, 2, 3}));
  EXPECT_GT(hidden, 0);
  EXPECT_GT(triangles, 0);
  EXPECT_GT(textureSteps, 4);
  EXPECT_EQ(sheets.size(), 2u);
  for (int32_t mode : {0, 2, 3, 6, 7}) EXPECT_TRUE(modes.contains(mode)) << mode;
  // The object's record starts at this word, which is address 0x0283FBB4 cut to 24 bits and
  // divided by 4. Its low 23 bits say where the polygon list starts; the bits above are masked
  // off.
  EXPECT_EQ(demo.images->Tgp2Data.Word32(0x20FEED) & 0x7FFFFF, demo.model.placement.listWord);
  EXPECT_LT(demo.model.records.size(), 5001u) << "the start-up walker must reach the end";
}

TEST(DemoSet, SyntheticStripIsOneRecordPerQuad) {
  auto images = std::make_unique<TGP2_ROM::Images>();
  demo::Placement placement;
  // Without an ending header the list can't stop the decoder, so the limit passed to
  // ExpectedDecode does. It names the last record read: 5000 gives records 0 to 5000, which is
  // 5001, and 4999 gives 5000.
  placement.endList = false;
  const demo::EncodedModel model =
      demo::EncodeModel2Object(*images, demo::SyntheticModel(5001), placement);
  EXPECT_EQ(model.records.size(), 5001u);
  EXPECT_EQ(model.headerEnd, placement.headerIndex + 4 * 51);
  EXPECT_EQ(demo::ExpectedDecode(model, 5000).size(), 5001u);
  EXPECT_EQ(demo::ExpectedDecode(model, 4999).size(), 5000u);
}

// Every face of a closed convex shape must turn the same side outward, or the viewer culls
// some of them and Blender shows them inside out.
TEST(DemoSet, EveryConvexVrShapeTurnsTheSameSideOfEveryFaceOutward) {
  const demo::VrDemo vr = demo::BuildVrDemo();
  using V = std::array<double, 3>;
  const auto minus = [](const demo::Point3& a, const demo::Point3& b) {
    return V{double{a.x} - b.x, double{a.y} - b.y, double{a.z} - b.z};
  };
  int outward = 0, inward = 0;
  // Shape k is object k + 1; every fifth, from the fifth on, is a torus, which is not convex.
  for (size_t k = 0; k + 1 < vr.objects.size(); ++k) {
    if (k % 5 == 4) continue;
    const std::vector<demo::Model1Quad>& quads = vr.objects[k + 1].quads;
    // The mean of the corners of all quads. A corner shared by several quads counts several times,
    // but any such weighted mean of a convex shape's corners still lies inside it, which is all
    // the test needs.
    demo::Point3 centre;
    for (const demo::Model1Quad& quad : quads)
      for (const demo::Point3& p : quad.corners) {
        centre.x += p.x / static_cast<float>(4 * quads.size());
        centre.y += p.y / static_cast<float>(4 * quads.size());
        centre.z += p.z / static_cast<float>(4 * quads.size());
      }
    for (const demo::Model1Quad& quad : quads) {
      const auto& c = quad.corners;
      // The cross product of two edges from corner 0 is the face's normal. Corners (0,0,1),
      // (1,0,1), (1,1,1) give (0,0,1); with the centre at (0.5,0.5,0.5) the product below is 0.5,
      // so that face counts as outward.
      const V e1 = minus(c[1], c[0]), e2 = minus(c[2], c[0]);
      const V normal = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
      const demo::Point3 middle{(c[0].x + c[1].x + c[2].x) / 3, (c[0].y + c[1].y + c[2].y) / 3,
                                (c[0].z + c[1].z + c[2].z) / 3};
      const V out = minus(middle, centre);
      const double side = normal[0] * out[0] + normal[1] * out[1] + normal[2] * out[2];
      // A value near 0 means a collapsed face or one in line with the centre, and then its sign
      // would say nothing.
      ASSERT_GT(std::abs(side), 1e-6) << "shape " << k;
      (side > 0 ? outward : inward) += 1;
    }
  }
  // Shows that faces were counted at all; without it an empty demo would pass the next check.
  EXPECT_GT(outward, 0);
  EXPECT_EQ(inward, 0);
}

// A texture slot is drawn opaque or translucent as a whole, so the demo never puts both in one
// slot (the untextured slot is one too): a translucent polygon there would draw opaque.
TEST(DemoSet, NoTextureSlotOfTheDemoModelMixesOpaqueAndTranslucent) {
  std::map<int32_t, std::set<bool>> translucent;  // by texture ID, 0 untextured
  for (const demo::Polygon& polygon : demo::DemoModel().polygons) {
    const demo::Material& m = polygon.material;
    const int32_t slot = m.Textured() ? demo::TextureRequestOf(m).ID : 0;
    // Mode bit 2 makes a polygon translucent, bit 0 only when it has no texture: mode 3 is opaque
    // and mode 1 is not. A set that ends with two values means the slot has both kinds.
    translucent[slot].insert(((m.mode & 1) && !m.Textured()) || (m.mode & 4));
  }
  for (const auto& [slot, kinds] : translucent) EXPECT_EQ(kinds.size(), 1u) << std::hex << slot;
}

// The demo a user writes runs clean; the lines the import must skip are the tests' fixture.
TEST(DemoSet, TheVrListingHasNoMalformedLinesButItsFixtureDoes) {
  // Runs both variants, so each check is held from both sides: the plain listing has no skipped
  // line, and the fixture has at least one.
  for (const bool fixture : {false, true}) {
    const demo::VrDemo vr = demo::BuildVrDemo(fixture);
    facetry::Image colours("TgpColor", 0x100000);
    std::istringstream listing(vr.listing);
    EXPECT_EQ(TGP_ROM::ImportColors(listing, colours).skipped > 0, fixture);
    EXPECT_EQ(vr.listing.find("Lonely") != std::string::npos, fixture);
  }
}

}  // namespace
