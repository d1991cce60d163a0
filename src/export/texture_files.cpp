/*
 * Answers whether a texture PNG is available, what its bytes are and what its alpha holds. PNGs
 * kept in memory are consulted first, then the batch, or the disk when there is no batch. Alpha
 * results go into the shared map, so a path found there is not decoded again.
 */
#include "export/texture_files.h"

#include <string>

#include "base/data_error.h"
#include "codec/png.h"
#include "commit/output_folder.h"
#include "sys/files.h"
#include "texture/extraction.h"
#include "texture/texture_cache.h"

namespace modOBJ {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMaxPngSide = 8192;

[[noreturn]] void BadPng(const fs::path& file, const std::string& why) {
  throw facetry::DataError(facetry::Fault::BadData,
                           "texture " + file.string() + " is not a readable PNG: " + why);
}

}  // namespace

PngAlpha ReadPngAlpha(std::span<const uint8_t> png, const fs::path& file) {
  std::vector<uint8_t> rgba;
  try {
    rgba = facetry::png::DecodeRgba(png, kMaxPngSide).rgba;
  } catch (const facetry::png::Unreadable& e) {
    BadPng(file, e.what());
  }
  constexpr int kCut = TextureCache::kAlphaCut;
  PngAlpha alpha;
  for (size_t i = 3; i < rgba.size(); i += 4) {
    // With the cut at 8, alpha 7 sets cut, 8 and 254 set partial, and 255 sets neither; one image
    // can set both.
    alpha.cut |= rgba[i] < kCut;
    alpha.partial |= rgba[i] >= kCut && rgba[i] < 255;
  }
  return alpha;
}

bool TextureFiles::There(const fs::path& file) const {
  if (untextured) return false;
  if (pngs && pngs->Encoded(file)) return true;
  return batch ? batch->Exists(file) : facetry::files::Exists(file);
}

std::vector<uint8_t> TextureFiles::Bytes(const fs::path& file) const {
  if (const std::vector<uint8_t>* encoded = pngs ? pngs->Encoded(file) : nullptr) return *encoded;
  return facetry::files::ReadRegularFile(batch ? batch->Readable(file) : file,
                                         TextureCache::kMostTexturePngBytes, "the texture");
}

PngAlpha TextureFiles::Alpha(const fs::path& file, std::span<const uint8_t> png) const {
  const auto known = alphas.find(file.string());
  if (known != alphas.end()) return known->second;
  // The right side of the assignment runs first, so a PNG that cannot be read throws before an
  // entry is made, and no default "opaque" result stays in the map.
  return alphas[file.string()] = ReadPngAlpha(png, file);
}

PngAlpha TextureFiles::Alpha(const fs::path& file) const {
  const auto known = alphas.find(file.string());
  if (known != alphas.end()) return known->second;
  return alphas[file.string()] = ReadPngAlpha(Bytes(file), file);
}

}  // namespace modOBJ
