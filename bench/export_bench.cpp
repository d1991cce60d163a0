// One object of 200,000 quads, sunk and exported, against the output floor: the same quads
// written as plain v / vt / f lines with the same float formatter and no pools. Then the same
// object, pooled once, written as OBJ/MTL against .glb, and the .glb again with tinygltf
// serialising the document in place of our JSON writer.
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "export/gltf_writer.h"
#include "export/object_files.h"
#include "scene/sink.h"
#include "sys/files.h"
#include "texture/extraction.h"

namespace {

constexpr int kColumns = 500, kRows = 400;  // quads
constexpr int kTextures = 40;

struct Corner {
  float x, y, z, u, v;
};
struct Quad {
  Corner c[4];
  uint8_t R, G, B, A;
  int32_t tx;
};

Corner GridCorner(int i, int j) {
  // Height varies so coordinates need many digits; uv repeats every 8 cells, so seams share.
  const float height = static_cast<float>((i * 7 + j * 13) % 100) * 0.013f;
  return {static_cast<float>(i) * 0.37f + 12.5f, height, static_cast<float>(j) * 0.37f - 40.0f,
          static_cast<float>(i % 8) / 8.0f, static_cast<float>(j % 8) / 8.0f};
}

// A grid mesh; each 20 x 20 block of cells has one colour and texture, a few hundred materials.
std::vector<Quad> MakeGrid() {
  std::vector<Quad> quads;
  quads.reserve(kColumns * kRows);
  for (int j = 0; j < kRows; ++j)
    for (int i = 0; i < kColumns; ++i) {
      const int block = (j / 20) * (kColumns / 20) + i / 20;
      Quad q{
          {GridCorner(i, j), GridCorner(i + 1, j), GridCorner(i + 1, j + 1), GridCorner(i, j + 1)},
          static_cast<uint8_t>(block * 37),
          static_cast<uint8_t>(block * 11),
          static_cast<uint8_t>(block),
          static_cast<uint8_t>(block % 5 == 0 ? 128 : 255),
          block % 3 == 0 ? 0 : 0x1000 + block % kTextures};
      // A cell's uv runs 0..1/8 ahead of its left edge; the last cell of a tile ends at 1.
      if (i % 8 == 7) q.c[1].u = q.c[2].u = 1.0f;
      if (j % 8 == 7) q.c[2].v = q.c[3].v = 1.0f;
      quads.push_back(q);
    }
  return quads;
}

const std::vector<Quad>& Grid() {
  static const std::vector<Quad> grid = MakeGrid();
  return grid;
}

void SinkGrid(Render::PolygonSink& sink) {
  for (const Quad& q : Grid()) {
    const Corner* c = q.c;
    sink.cQuad(c[0].x, c[0].y, c[0].z, c[1].x, c[1].y, c[1].z, c[2].x, c[2].y, c[2].z, c[3].x,
               c[3].y, c[3].z, q.R, q.G, q.B, q.A, c[0].u, c[0].v, c[1].u, c[1].v, c[2].u, c[2].v,
               c[3].u, c[3].v, q.tx);
  }
}

void BM_SinkAndExport(benchmark::State& state) {
  bench_support::TempDir dir;
  TextureCache::Cache cache;
  for (int t = 0; t < kTextures; ++t)
    TextureCache::AddTexture(cache, {0x1000 + t, 1, 1, 0, 0, 0, 0},
                             [](const auto&) { return TextureCache::TextureImage{}; });
  for (auto _ : state) {
    Render::Buckets buckets;
    modOBJ::Exporter exporter{dir.path(), "bench", 0, {}, false};
    Render::PolygonSink sink{buckets, cache, &exporter.pools};
    modOBJ::BeginObject(exporter);
    SinkGrid(sink);
    modOBJ::EndObject(exporter, 1);
    state.counters["vertices"] = exporter.pools.VertexCount();
    state.counters["uvs"] = exporter.pools.UVCount();
    state.counters["materials"] = exporter.pools.MaterialCount();
    state.counters["obj_bytes"] =
        static_cast<double>(facetry::files::FileSize(dir.path() / modOBJ::ObjFileName("bench", 1)));
  }
  state.counters["peak_rss_MB"] = static_cast<double>(bench_support::PeakRssBytes()) / 1e6;
}

void AppendCorner(std::string& out, const Corner& c) {
  out += "v ";
  modOBJ::AppendFloat(out, -c.x);
  out += ' ';
  modOBJ::AppendFloat(out, c.y);
  out += ' ';
  modOBJ::AppendFloat(out, c.z);
  out += "\r\nvt ";
  modOBJ::AppendFloat(out, c.u);
  out += ' ';
  modOBJ::AppendFloat(out, -c.v);
  out += "\r\n";
}

void BM_OutputFloor(benchmark::State& state) {
  bench_support::TempDir dir;
  for (auto _ : state) {
    std::string out;
    int64_t index = 0;
    for (const Quad& q : Grid()) {
      for (const Corner& c : q.c) AppendCorner(out, c);
      out += "f ";
      for (int k = 4; k >= 1; --k) {
        const std::string corner = std::to_string(index + k);
        out += corner;
        out += '/';
        out += corner;
        out += k == 1 ? "\r\n" : " ";
      }
      index += 4;
    }
    facetry::files::WriteFileAtomic(dir.path() / "floor.obj", out);
    state.counters["obj_bytes"] = static_cast<double>(out.size());
  }
}

// The grid pooled once, in a folder holding a 64 x 64 PNG for each of its textures (a few
// with colour-keyed texels), so both formats reference or embed real images.
struct PooledGrid {
  bench_support::TempDir dir;
  modOBJ::Exporter exporter;
  PooledGrid() {
    exporter.dir = dir.path();
    exporter.GameName = "bench";
    for (int t = 0; t < kTextures; ++t) {
      TextureCache::TextureImage image{64, 64, std::vector<uint32_t>(64 * 64)};
      for (size_t i = 0; i < image.texels.size(); ++i)
        image.texels[i] =
            (t % 4 == 0 && i % 64 == 0) ? 0u : 0xFF000000u | uint32_t(i * 2654435761u >> 8);
      TextureCache::WritePng(
          dir.path() / ("T_" + TextureCache::GetTextureID(0x1000 + t, 0) + ".png"), image);
    }
    Render::Buckets buckets;
    TextureCache::Cache cache;
    Render::PolygonSink sink{buckets, cache, &exporter.pools};
    modOBJ::BeginObject(exporter);
    SinkGrid(sink);
  }
  void RemoveObject() const {
    for (const char* type : {".obj", ".mtl", ".glb"})
      std::filesystem::remove(dir.path() / modOBJ::ObjectFileName("bench", 1, type));
  }
  double FileBytes(const std::string& name) const {
    return static_cast<double>(facetry::files::FileSize(dir.path() / name));
  }
};

PooledGrid& Pooled() {
  static PooledGrid grid;
  return grid;
}

void BM_WriteObjMtl(benchmark::State& state) {
  PooledGrid& grid = Pooled();
  grid.exporter.format = modOBJ::ExportFormat::obj;
  for (auto _ : state) {
    modOBJ::EndObject(grid.exporter, 1);
    state.PauseTiming();  // a file that already holds the bytes would be left as it is
    grid.RemoveObject();
    state.ResumeTiming();
  }
  modOBJ::EndObject(grid.exporter, 1);
  state.counters["obj_bytes"] = grid.FileBytes(modOBJ::ObjFileName("bench", 1));
  state.counters["mtl_bytes"] = grid.FileBytes(modOBJ::MtlFileName("bench", 1));
}

void BM_WriteGlb(benchmark::State& state) {
  PooledGrid& grid = Pooled();
  grid.exporter.format = modOBJ::ExportFormat::gltf;
  for (auto _ : state) {
    modOBJ::EndObject(grid.exporter, 1);
    state.PauseTiming();
    grid.RemoveObject();
    state.ResumeTiming();
  }
  modOBJ::EndObject(grid.exporter, 1);
  state.counters["glb_bytes"] = grid.FileBytes(modOBJ::GlbFileName("bench", 1));
}

// The same geometry and images, the document held as a tinygltf model (read back from our
// file outside the timing) and serialised by tinygltf through a string stream.
void BM_WriteGlbWithTinyGltf(benchmark::State& state) {
  PooledGrid& grid = Pooled();
  grid.exporter.format = modOBJ::ExportFormat::gltf;
  modOBJ::EndObject(grid.exporter, 1);
  tinygltf::TinyGLTF gltf;
  tinygltf::Model model;
  std::string error, warning;
  const auto ours = grid.dir.path() / modOBJ::GlbFileName("bench", 1);
  if (!gltf.LoadBinaryFromFile(&model, &error, &warning, ours.string())) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto theirs = grid.dir.path() / "tinygltf.glb";
  for (auto _ : state) {
    auto document = modOBJ::BuildGlb(grid.exporter.pools, grid.exporter.SheetSet, "bench_00000001",
                                     modOBJ::TexturesOf(grid.exporter));
    model.buffers[0].data = std::move(document->bin);
    std::ostringstream stream;
    gltf.WriteGltfSceneToStream(&model, stream, false, true);
    facetry::files::WriteFileAtomic(theirs, stream.view());
  }
  state.counters["glb_bytes"] = static_cast<double>(facetry::files::FileSize(theirs));
}

}  // namespace

// The export runs first so its peak memory is not hidden by the floor's.
BENCHMARK(BM_SinkAndExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutputFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteObjMtl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteGlb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteGlbWithTinyGltf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
