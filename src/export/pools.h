#pragma once
// The export pools of the open object: distinct vertices, texture coordinates and materials with
// 1-based indices in first-occurrence order, and the faces filed by material.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace modOBJ {

struct ObjVertex {
  float x, y, z;
};
struct ObjUV {
  float u, v;
};
struct ObjMaterial {
  int32_t ID;        // texture ID, 0 = untextured
  float R, G, B, A;  // 0..1, each colour byte / 255
};
struct ObjFace {
  int32_t vertex[4];  // pool indices; vertex[3] == 0 for a triangle
  int32_t uv[4];      // uv[3] == 0 for a triangle
  int32_t material;
};

// Open-addressing hash set of 1-based pool indices (0 marks a free cell); the keys are the pool
// entries themselves, so the table costs four bytes a cell.
struct IndexTable {
  std::vector<int32_t> cells;  // size a power of two, at most half full
  size_t used = 0;
};

struct Pools {
  std::vector<ObjVertex> VertexPool{ObjVertex{}};  // entry 0 unused
  std::vector<ObjUV> UVPool{ObjUV{}};
  std::vector<ObjMaterial> MaterialPool{ObjMaterial{}};
  // FaceTable[m] holds the faces of material m in arrival order (FaceTable[0] stays empty).
  std::vector<std::vector<ObjFace>> FaceTable{std::vector<ObjFace>{}};

  int32_t VertexCount() const { return static_cast<int32_t>(VertexPool.size()) - 1; }
  int32_t UVCount() const { return static_cast<int32_t>(UVPool.size()) - 1; }
  int32_t MaterialCount() const { return static_cast<int32_t>(MaterialPool.size()) - 1; }
  int32_t FaceCount(int32_t material) const;

  // Hash indexes over the pools, so that an Add finds the first equal entry without a scan.
  IndexTable vertexIndex, uvIndex, materialIndex;
};

// Empties all pools (BeginObject).
void ResetPools(Pools& pools);
int32_t AddVertex(Pools& pools, const ObjVertex& p);
int32_t AddUV(Pools& pools, const ObjUV& t);
int32_t AddMaterial(Pools& pools, int32_t ID, float R, float G, float B, float A);
void AddQuadFace(Pools& pools, const ObjVertex& p1, const ObjVertex& p2, const ObjVertex& p3,
                 const ObjVertex& p4, const ObjUV& t1, const ObjUV& t2, const ObjUV& t3,
                 const ObjUV& t4, int32_t ID, float R, float G, float B, float A);
void AddTriFace(Pools& pools, const ObjVertex& p1, const ObjVertex& p2, const ObjVertex& p3,
                const ObjUV& t1, const ObjUV& t2, const ObjUV& t3, int32_t ID, float R, float G,
                float B, float A);

}  // namespace modOBJ
