// The object scan on a set with objects planted at records of their own among random bytes, on
// images of random bytes, and against each condition that makes the decoder refuse an object.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "decode/tgp2.h"
#include "decode/tgp2_list_walk.h"
#include "demo/demo_model.h"
#include "demo/planted_set.h"
#include "demo/scan_sets.h"
#include "export/object_files.h"
#include "rom/images.h"
#include "test_support.h"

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

// --- The scan against the decoder on the same records ---

// What the decoder handed to the export for one object: the faces, their distinct textures and
// the box of their corners, counted as the scan counts them.
TGP2::ScanFind Decoded(const TGP2_ROM::Images& images, int32_t address) {
  testing_support::TempDir dir;
  auto run = std::make_unique<facetry::DecodingRun>(
      images, dir.path(), [](const TextureCache::TextureRequest& r) {
        return TextureCache::TextureImage{r.Width, r.Height, {}};
      });
  run->exporter.GameName = "daytona";
  TGP2::DecodeTgp2Object(run->decoder, run->exporter, address);  // a refusal fails the test
  const modOBJ::Pools& pools = run->exporter.pools;
  TGP2::ScanFind decoded;
  decoded.address = address;
  std::set<int32_t> textures;
  bool any = false;
  for (size_t m = 1; m < pools.FaceTable.size(); ++m)
    for (const modOBJ::ObjFace& face : pools.FaceTable[m]) {
      ++(face.vertex[3] == 0 ? decoded.triangles : decoded.quads);
      if (pools.MaterialPool[m].ID != 0) textures.insert(pools.MaterialPool[m].ID);
      for (const int32_t v : face.vertex) {
        if (v == 0) continue;
        const modOBJ::ObjVertex& p = pools.VertexPool[size_t(v)];
        const float c[3] = {p.x, p.y, p.z};
        for (size_t k = 0; k < 3; ++k) {
          decoded.min[k] = any ? std::min(decoded.min[k], c[k]) : c[k];
          decoded.max[k] = any ? std::max(decoded.max[k], c[k]) : c[k];
        }
        any = true;
      }
    }
  decoded.textures = static_cast<int32_t>(textures.size());
  return decoded;
}

demo::Corner Point(int32_t n) {
  return demo::Corner{static_cast<float>(n) * 0.5f,
                      static_cast<float>(n % 3),
                      static_cast<float>(n % 5) * 0.25f,
                      (n * 8) % 64,
                      (n * 24) % 64,
                      n % 8};
}

// `count` polygons, each sharing two corners with the one before through reuse selector R (every
// fourth a triangle), the material changing between textured and untextured ones.
demo::Model2Object Strip(int32_t R, int32_t count) {
  const demo::DemoMaterials& m = demo::Materials();
  demo::Model2Object o;
  int32_t next = 0;
  std::vector<demo::Corner> c = {Point(next), Point(next + 1), Point(next + 2), Point(next + 3)};
  next += 4;
  for (int32_t k = 0; k < count; ++k) {
    if (k % 4 == 3) c.pop_back();
    const demo::Material& material = k % 5 < 2 ? m.ground : k % 5 < 4 ? m.top : m.tyre;
    o.polygons.push_back({c, material});
    const demo::Corner last = c.back();
    const demo::Corner first = R == 1 ? c[2] : R == 3 ? c[0] : last;
    const demo::Corner second = R == 1 ? c[1] : R == 3 ? last : c[2];
    c = {first, second, Point(next), Point(next + 1)};
    next += 2;
  }
  return o;
}

struct ScanCase {
  const char* name;
  std::function<std::vector<int32_t>(TGP2_ROM::Images&)> build;  // the objects the scan finds
};

// One object at 0x02000000: its list at Tgp2Model word 0x1000, its texture indexes beyond it.
std::vector<int32_t> PlaceOne(TGP2_ROM::Images& images, const demo::Model2Object& object,
                              bool endList = true, int32_t reuse = 0) {
  demo::Placement placement;
  placement.address = 0x02000000;
  placement.listWord = 0x1000;
  placement.uvIndex = 0x20000;
  placement.headerIndex = 0x10000;
  placement.endList = endList;
  const demo::EncodedModel model = demo::EncodeModel2Object(images, object, placement);
  // The strips are what they say: every record but the last shares through R, none is hidden.
  for (size_t k = 0; reuse != 0 && k + 1 < model.records.size(); ++k)
    EXPECT_EQ(model.records[k].reuse, reuse);
  if (!endList) return {};
  return {placement.address};
}

TEST(Tgp2ScanTest, EveryFindDecodesWithTheCountsAndBoxTheScanGives) {
  const ScanCase cases[] = {
      {"PlantedSet",
       [](TGP2_ROM::Images& images) {
         demo::PlantedSet set = demo::BuildPlantedSet();
         std::swap(images, *set.demo.images);
         return set.good;
       }},
      {"StripR1", [](TGP2_ROM::Images& i) { return PlaceOne(i, Strip(1, 40), true, 1); }},
      {"StripR2", [](TGP2_ROM::Images& i) { return PlaceOne(i, Strip(2, 40), true, 2); }},
      {"StripR3", [](TGP2_ROM::Images& i) { return PlaceOne(i, Strip(3, 40), true, 3); }},
      // 5000 polygon records and the ending header as the walker's last record.
      {"ListOf5000EndingAtTheLimit",
       [](TGP2_ROM::Images& i) { return PlaceOne(i, demo::SyntheticModel(5000)); }},
      // The walker cuts it with a warning: the scan leaves it out.
      {"ListOf5001WithoutAnEnd",
       [](TGP2_ROM::Images& i) { return PlaceOne(i, demo::SyntheticModel(5001), false); }},
      // The last two corners of the quad are 0 and -0: equal numbers, other bits. The export
      // writes a triangle.
      {"QuadWithNegativeZeroCorner",
       [](TGP2_ROM::Images& i) {
         demo::Model2Object o;
         o.polygons.push_back({{Point(1), Point(2), Point(0), Point(0)}, demo::Materials().tyre});
         o.polygons.back().corners[3].x = -0.0f;
         return PlaceOne(i, o);
       }},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto images = std::make_unique<TGP2_ROM::Images>();
    demo::FillRgb555Table(images->Rgb555To888);
    const std::vector<int32_t> expected = c.build(*images);
    const std::vector<TGP2::ScanFind> finds =
        TGP2::ScanTgp2Objects(*images, demo::DemoSheetSizes());
    ASSERT_EQ(Addresses(finds), expected);
    for (const TGP2::ScanFind& find : finds) {
      SCOPED_TRACE(modOBJ::AddressText(find.address));
      const TGP2::ScanFind decoded = Decoded(*images, find.address);
      EXPECT_EQ(find.quads, decoded.quads);
      EXPECT_EQ(find.triangles, decoded.triangles);
      EXPECT_EQ(find.textures, decoded.textures);
      EXPECT_EQ(find.min, decoded.min);
      EXPECT_EQ(find.max, decoded.max);
    }
  }
}

// --- Sets as tables hold them, and crafted images ---

// Records adjacent, lists back to back, texture indexes all over Tgp2Textures: a record's
// indexes read as a list address often land inside another object's list.
TEST(Tgp2ScanTest, FindsEachOfAThousandPackedObjectsOnceAndNothingElse) {
  const demo::PackedSet set = demo::BuildPackedSet(1000);
  std::ostringstream warnings;
  const std::vector<TGP2::ScanFind> finds =
      TGP2::ScanTgp2Objects(*set.demo.images, demo::DemoSheetSizes(), &warnings);
  EXPECT_EQ(Addresses(finds), set.objects);
  EXPECT_EQ(warnings.str(), "");
}

// One run of quads that ends at record 100000, and four records of lists in it: at 0x02000000
// one from its start, walked and refused (no end within the walker's limit); then lists from
// 5001, 5000 and 4999 records before its end: the first no object, the others objects, the
// last inside the one before.
std::unique_ptr<TGP2_ROM::Images> ListsAtTheLimitOfOneRun() {
  constexpr uint32_t kEnd = 100000;
  auto images = demo::EndlessSuffixImages(kEnd);
  std::fill(images->Tgp2Data.bytes.begin(), images->Tgp2Data.bytes.end(), uint8_t{0});
  const std::pair<uint64_t, uint32_t> records[] = {
      {0, 1}, {100, kEnd - 5001}, {200, kEnd - 5000}, {300, kEnd - 4999}};
  for (const auto& [word, first] : records) {
    images->Tgp2Data.SetWord32(word, 10 * first - 6);  // the start vertices before it
    images->Tgp2Data.SetWord32(word + 1, 4);
    images->Tgp2Data.SetWord32(word + 2, 4);
  }
  return images;
}

struct CraftedCase {
  const char* name;
  std::function<std::unique_ptr<TGP2_ROM::Images>()> build;
  TGP2::ScanLimits limits;
  std::vector<int32_t> finds;
  std::string warning;  // "" for none
};

TEST(Tgp2ScanTest, CraftedImagesTakeBoundedWork) {
  const CraftedCase cases[] = {
      {"EveryPositionOneEndlessList", [] { return demo::EndlessListImages(); }, {}, {}, ""},
      {"EveryPositionOneObject", [] { return demo::EndlessListImages(100); }, {}, {0x02000000}, ""},
      {"ThousandRecordsOfOneList",
       [] { return demo::RepeatedRecordImages(1000); },
       {},
       {0x02100000},
       ""},
      // Judged by the run the lists share, each record's shape read once.
      {"EveryPositionItsOwnEndlessList", [] { return demo::EndlessSuffixImages(); }, {}, {}, ""},
      {"ListsAtTheEdgeOfTheWalkersLimitInARunJudgedBefore",
       ListsAtTheLimitOfOneRun,
       {},
       {0x02000000 + 4 * 200},
       ""},
      {"ALongerWalkThanTheLimit",
       [] { return demo::RepeatedRecordImages(1000); },
       {.records = 1000},
       {},
       "warning: the object scan stops at 0x02100000: it has walked its limit of 1000 polygon "
       "records; the records from there on are not tested\n"},
      {"MoreObjectsThanTheLimit",
       [] {
         demo::PlantedSet set = demo::BuildPlantedSet();
         return std::move(set.demo.images);
       },
       {.objects = 2},
       {0x02000100, 0x02400000},
       "warning: the object scan stops at 0x02400400: it has found its limit of 2 objects; the "
       "records from there on are not tested\n"},
  };
  for (const CraftedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto images = c.build();
    std::ostringstream warnings;
    const std::vector<TGP2::ScanFind> finds =
        TGP2::ScanTgp2Objects(*images, demo::DemoSheetSizes(), &warnings, c.limits);
    EXPECT_EQ(Addresses(finds), c.finds);
    if (c.warning.empty())
      EXPECT_EQ(warnings.str(), "");
    else
      EXPECT_TRUE(warnings.str().starts_with(c.warning)) << warnings.str();
  }
}

// --- The known run against the plain walk ---

namespace {

// A run of `count` polygon records of random kinds over zero vertices, ended by a kind-0 header,
// its first record at Tgp2Model word 6: quads and triangles, a tenth of them hidden and all
// from record `hiddenFrom` on, each stepping on to the next texture header with odds
// `stepping`. The last `headers` texture
// headers of Tgp2Textures are untextured, textured inside the demo sheets, or textured and too
// big for them, `textured` of them textured; below them Tgp2Textures is zero (untextured).
struct KnownRunCase {
  const char* name;
  int32_t count;
  double stepping;
  uint32_t headers;
  double textured;
  int32_t hiddenFrom = INT32_MAX;
};

std::unique_ptr<TGP2_ROM::Images> RunImages(const KnownRunCase& c, std::mt19937& random) {
  auto images = std::make_unique<TGP2_ROM::Images>();
  std::uniform_real_distribution<double> odds(0, 1);
  for (int32_t k = 0; k < c.count; ++k) {
    const uint32_t kind = odds(random) < 0.7 ? 1 : 2;  // bit 0: a quad; bit 1: a triangle
    const uint32_t R = odds(random) < 0.1 || k >= c.hiddenFrom ? 0 : 1 + random() % 3;
    const uint32_t L = odds(random) < c.stepping ? 1 : 0;
    images->Tgp2Model.SetWord32(6 + 10 * uint64_t(k), kind | R << 8 | L << 12);
  }
  const uint64_t words = images->Tgp2Textures.size() / 2;
  for (uint64_t h = words - 4 * uint64_t{c.headers}; h + 4 <= words; h += 4) {
    if (odds(random) >= c.textured) continue;
    const bool big = random() % 2 == 0;
    // Mode 2 (textured), 32 x 32 at the sheet's corner, or 4096 x 4096: outside any sheet.
    images->Tgp2Textures.SetWord16(h, static_cast<uint16_t>(2 << 13 | (big ? 0x3F : 0)));
    images->Tgp2Textures.SetWord16(h + 2, static_cast<uint16_t>(random() % 4 == 0 ? 0x1000 : 0));
  }
  return images;
}

void ExpectSameWalk(const TGP2::scan::Walk& known, const TGP2::scan::Walk& plain) {
  EXPECT_EQ(known.object, plain.object);
  EXPECT_EQ(known.outOfRecords, plain.outOfRecords);
  EXPECT_EQ(known.records, plain.records);
  EXPECT_EQ(known.listEnd, plain.listEnd);
}

}  // namespace

// Lists that begin at every record of a run (and a few between records), judged in rising,
// falling and random order through the run known from the walks before, with texture indexes
// that cross each bound somewhere in the list (the header past Tgp2Textures, a UV index with
// bit 23, a textured polygon's UV reads past the image, a textured quad outside its sheet) and
// budgets that run out on the way: each gives the plain walk's verdict and count of records.
TEST(Tgp2ScanTest, ListsJudgedThroughAKnownRunGiveThePlainWalksVerdicts) {
  const KnownRunCase cases[] = {
      {"NoStepsUntextured", 300, 0.0, 64, 0.0},
      {"NoStepsTextured", 300, 0.0, 64, 0.5},
      {"SomeSteps", 300, 0.3, 400, 0.3},
      {"EveryPolygonSteps", 300, 1.0, 400, 0.1},
      // Lists whose polygons that reach the sink are all before the run known.
      {"HiddenFromRecord5", 300, 0.3, 400, 0.3, 5},
      {"LongerThanTheLimit", 5003, 0.5, 3000, 0.02},
  };
  const TGP2::SheetSizes sheets = demo::DemoSheetSizes();
  for (const KnownRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(29);
    const auto images = RunImages(c, random);
    const TGP2::scan::Words w(*images);
    const uint32_t top = static_cast<uint32_t>(std::min<uint64_t>(w.textureWords, 0x800000));
    // List addresses: each record's (the start vertices six words before it), a few between.
    std::vector<uint32_t> lists;
    for (int32_t k = 0; k < c.count; ++k)
      if (c.count < 1000 || k < 40 || k > c.count - 40 || random() % 50 == 0)
        lists.push_back(10 * static_cast<uint32_t>(k) + (random() % 30 == 0 ? 3 : 0));
    for (const char* order : {"rising", "falling", "random"}) {
      SCOPED_TRACE(order);
      if (order[0] == 'f') std::reverse(lists.begin(), lists.end());
      if (order[0] == 'r') std::shuffle(lists.begin(), lists.end(), random);
      TGP2::scan::KnownRun run(w, sheets);
      // A clean walk from the middle of the run makes it known: untextured headers all through.
      run.Judge(10 * static_cast<uint32_t>(std::max(c.count / 2, c.count - 4990)), 0x1000, 0,
                INT64_MAX);
      for (const uint32_t list : lists) {
        for (int trial = 0; trial < 3; ++trial) {
          const uint32_t uv = trial == 0 ? 0x1000 : top - 2 * (random() % (8 * c.count));
          const uint32_t header = trial == 1 ? 0 : top - 4 * (random() % (c.headers + 50));
          const int64_t budget = random() % 4 == 0 ? random() % 400 : INT64_MAX;
          SCOPED_TRACE(testing::Message() << "list " << list << ", UV " << uv << ", header "
                                          << header << ", budget " << budget);
          const TGP2::scan::Walk known = run.Judge(list, uv, header, budget);
          ExpectSameWalk(known,
                         TGP2::scan::WalkRecord(w, sheets, list, uv, header, nullptr, budget));
          if (testing::Test::HasFailure()) return;
        }
      }
    }
  }
}
