#pragma once
// One decoding run wired up: the texture cache, the render buckets, the export object, the sink
// that feeds both, and the Model 2 decoder over its images. The start-up, the tests, the fuzz
// targets and the benchmarks all build their run with it.
#include <filesystem>

#include "decode/tgp2.h"
#include "export/object_files.h"
#include "render/sink.h"
#include "texture/texture_cache.h"

namespace TGP2_ROM {
struct Images;
}

namespace facetry {

// About 130 KiB (the decoder's FIFO): keep it on the heap. Neither copied nor moved, as the sink
// and the decoder point into it.
struct DecodingRun {
  // `dir` is the exporter's folder; `CreateTexture` makes the texture of each new cache entry.
  DecodingRun(const TGP2_ROM::Images& images, std::filesystem::path dir,
              TextureCache::CreateTextureFn CreateTexture);
  DecodingRun(const DecodingRun&) = delete;
  DecodingRun& operator=(const DecodingRun&) = delete;

  TextureCache::Cache textures;
  Render::Buckets buckets;
  modOBJ::Exporter exporter;
  Render::PolygonSink sink;
  TGP2::Decoder decoder;
};

}  // namespace facetry
