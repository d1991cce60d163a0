/*
 * Turns each added polygon into a face of pool indices, storing equal vertices, texture
 * coordinates and materials once. Quads and triangles share AddFace, which passes each part
 * through Intern: hash the entry, probe the pool's IndexTable, append only when no equal entry
 * turns up. Pool and table must change together, since the table holds only indices and reads its
 * keys back from the pool. Entry 0 is a placeholder, so index 0 can mean a free cell or an absent
 * fourth corner.
 */
#include "export/pools.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "base/data_error.h"

namespace modOBJ {
namespace {

// Entries match by floating-point equality. Mapping -0 to +0 makes equal non-NaN values share
// one bit pattern, so hashing the patterns agrees with ==. A NaN equals nothing, so an entry
// with one is never looked up or indexed: each becomes a new entry.
uint64_t Bits(float value) {
  return value == 0.0f ? 0 : std::bit_cast<uint32_t>(value);
}

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

// The nesting makes coordinate order count: a plain XOR of the three bit patterns would give (1,
// 2, 3) and (3, 2, 1) the same hash.
uint64_t Hash(const ObjVertex& p) {
  return Mix(Bits(p.x) ^ Mix(Bits(p.y) ^ Mix(Bits(p.z))));
}
uint64_t Hash(const ObjUV& t) {
  return Mix(Bits(t.u) | Bits(t.v) << 32);
}
uint64_t Hash(const ObjMaterial& m) {
  const uint64_t colour = Mix(Bits(m.R) | Bits(m.G) << 32) ^ (Bits(m.B) | Bits(m.A) << 32);
  return Mix(colour ^ Mix(static_cast<uint32_t>(m.ID)));
}

bool Same(const ObjVertex& a, const ObjVertex& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
bool Same(const ObjUV& a, const ObjUV& b) {
  return a.u == b.u && a.v == b.v;
}
bool Same(const ObjMaterial& a, const ObjMaterial& b) {
  return a.ID == b.ID && a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A;
}

bool HasNaN(const ObjVertex& p) {
  return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
}
bool HasNaN(const ObjUV& t) {
  return std::isnan(t.u) || std::isnan(t.v);
}
bool HasNaN(const ObjMaterial& m) {
  return std::isnan(m.R) || std::isnan(m.G) || std::isnan(m.B) || std::isnan(m.A);
}

// Places every index anew, since the wider mask can change its home cell. No Same check is needed,
// because indexed entries are already distinct.
template <class Entry>
void Grow(const std::vector<Entry>& pool, IndexTable& table) {
  const size_t size = table.cells.empty() ? 1024 : table.cells.size() * 2;
  std::vector<int32_t> cells(size, 0);
  for (const int32_t index : table.cells) {
    if (index == 0) continue;
    size_t i = Hash(pool[index]) & (size - 1);
    while (cells[i] != 0) i = (i + 1) & (size - 1);
    cells[i] = index;
  }
  table.cells = std::move(cells);
}

template <class Entry>
int32_t Append(std::vector<Entry>& pool, const Entry& entry, const char* what) {
  // The new index is the size before the push, so this bound keeps it within int32_t.
  if (pool.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw facetry::DataError(facetry::Fault::BadData,
                             std::string("export object has too many ") + what);
  pool.push_back(entry);
  return static_cast<int32_t>(pool.size() - 1);
}

// The index of the first pool entry equal to `entry`, appending it when there is none.
template <class Entry>
int32_t Intern(std::vector<Entry>& pool, IndexTable& table, const Entry& entry, const char* what) {
  if (HasNaN(entry)) return Append(pool, entry, what);
  // Growing moves cells, so it must come before the probe. With 1024 cells, a call that finds 512
  // used sees 1026 > 1024 and doubles, even if its entry is already there. The free cells this
  // guarantees are what end the probe loop.
  if ((table.used + 1) * 2 > table.cells.size()) Grow(pool, table);
  const size_t mask = table.cells.size() - 1;
  size_t i = Hash(entry) & mask;
  for (; table.cells[i] != 0; i = (i + 1) & mask)
    if (Same(pool[table.cells[i]], entry)) return table.cells[i];
  const int32_t index = Append(pool, entry, what);
  // The probe stopped at this free cell and Append leaves the table alone, so i still holds; if
  // Append throws, the table is unchanged.
  table.cells[i] = index;
  ++table.used;
  return index;
}

}  // namespace

int32_t Pools::FaceCount(int32_t material) const {
  if (material < 0 || static_cast<size_t>(material) >= FaceTable.size()) return 0;
  return static_cast<int32_t>(FaceTable[material].size());
}

void ResetPools(Pools& pools) {
  // Brings back the placeholders and empties the hash tables along with the pools; a table kept
  // from the last object would point at entries that are gone.
  pools = Pools{};
}

int32_t AddVertex(Pools& pools, const ObjVertex& p) {
  return Intern(pools.VertexPool, pools.vertexIndex, p, "vertices");
}

int32_t AddUV(Pools& pools, const ObjUV& t) {
  return Intern(pools.UVPool, pools.uvIndex, t, "texture coordinates");
}

int32_t AddMaterial(Pools& pools, int32_t ID, float R, float G, float B, float A) {
  const int32_t index =
      Intern(pools.MaterialPool, pools.materialIndex, ObjMaterial{ID, R, G, B, A}, "materials");
  // A new material's index equals the FaceTable size, as both start with one entry: the first gets
  // index 1 while the size is 1. A reused index is smaller and adds no list.
  if (static_cast<size_t>(index) == pools.FaceTable.size()) pools.FaceTable.emplace_back();
  return index;
}

namespace {

// The call order fixes the pool indices: material, then the vertices, then the uvs, each in
// corner order. A triangle leaves vertex[3] and uv[3] at 0.
template <size_t N>
void AddFace(Pools& pools, const std::array<const ObjVertex*, N>& p,
             const std::array<const ObjUV*, N>& t, int32_t ID, float R, float G, float B, float A) {
  ObjFace face{};
  face.material = AddMaterial(pools, ID, R, G, B, A);
  for (size_t k = 0; k < N; ++k) face.vertex[k] = AddVertex(pools, *p[k]);
  for (size_t k = 0; k < N; ++k) face.uv[k] = AddUV(pools, *t[k]);
  pools.FaceTable[face.material].push_back(face);
}

}  // namespace

void AddQuadFace(Pools& pools, const ObjVertex& p1, const ObjVertex& p2, const ObjVertex& p3,
                 const ObjVertex& p4, const ObjUV& t1, const ObjUV& t2, const ObjUV& t3,
                 const ObjUV& t4, int32_t ID, float R, float G, float B, float A) {
  AddFace<4>(pools, {&p1, &p2, &p3, &p4}, {&t1, &t2, &t3, &t4}, ID, R, G, B, A);
}

void AddTriFace(Pools& pools, const ObjVertex& p1, const ObjVertex& p2, const ObjVertex& p3,
                const ObjUV& t1, const ObjUV& t2, const ObjUV& t3, int32_t ID, float R, float G,
                float B, float A) {
  AddFace<3>(pools, {&p1, &p2, &p3}, {&t1, &t2, &t3}, ID, R, G, B, A);
}

}  // namespace modOBJ
