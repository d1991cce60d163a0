/*
 * Binds one run's sink and decoder to the same texture cache.
 */
#include <utility>

#include "decode/tgp2.h"

namespace facetry {

// `images` must outlive the run; the sink has pools only while ExportObject runs `decode`.
DecodingRun::DecodingRun(const TGP2_ROM::Images& images, std::filesystem::path dir,
                         TextureCache::CreateTextureFn CreateTexture)
    : exporter{std::move(dir), "", 0, {}, false},
      sink{buckets, textures, nullptr},
      decoder{images, sink, textures, std::move(CreateTexture), {}} {}

}  // namespace facetry
