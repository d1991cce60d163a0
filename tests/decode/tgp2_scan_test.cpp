// The object scan on a set with objects planted at records of their own among random bytes, on
// images of random bytes, and against each condition that makes the decoder refuse an object.
#include "decode/tgp2_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <random>

#include "demo/demo_model.h"
#include "demo/planted_set.h"
#include "rom/tgp2_rom.h"

namespace {

std::vector<int32_t> Addresses(const std::vector<TGP2::ScanFind>& finds) {
  std::vector<int32_t> addresses;
  for (const TGP2::ScanFind& find : finds) addresses.push_back(find.address);
  return addresses;
}

TEST(Tgp2ScanTest, FindsEveryPlantedObjectAndNothingInTheRandomBytesAroundThem) {
  const demo::PlantedSet set = demo::BuildPlantedSet();
  const std::vector<TGP2::ScanFind> finds =
      TGP2::ScanTgp2Objects(*set.demo.images, demo::DemoSheetSizes());
  EXPECT_EQ(Addresses(finds), set.good);

  // The demo object as the export counts it: 65 faces, 6 textures, the ground's 12 x 12 square
  // under the car.
  for (const TGP2::ScanFind& find : finds) {
    if (find.address != 0x0283FBB4) continue;
    EXPECT_EQ(find.quads + find.triangles, 65);
    EXPECT_EQ(find.textures, 6);
    EXPECT_EQ(find.min[0], -6.0f);
    EXPECT_EQ(find.max[0], 6.0f);
    EXPECT_EQ(find.min[1], 0.0f);
    EXPECT_GT(find.max[1], 1.0f);
  }
}

TEST(Tgp2ScanTest, ImagesOfRandomBytesGiveNoFinds) {
  auto images = std::make_unique<TGP2_ROM::Images>();
  std::mt19937 random(7);
  for (facetry::Image* image : {&images->Tgp2Data, &images->Tgp2Model, &images->Tgp2Textures})
    for (uint64_t word = 0; word < image->size() / 4; ++word) image->SetWord32(word, random());
  EXPECT_EQ(TGP2::ScanTgp2Objects(*images, demo::DemoSheetSizes()).size(), 0u);
}

TEST(Tgp2ScanTest, PlausibleCoordinates) {
  for (const float c : {0.0f, -0.0f, 1.0f, -2500.5f, 1e-9f, 1048575.0f})
    EXPECT_TRUE(TGP2::PlausibleCoordinate(std::bit_cast<uint32_t>(c))) << c;
  for (const float c : {1e-10f, 1048576.0f, std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), 1e30f})
    EXPECT_FALSE(TGP2::PlausibleCoordinate(std::bit_cast<uint32_t>(c))) << c;
  EXPECT_FALSE(TGP2::PlausibleCoordinate(5));  // a small integer read as a float: a denormal
}

// One clean object, then one change each that the decoder refuses (or that leaves nothing).
TEST(Tgp2ScanTest, RecordsTheDecoderWouldRefuseAreNoObjects) {
  const TGP2::SheetSizes sheets = demo::DemoSheetSizes();
  demo::Placement placement;
  placement.address = 0x02000000;
  placement.listWord = 0x1000;
  placement.uvIndex = 0x2000;
  placement.headerIndex = 0x3000;
  const uint64_t firstHeader = placement.listWord + 6;
  struct Case {
    const char* name;
    std::function<void(TGP2_ROM::Images&)> change;
  };
  const Case cases[] = {
      {"Clean", [](TGP2_ROM::Images&) {}},
      {"StepOfTwo",
       [&](TGP2_ROM::Images& i) {
         i.Tgp2Model.SetWord32(firstHeader + 10, i.Tgp2Model.Word32(firstHeader + 10) | 0x2000);
       }},
      {"NanVertex",
       [&](TGP2_ROM::Images& i) { i.Tgp2Model.SetWord32(firstHeader + 4, 0x7FC00000); }},
      {"HugeStartVertex",
       [&](TGP2_ROM::Images& i) { i.Tgp2Model.SetWord32(placement.listWord, 0x7F000000); }},
      {"NoPolygon", [&](TGP2_ROM::Images& i) { i.Tgp2Model.SetWord32(firstHeader, 0); }},
      {"NoEndingHeader",
       [&](TGP2_ROM::Images& i) {
         // Every record from the first a triangle with zero vertices: 5002 of them and
         // more, no kind-0 header.
         for (uint64_t r = 0; r <= 5001; ++r) {
           i.Tgp2Model.SetWord32(firstHeader + 10 * r, 0x102);
           for (uint64_t k = 4; k < 10; ++k) i.Tgp2Model.SetWord32(firstHeader + 10 * r + k, 0);
         }
       }},
      {"RectangleOutsideItsSheet",
       [&](TGP2_ROM::Images& i) {
         // T2 bit 5 with bits 6..10 all set: Y = 2016, below any sheet's usable rows.
         i.Tgp2Textures.SetWord16(placement.headerIndex + 2, 0x07E0);
       }},
      {"UVListPastTheImage", [](TGP2_ROM::Images&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto images = std::make_unique<TGP2_ROM::Images>();
    demo::FillRgb555Table(images->Rgb555To888);
    demo::EncodeModel2Object(*images, demo::SyntheticModel(4), placement);
    c.change(*images);
    const int64_t record = (placement.address & 0xFFFFFF) / 4;
    uint32_t w1 = images->Tgp2Data.Word32(record + 1);
    if (std::string(c.name) == "UVListPastTheImage") w1 = 0x7FFFFC;
    const bool object = TGP2::TestTgp2Record(*images, sheets, images->Tgp2Data.Word32(record), w1,
                                             images->Tgp2Data.Word32(record + 2));
    EXPECT_EQ(object, std::string(c.name) == "Clean");
  }
}

}  // namespace
