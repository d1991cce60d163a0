/*
 * Checks pools that store each distinct vertex, UV and material once and hand back its index,
 * counted from 1 in order of first appearance. Adding an equal entry returns the earlier index,
 * and faces refer to their corners by these numbers and are grouped by material index. Each test
 * starts with its own Pools, so the expected numbers depend on the order of the calls within that
 * test.
 */
#include "export/pools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace modOBJ;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Adds a unit square in the plane z = 0 with its left edge at x0. Squares one apart in x therefore
// share two corners, while the UVs are the same for every x0.
void Quad(Pools& pools, float x0, int32_t ID = 0, float A = 1) {
  AddQuadFace(pools, {x0, 0, 0}, {x0 + 1, 0, 0}, {x0 + 1, 1, 0}, {x0, 1, 0}, {0, 0}, {1, 0}, {1, 1},
              {0, 1}, ID, 1, 1, 1, A);
}

TEST(PoolsTest, QuadsSharingAnEdgeShareItsVertices) {
  Pools pools;
  Quad(pools, 0);
  Quad(pools, 1);
  EXPECT_EQ(pools.VertexCount(), 6);
  EXPECT_EQ(pools.UVCount(), 4);
  // ASSERT rather than EXPECT, because the next line indexes the second face and must not run
  // without it.
  ASSERT_EQ(pools.FaceCount(1), 2);
  const ObjFace& second = pools.FaceTable[1][1];
  // Its corners 1 and 4 are the first quad's corners 2 and 3.
  EXPECT_EQ(second.vertex[0], 2);
  EXPECT_EQ(second.vertex[1], 5);
  EXPECT_EQ(second.vertex[2], 6);
  EXPECT_EQ(second.vertex[3], 3);
  EXPECT_EQ(second.uv[0], 1);
  EXPECT_EQ(second.material, 1);
  EXPECT_EQ(pools.FaceCount(0), 0);
}

TEST(PoolsTest, EqualityIsFloatingPointEquality) {
  Pools pools;
  EXPECT_EQ(AddVertex(pools, {0, 1, 2}), 1);
  EXPECT_EQ(AddVertex(pools, {-0.0f, 1, 2}), 1);
  // NaN compares unequal even to itself, so each such vertex is new: 2, then 3.
  EXPECT_EQ(AddVertex(pools, {kNaN, 1, 2}), 2);
  EXPECT_EQ(AddVertex(pools, {kNaN, 1, 2}), 3);
  // The nearest float above 2, so matching allows no tolerance.
  EXPECT_EQ(AddVertex(pools, {0, 1, 2.0000002f}), 4);
  EXPECT_EQ(AddUV(pools, {-0.0f, 0}), 1);
  EXPECT_EQ(AddUV(pools, {0, -0.0f}), 1);
  EXPECT_EQ(AddUV(pools, {0, kNaN}), 2);
  EXPECT_EQ(AddUV(pools, {0, kNaN}), 3);
}

TEST(PoolsTest, MaterialsDifferByTextureIdOrAnyChannel) {
  Pools pools;
  EXPECT_EQ(AddMaterial(pools, 0, 0.5f, 0.5f, 0.5f, 1), 1);
  EXPECT_EQ(AddMaterial(pools, 7, 0.5f, 0.5f, 0.5f, 1), 2);
  EXPECT_EQ(AddMaterial(pools, 0, 0.5f, 0.5f, 0.5f, 0.5f), 3);
  EXPECT_EQ(AddMaterial(pools, 0, 0.5f, 0.5f, 0.25f, 1), 4);
  EXPECT_EQ(AddMaterial(pools, 0, 0.5f, 0.5f, 0.5f, 1), 1);
  EXPECT_EQ(AddMaterial(pools, 7, 0.5f, 0.5f, 0.5f, 1), 2);
  EXPECT_EQ(AddMaterial(pools, 0, kNaN, 0, 0, 1), 5);
  EXPECT_EQ(AddMaterial(pools, 0, kNaN, 0, 0, 1), 6);
  EXPECT_EQ(pools.MaterialCount(), 6);
}

TEST(PoolsTest, TriangleFaceHoldsZeroAsFourthCorner) {
  Pools pools;
  AddTriFace(pools, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0}, {1, 0}, {1, 1}, 3, 0, 0, 0, 1);
  ASSERT_EQ(pools.FaceCount(1), 1);
  const ObjFace& face = pools.FaceTable[1][0];
  EXPECT_EQ(face.vertex[2], 3);
  // Indices start at 1, so 0 cannot be mistaken for a real corner.
  EXPECT_EQ(face.vertex[3], 0);
  EXPECT_EQ(face.uv[3], 0);
  EXPECT_EQ(face.material, 1);
}

TEST(PoolsTest, NoCapOnMaterialsOrFaces) {
  Pools pools;
  for (int32_t id = 1; id <= 300; ++id) Quad(pools, 0, id);
  // Id 150 came 150th, so it is material 150; its one face grows to 1 + 100000.
  for (int i = 0; i < 100000; ++i) Quad(pools, 0, 150);
  EXPECT_EQ(pools.MaterialCount(), 300);
  EXPECT_EQ(pools.FaceCount(300), 1);
  EXPECT_EQ(pools.FaceCount(150), 100001);
  EXPECT_EQ(pools.FaceTable[150].back().material, 150);
}

TEST(PoolsTest, ResetEmptiesEverything) {
  Pools pools;
  Quad(pools, 0);
  ResetPools(pools);
  EXPECT_EQ(pools.VertexCount(), 0);
  EXPECT_EQ(pools.UVCount(), 0);
  EXPECT_EQ(pools.MaterialCount(), 0);
  EXPECT_EQ(pools.FaceCount(1), 0);
  // The quad had stored this point as vertex 4; getting 1 shows that lookups forget it too.
  EXPECT_EQ(AddVertex(pools, {0, 1, 0}), 1);
}

// The hash index must give exactly the first-match indices of a linear search, across table
// growth, with values drawn from a small set full of signed zeros and NaNs.
TEST(PoolsTest, MatchesALinearSearchOverManyEntries) {
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, kNaN, 1e-45f, 3.0e38f};
  std::mt19937 random(42);
  auto pick = [&] {
    return random() % 4 == 0 ? values[random() % 8] : static_cast<float>(random() % 40);
  };
  Pools pools;
  std::vector<ObjVertex> naive;
  for (int i = 0; i < 20000; ++i) {
    // Braces evaluate the three picks left to right, so the fixed seed gives the same points on
    // every run.
    const ObjVertex p{pick(), pick(), pick()};
    int32_t expected = 0;
    // Stops at the first match; a point with a NaN matches nothing and is appended each time.
    for (size_t k = 0; k < naive.size() && expected == 0; ++k)
      if (naive[k].x == p.x && naive[k].y == p.y && naive[k].z == p.z)
        expected = static_cast<int32_t>(k + 1);
    if (expected == 0) {
      naive.push_back(p);
      expected = static_cast<int32_t>(naive.size());
    }
    ASSERT_EQ(AddVertex(pools, p), expected) << i;
  }
  EXPECT_GT(pools.VertexCount(), 2048);
  // Probing stays short only while the index is at most half full; its size is a power of two.
  const size_t cells = pools.vertexIndex.cells.size();
  // For example 4096 & 4095 is 0, while 4095 & 4094 is not.
  EXPECT_EQ(cells & (cells - 1), 0u) << cells;
  EXPECT_LE(pools.vertexIndex.used * 2, cells);
}

TEST(PoolsTest, DistinctVerticesGetConsecutiveIndices) {
  Pools pools;
  for (int i = 1; i <= 2049; ++i) ASSERT_EQ(AddVertex(pools, {static_cast<float>(i), 0, 0}), i);
  // An early vertex must keep its index after a thousand later additions.
  EXPECT_EQ(AddVertex(pools, {1025, 0, 0}), 1025);
}

}  // namespace
