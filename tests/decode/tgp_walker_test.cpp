#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "base/data_error.h"
#include "decode/tgp.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using Outcome = TGP::ObjectReport::Outcome;

struct P {
  float x, y, z;
  bool operator==(const P&) const = default;
};

// Distinct points 1, 2, 3, ...
P Point(int n) {
  return {static_cast<float>(n), static_cast<float>(10 * n), static_cast<float>(-n)};
}

struct Record {
  uint32_t header;
  P n1, n2;
};

class TgpWalkerTest : public ::testing::Test {
 protected:
  // An object at word `m`: slots A and B, the records, and an ending header when `end`.
  void Object(int32_t m, const P& a, const P& b, const std::vector<Record>& records,
              bool end = true) {
    uint32_t w = static_cast<uint32_t>(m);
    auto put = [&](uint32_t value) { images->TgpModel.SetWord32(w++, value); };
    auto point = [&](const P& p) {
      put(std::bit_cast<uint32_t>(p.x));
      put(std::bit_cast<uint32_t>(p.y));
      put(std::bit_cast<uint32_t>(p.z));
    };
    point(a);
    point(b);
    for (const Record& r : records) {
      put(r.header);
      put(0xFFFFFFFF);  // words 1-3 are never interpreted
      put(0x00000300);
      put(0x12345678);
      point(r.n1);
      point(r.n2);
    }
    if (end) put(0);
  }
  // TgpColor entry `entry` names palette entry `palette`, which holds `colour`.
  void Colour(int32_t entry, uint16_t word, uint32_t colour) {
    images->TgpColor.SetWord16(static_cast<uint64_t>(entry), word);
    images->TgpPalette.SetWord32(word & 0x3FFu, colour);
  }
  void Entry(int32_t entry, int32_t modelIndex, int32_t colorBase) {
    const uint64_t word = (0xE0000u + 16u * static_cast<uint32_t>(entry)) / 4;
    images->V60Data.SetWord32(word, static_cast<uint32_t>(modelIndex));
    images->V60Data.SetWord32(word + 1, static_cast<uint32_t>(colorBase));
  }

  int32_t Walk(int32_t modelIndex, int32_t limit = TGP::kObjectLimit, int32_t colorBase = 0x40000) {
    return TGP::WalkTgpObject(walker, colorBase, modelIndex, limit);
  }
  // Quad k as drawn: the sink stores corners 1 2 3 and 3 4 1.
  std::vector<P> Corners(size_t k) const {
    const auto& v = buckets.SlotVertices[0];
    const size_t i = 6 * k;
    return {{v.at(i).x, v.at(i).y, v.at(i).z},
            {v.at(i + 1).x, v.at(i + 1).y, v.at(i + 1).z},
            {v.at(i + 2).x, v.at(i + 2).y, v.at(i + 2).z},
            {v.at(i + 4).x, v.at(i + 4).y, v.at(i + 4).z}};
  }
  uint32_t DrawnColour(size_t k) const { return buckets.SlotVertices[0].at(6 * k).colour; }
  size_t Quads() const { return buckets.SlotVertices[0].size() / 6; }
  bool Written(int32_t modelIndex) const {
    return facetry::files::Exists(dir / modOBJ::ObjFileName("vr", modelIndex)) &&
           facetry::files::Exists(dir / modOBJ::MtlFileName("vr", modelIndex));
  }

  std::unique_ptr<TGP_ROM::Images> images = std::make_unique<TGP_ROM::Images>();
  TempDir dir;
  TextureCache::Cache cache;
  Render::Buckets buckets;
  modOBJ::Exporter exporter{dir.path(), "vr", 0, {}, false};
  Render::PolygonSink sink{buckets, cache, nullptr};
  TGP::Walker walker{*images, sink, exporter};
};

struct ReuseCase {
  uint32_t header;
  int32_t R;
};

class TgpReuseTest : public TgpWalkerTest, public ::testing::WithParamInterface<ReuseCase> {};

// The first record's header decides whether it is drawn and which slots the second one starts
// from: B, A = N2, N1 after R = 0 or 2; B = N1 after 1; A = N2 after 3.
TEST_P(TgpReuseTest, SelectorComesFromTheTruncatedQuotient) {
  const ReuseCase c = GetParam();
  for (int32_t entry = 0; entry < 4; ++entry) Colour(entry, 1, 0x00102030);
  Object(0x100, Point(1), Point(2), {{c.header, Point(3), Point(4)}, {0x201, Point(5), Point(6)}});
  const int32_t drawn = Walk(0x100);
  ASSERT_EQ(drawn, c.R == 0 ? 1 : 2);
  ASSERT_EQ(Quads(), static_cast<size_t>(drawn));
  if (c.R != 0) {
    EXPECT_EQ(Corners(0), (std::vector<P>{Point(2), Point(1), Point(3), Point(4)}));
  }
  const std::vector<P> next = Corners(static_cast<size_t>(drawn - 1));
  const std::vector<P> start = c.R == 1   ? std::vector<P>{Point(3), Point(1)}
                               : c.R == 3 ? std::vector<P>{Point(2), Point(4)}
                                          : std::vector<P>{Point(4), Point(3)};
  EXPECT_EQ(next[0], start[0]);
  EXPECT_EQ(next[1], start[1]);
  EXPECT_EQ(next[2], Point(5));
  EXPECT_EQ(next[3], Point(6));
}

INSTANTIATE_TEST_SUITE_P(Headers, TgpReuseTest,
                         ::testing::Values(ReuseCase{0x00000201, 2}, ReuseCase{0x00000101, 1},
                                           ReuseCase{0x00000302, 3}, ReuseCase{0x00000003, 0},
                                           ReuseCase{0x7FFFFD01, 1},
                                           // Negative headers: the quotient, not bits 8-9.
                                           ReuseCase{0xFFFFFFFF, 0}, ReuseCase{0xFFFFFF01, 0},
                                           ReuseCase{0xFFFFFE01, 3}, ReuseCase{0x80000201, 3}));

TEST_F(TgpWalkerTest, KindsOneToThreeAreOpaqueUntexturedQuadsWithoutUV) {
  Colour(0, 7, 0x00C08040);
  Object(0x40, Point(1), Point(2),
         {{0x201, Point(3), Point(4)}, {0x202, Point(5), Point(6)}, {0x203, Point(7), Point(8)}});
  ASSERT_EQ(Walk(0x40), 3);
  ASSERT_EQ(Quads(), 3u);
  for (const Render::Vertex& v : buckets.SlotVertices[0]) {
    EXPECT_EQ(v.colour, 0xFF4080C0u);  // alpha 255, red 0x40, green 0x80, blue 0xC0
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.v, 0.0f);
  }
  const modOBJ::Pools& pools = exporter.pools;
  ASSERT_EQ(pools.MaterialCount(), 1);
  EXPECT_EQ(pools.MaterialPool[1].ID, 0);
  EXPECT_EQ(pools.MaterialPool[1].A, 1.0f);
  ASSERT_EQ(pools.FaceCount(1), 3);
  for (const modOBJ::ObjFace& face : pools.FaceTable[1]) EXPECT_NE(face.vertex[3], 0);
  EXPECT_TRUE(Written(0x40));
}

TEST_F(TgpWalkerTest, Bit12MovesTheColourPointerBeforeTheColourIsRead) {
  const int32_t base = 0x1230;
  Colour(base, 1, 0x000000AA);
  Colour(base + 1, 2, 0x000000BB);
  Colour(base + 2, 3, 0x000000CC);
  Colour(base + 3, 4, 0x000000DD);
  // The first polygon already moves on; a hidden one (R = 0) moves the pointer too.
  Object(0x40, Point(1), Point(2),
         {{0x1201, Point(3), Point(4)},
          {0x1001, Point(5), Point(6)},
          {0x0201, Point(7), Point(8)},
          {0x1201, Point(9), Point(10)}});
  ASSERT_EQ(Walk(0x40, TGP::kObjectLimit, base + 0x40000), 3);
  EXPECT_EQ(DrawnColour(0), 0xFFBB0000u);
  EXPECT_EQ(DrawnColour(1), 0xFFCC0000u);
  EXPECT_EQ(DrawnColour(2), 0xFFDD0000u);
  // The hidden polygon still moved the slots: the third record starts from its N2, N1.
  EXPECT_EQ(Corners(1)[0], Point(6));
  EXPECT_EQ(Corners(1)[1], Point(5));
}

TEST_F(TgpWalkerTest, ColourTakesTenBitsOfTheEntryAndSplitsTheSignedPaletteWord) {
  // 0xFC05 names palette entry 5. Its colour has bit 31 set, so the divisions by 256 and 65536
  // truncate toward zero: green 0x35 and blue 0x13, where shifts would give 0x34 and 0x12.
  Colour(0, 0xFC05, 0xFF123456);
  Object(0x40, Point(1), Point(2), {{0x201, Point(3), Point(4)}});
  ASSERT_EQ(Walk(0x40), 1);
  EXPECT_EQ(DrawnColour(0), 0xFF563513u);
}

TEST_F(TgpWalkerTest, AnObjectEndedByItsFirstHeaderLeavesNoFile) {
  for (const uint32_t header : {0x00000000u, 0x00001300u, 0xFFFFFFFCu}) {
    SCOPED_TRACE(header);
    facetry::files::WriteFileAtomic(dir / "obj_vr_00000040.obj", std::string_view("old"));
    Object(0x40, Point(1), Point(2), {}, false);
    images->TgpModel.SetWord32(0x46, header);
    images->TgpModel.SetWord32(0x47, 0x201);  // a record after the end is never read
    const TGP::ObjectReport report = TGP::ShowTgpObject(walker, 0x40000, 0x40, TGP::kObjectLimit);
    EXPECT_EQ(report.outcome, Outcome::Empty);
    EXPECT_FALSE(facetry::files::Exists(dir / "obj_vr_00000040.obj"));
    EXPECT_FALSE(facetry::files::Exists(dir / "obj_vr_00000040.mtl"));
    EXPECT_EQ(Quads(), 0u);
  }
}

TEST_F(TgpWalkerTest, LimitBoundsTheRecordsRead) {
  std::vector<Record> records;
  for (int i = 0; i < 5510; ++i) records.push_back({0x201, Point(2 * i + 3), Point(2 * i + 4)});
  Object(0x40, Point(1), Point(2), records, false);
  EXPECT_EQ(Walk(0x40, 2), 3);
  EXPECT_EQ(Walk(0x40, -1), 0);
  EXPECT_EQ(Walk(0x40, TGP::kObjectLimit), 5501);
}

TEST_F(TgpWalkerTest, AListStillGoingAtItsLimitIsCutWithAWarning) {
  std::vector<Record> records;
  for (int i = 0; i < 4; ++i) records.push_back({0x201, Point(2 * i + 3), Point(2 * i + 4)});
  Object(0x40, Point(1), Point(2), records);
  EXPECT_EQ(TGP::ShowTgpObject(walker, 0x40000, 0x40, 3).warning, "") << "ends at the limit";
  const TGP::ObjectReport cut = TGP::ShowTgpObject(walker, 0x40000, 0x40, 2);
  EXPECT_EQ(cut.polygons, 3);
  EXPECT_EQ(cut.warning, "its polygon list is cut at its limit of 3 records");
}

// The buckets are for a window only, and hold at most its limit; the export is never cut.
TEST_F(TgpWalkerTest, PolygonsStayInTheBucketsOnlyToBeDrawnAndUpToTheLimit) {
  Colour(0, 1, 0x00FFFFFF);
  Object(0x40, Point(1), Point(2),
         {{0x201, Point(3), Point(4)}, {0x201, Point(5), Point(6)}, {0x201, Point(7), Point(8)}});
  buckets.keep = false;
  TGP::ObjectReport report = TGP::ShowTgpObject(walker, 0x40000, 0x40, TGP::kObjectLimit);
  EXPECT_EQ(report.outcome, Outcome::Exported);
  EXPECT_TRUE(Written(0x40));
  EXPECT_EQ(Quads(), 0u);

  buckets.keep = true;
  buckets.polygonLimit = 4;
  // An object that would pass the limit is not drawn at all: the scene holds whole objects.
  const std::vector<std::pair<size_t, bool>> steps = {{3, false}, {3, true}, {3, false}};
  for (const auto& [quads, warned] : steps) {
    report = TGP::ShowTgpObject(walker, 0x40000, 0x40, TGP::kObjectLimit);
    EXPECT_EQ(report.polygons, 3);
    EXPECT_EQ(Quads(), quads);
    EXPECT_EQ(report.warning.find("the viewer reaches its limit of 4 polygons") == 0, warned)
        << report.warning;
  }
  EXPECT_EQ(exporter.pools.FaceCount(1), 3) << "the last object was exported whole";
}

TEST_F(TgpWalkerTest, TheTableWalkReadsExactly3224Entries) {
  for (int32_t entry = 0; entry < 3224; ++entry) Entry(entry, 0x1000 + 8 * entry, 0x40000);
  // Just outside the table on both sides: entries that would be refused if they were read.
  Entry(-1, 0x7FFFFFFF, 0);
  Entry(3224, 0x7FFFFFFF, 0);
  std::vector<int32_t> seen;
  const TGP::WalkSummary summary =
      TGP::CheckModelsForQuads(walker, [&](const TGP::ObjectReport& report) {
        EXPECT_EQ(report.entry, static_cast<int32_t>(seen.size()));
        seen.push_back(report.modelIndex);
        return true;
      });
  ASSERT_EQ(seen.size(), 3224u);
  EXPECT_EQ(seen.front(), 0x1000);
  EXPECT_EQ(seen.back(), 0x1000 + 8 * 3223);
  EXPECT_EQ(summary.empty, 3224);
  EXPECT_EQ(summary.refused, 0);
  EXPECT_EQ(summary.walked, 3224);

  // A window closed during the walk ends it after the entry it was told about.
  const TGP::WalkSummary ended = TGP::CheckModelsForQuads(
      walker, [](const TGP::ObjectReport& report) { return report.entry < 9; });
  EXPECT_EQ(ended.walked, 10);
  EXPECT_EQ(ended.empty, 10);
}

TEST_F(TgpWalkerTest, AReadOutsideAnImageRefusesThatObjectAndTheWalkGoesOn) {
  Colour(0, 1, 0x00FFFFFF);
  Colour(524287, 1, 0x00FFFFFF);
  // Entry 0: the slots fit at the end of TgpModel, the first header lies past it.
  Entry(0, 0x3FFFFA, 0x40000);
  // Entry 1: a good object.
  Object(0x2000, Point(1), Point(2), {{0x201, Point(3), Point(4)}});
  Entry(1, 0x2000, 0x40000);
  // Entry 2: one polygon drawn from the last colour entry, then bit 12 runs past TgpColor.
  Object(0x3000, Point(1), Point(2), {{0x201, Point(3), Point(4)}, {0x1201, Point(5), Point(6)}});
  Entry(2, 0x3000, 0xBFFFF);
  facetry::files::WriteFileAtomic(dir / "obj_vr_00003000.obj", std::string_view("old"));
  // Entry 3: a negative model index.
  Entry(3, static_cast<int32_t>(0x80000000), 0x40000);
  // Entries 4 on: model index 0, an empty object.

  std::vector<TGP::ObjectReport> reports;
  const TGP::WalkSummary summary =
      TGP::CheckModelsForQuads(walker, [&](const TGP::ObjectReport& report) {
        reports.push_back(report);
        return true;
      });
  EXPECT_EQ(summary.refused, 3);
  EXPECT_EQ(summary.exported, 1);
  EXPECT_EQ(summary.empty, 3224 - 4);
  EXPECT_EQ(summary.polygons, 1);
  ASSERT_EQ(reports.size(), 3224u);
  EXPECT_EQ(reports[0].outcome, Outcome::Refused);
  EXPECT_NE(reports[0].message.find("table entry 0"), std::string::npos) << reports[0].message;
  EXPECT_NE(reports[0].message.find("0x003FFFFA"), std::string::npos) << reports[0].message;
  EXPECT_NE(reports[0].message.find("TgpModel"), std::string::npos) << reports[0].message;
  EXPECT_EQ(reports[1].outcome, Outcome::Exported);
  EXPECT_EQ(reports[2].outcome, Outcome::Refused);
  EXPECT_NE(reports[2].message.find("TgpColor"), std::string::npos) << reports[2].message;
  EXPECT_EQ(reports[3].outcome, Outcome::Refused);
  EXPECT_TRUE(Written(0x2000));
  EXPECT_FALSE(facetry::files::Exists(dir / "obj_vr_00003000.obj"));
  EXPECT_FALSE(facetry::files::Exists(dir / "obj_vr_00003000.mtl"));
  // Only the good object's quad stays drawn; the removal went through a commit that is done.
  EXPECT_EQ(Quads(), 1u);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("facetry"), std::string::npos) << entry.path();
  EXPECT_FALSE(exporter.open);
  EXPECT_EQ(sink.pools, nullptr);
}

}  // namespace
