#include "scene/sink.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/data_error.h"
#include "export/pools.h"

namespace {

using Render::Buckets;
using Render::PolygonSink;
using Render::Vertex;

constexpr int32_t kTexture = 0x4000;  // registered at cache slot 1

class SinkTest : public ::testing::Test {
 protected:
  SinkTest() {
    TextureCache::AddTexture(
        cache, {kTexture, 1, 1, 0, 0, 0, 0},
        [](const TextureCache::TextureRequest&) { return TextureCache::TextureImage{}; });
  }

  // Unit square in z = 0, corners (0,0) (1,0) (1,1) (0,1); `lastZ` lifts corner 4.
  void Quad(uint8_t A, int32_t tx, float lastZ = 0) {
    sink.cQuad(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, lastZ, 10, 20, 30, A, 0, 0, 1, 0, 1, 1, 0, 1, tx);
  }

  Buckets buckets;
  TextureCache::Cache cache;
  modOBJ::Pools pools;
  PolygonSink sink{buckets, cache, &pools};
};

TEST_F(SinkTest, SplitsAQuadIntoTwoTrianglesWithItsWindingAndExportsOneQuadFace) {
  Quad(255, kTexture);
  const std::vector<Vertex>& bucket = buckets.SlotVertices[1];
  ASSERT_EQ(buckets.SlotVertexCount(1), 6);
  const float xs[] = {0, 1, 1, 1, 0, 0}, ys[] = {0, 0, 1, 1, 1, 0};  // 1 2 3, 3 4 1
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(bucket[i].x, xs[i]) << i;
    EXPECT_EQ(bucket[i].y, ys[i]) << i;
    EXPECT_EQ(bucket[i].u, xs[i]) << i;
    EXPECT_EQ(bucket[i].v, ys[i]) << i;
    EXPECT_EQ(bucket[i].colour, 0xFF0A141Eu) << i;
  }
  EXPECT_EQ(buckets.SlotVertexCount(0), 0);
  ASSERT_EQ(pools.FaceCount(1), 1);
  const modOBJ::ObjFace& face = pools.FaceTable[1][0];
  EXPECT_EQ(face.vertex[3], 4);
  EXPECT_EQ(face.uv[3], 4);
  const modOBJ::ObjMaterial& material = pools.MaterialPool[1];
  EXPECT_EQ(material.ID, kTexture);
  EXPECT_EQ(material.R, static_cast<float>(10 / 255.0));
  EXPECT_EQ(material.A, 1.0f);
}

TEST_F(SinkTest, QuadWithCorners3And4EqualIsATriangle) {
  sink.cQuad(0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 7, 7, kTexture);
  EXPECT_EQ(buckets.SlotVertexCount(1), 3);
  EXPECT_EQ(pools.VertexCount(), 3);
  EXPECT_EQ(pools.UVCount(), 3);  // u4/V4 are not used
  ASSERT_EQ(pools.FaceCount(1), 1);
  EXPECT_EQ(pools.FaceTable[1][0].vertex[3], 0);
  EXPECT_EQ(pools.MaterialPool[1].A, 0.0f);
}

TEST_F(SinkTest, QuadWithOtherCornersEqualStaysAQuad) {
  sink.cQuad(0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 255, 255, 255, 255, 0, 0, 1, 0, 1, 1, 0, 1, 0);
  EXPECT_EQ(buckets.SlotVertexCount(0), 6);
  ASSERT_EQ(pools.FaceCount(1), 1);
  EXPECT_NE(pools.FaceTable[1][0].vertex[3], 0);
  EXPECT_EQ(pools.MaterialPool[1].R, 1.0f);
}

TEST_F(SinkTest, TheLastTriangleDecidesTheSlotsPass) {
  Quad(255, kTexture);
  EXPECT_TRUE(buckets.SlotOpaque[1]);
  Quad(254, kTexture);
  EXPECT_FALSE(buckets.SlotOpaque[1]);
  sink.cTri(0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 2, 3, 255, 0, 0, 1, 0, 1, 1, kTexture);
  EXPECT_TRUE(buckets.SlotOpaque[1]);
  EXPECT_EQ(buckets.SlotVertexCount(1), 15);
}

TEST_F(SinkTest, UnregisteredTextureIsExportedButNotStored) {
  Quad(255, 0x4001);
  for (int slot = 0; slot < TextureCache::kSlots; ++slot)
    EXPECT_EQ(buckets.SlotVertexCount(slot), 0) << slot;
  ASSERT_EQ(pools.MaterialCount(), 1);
  EXPECT_EQ(pools.MaterialPool[1].ID, 0x4001);
  EXPECT_EQ(pools.FaceCount(1), 1);
}

TEST_F(SinkTest, TexturesBeyondTheFirst118SlotsHaveBuckets) {
  for (int32_t id = 2; id <= 300; ++id)
    TextureCache::AddTexture(cache, {id, 1, 1, 0, 0, 0, 0},
                             [](const auto&) { return TextureCache::TextureImage{}; });
  Quad(255, 300);
  EXPECT_EQ(buckets.SlotVertexCount(300), 6);
}

TEST_F(SinkTest, WithoutAnOpenObjectPolygonsAreOnlyDrawn) {
  sink.pools = nullptr;
  Quad(255, 0);
  EXPECT_EQ(buckets.SlotVertexCount(0), 6);
  EXPECT_EQ(pools.MaterialCount(), 0);
}

// A position or texture coordinate that is not a finite number stops the polygon as bad data,
// naming the corner and the value, before anything of it is drawn or exported.
TEST_F(SinkTest, NonFiniteCoordinatesAreBadDataAndStoreNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    int corner, field;  // field 0..4: x y z u v
    float value;
    bool quad;
    const char* words;
  };
  const Case cases[] = {
      {1, 0, nan, true, "corner 1 x is nan (0x7FC00000)"},
      {4, 2, inf, true, "corner 4 z is inf (0x7F800000)"},
      {3, 4, -inf, true, "corner 3 v is -inf (0xFF800000)"},
      {2, 1, -nan, false, "corner 2 y is nan (0xFFC00000)"},
      {3, 3, inf, false, "corner 3 u is inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    float v[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 2, 0, 1}};
    v[c.corner - 1][c.field] = c.value;
    try {
      if (c.quad)
        sink.cQuad(v[0][0], v[0][1], v[0][2], v[1][0], v[1][1], v[1][2], v[2][0], v[2][1], v[2][2],
                   v[3][0], v[3][1], v[3][2], 1, 2, 3, 255, v[0][3], v[0][4], v[1][3], v[1][4],
                   v[2][3], v[2][4], v[3][3], v[3][4], 0);
      else
        sink.cTri(v[0][0], v[0][1], v[0][2], v[1][0], v[1][1], v[1][2], v[2][0], v[2][1], v[2][2],
                  1, 2, 3, 255, v[0][3], v[0][4], v[1][3], v[1][4], v[2][3], v[2][4], 0);
      ADD_FAILURE() << "accepted";
    } catch (const facetry::DataError& e) {
      EXPECT_EQ(e.fault(), facetry::Fault::BadData);
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(buckets.SlotVertexCount(0), 0);
  EXPECT_EQ(pools.VertexCount(), 0);
}

// Without a screen the buckets keep nothing; with one, whole objects up to a limit counted over
// the run, or over each object when each is dropped once drawn. The export is never cut.
TEST_F(SinkTest, TheSceneKeepsWholeObjectsUpToItsLimitOverTheRunAndNothingWithoutAScreen) {
  const auto object = [&](int32_t address, int polygons) {
    Render::BeginSceneObject(buckets, address);
    for (int k = 0; k < polygons; ++k)
      k % 2 ? Quad(255, kTexture)
            : sink.cTri(0, 0, 0, 1, 0, 0, 1, 1, 0, 9, 9, 9, 255, 0, 0, 1, 0, 1, 1, 0);
    Render::EndSceneObject(buckets);
  };
  buckets.keep = false;
  object(1, 3);
  EXPECT_TRUE(buckets.objects.empty());
  EXPECT_EQ(buckets.SlotVertexCount(0) + buckets.SlotVertexCount(1), 0);
  EXPECT_EQ(pools.FaceCount(1) + pools.FaceCount(2), 3) << "exported all the same";

  buckets.keep = true;
  buckets.polygonLimit = 5;
  // Objects of 3, 2, 1, 1 polygons: the third would make 6, and from it on nothing is kept.
  const std::vector<std::pair<int, bool>> steps = {{3, false}, {2, false}, {1, true}, {1, true}};
  for (size_t k = 0; k < steps.size(); ++k) {
    object(int32_t(k + 2), steps[k].first);
    EXPECT_EQ(buckets.limitReached, steps[k].second) << k;
  }
  ASSERT_EQ(buckets.objects.size(), 2u);
  EXPECT_EQ(buckets.objects[1].address, 3);
  EXPECT_EQ(buckets.polygons, 5);
  // 3 triangles and 2 quads (4 triangles) stand: 2 + 1 + 1 triangles in slot 0, 1 + 1 quads in 1.
  EXPECT_EQ(buckets.SlotVertexCount(0), 9);
  EXPECT_EQ(buckets.SlotVertexCount(1), 12);

  // A scene drawn one object at a time (the catalogue's thumbnails) drops each after drawing it:
  // every object that fits the limit alone is kept then, however many came before.
  for (int32_t address = 10; address < 14; ++address) {
    Render::DropSceneObjects(buckets);
    EXPECT_EQ(buckets.SlotVertexCount(0) + buckets.SlotVertexCount(1), 0);
    object(address, 4);
    ASSERT_EQ(buckets.objects.size(), 1u) << address;
    EXPECT_EQ(buckets.objects[0].address, address);
    EXPECT_EQ(buckets.objects[0].spans.size(), 2u);
  }
  EXPECT_FALSE(buckets.limitReached);
}

}  // namespace
