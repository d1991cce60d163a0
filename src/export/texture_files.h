#pragma once
// Where the texture PNGs of the objects being written are, and what their alpha holds: the MTL
// and the .glb writers ask the same questions of the same files.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace TextureCache {
class PngBatch;
}
namespace facetry::files {
class CommitBatch;
}

namespace modOBJ {

// What a texture PNG's alpha holds.
struct PngAlpha {
  bool cut = false;      // some texel has alpha below 8 of 255: the device drops it
  bool partial = false;  // some texel has alpha from 8 to 254: the device blends it
};
// Throws DataError(BadData) naming `file` for bytes that are not a readable PNG.
PngAlpha ReadPngAlpha(std::span<const uint8_t> png, const std::filesystem::path& file);

// The alpha of each texture PNG read so far in a run, by path. A run writes each texture once
// and before any object names it, so one reading serves every object that uses it.
using PngAlphas = std::unordered_map<std::string, PngAlpha>;

struct TextureFiles {
  const std::filesystem::path& dir;    // the output folder
  TextureCache::PngBatch* pngs;        // PNGs cut for the run and kept in memory, if any
  facetry::files::CommitBatch* batch;  // the run's batch, if any
  PngAlphas& alphas;
  // The models without their textures (no sheets to cut them from): no texture file is there for
  // them, so the MTL names no map_Kd and the .glb embeds no image (but keeps the UVs).
  bool untextured = false;

  // Whether `file` is there for the objects being written: kept in memory, in the folder, or
  // staged in the batch (and not staged for removal).
  bool There(const std::filesystem::path& file) const;
  // The bytes of `file`: kept in memory, else read (its temporary file while the batch stages
  // it). Throws DataError.
  std::vector<uint8_t> Bytes(const std::filesystem::path& file) const;
  // The alpha of `file`, whose bytes are `png`, read once a run. Throws as ReadPngAlpha.
  PngAlpha Alpha(const std::filesystem::path& file, std::span<const uint8_t> png) const;
  // The same, the bytes read from the file only when its alpha is not known yet.
  PngAlpha Alpha(const std::filesystem::path& file) const;
};

}  // namespace modOBJ
