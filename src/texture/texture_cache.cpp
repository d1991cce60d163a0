#include "texture/texture_cache.h"

#include "base/format.h"

namespace TextureCache {

std::string GetTextureID(int32_t ID, int32_t SheetSet) {
  std::string name = facetry::HexDigits(static_cast<uint32_t>(ID), 8);
  // These two textures exist once per sheet set, so their names carry the set.
  if (ID == 0x0A2C6410 || ID == 0x0E1C641A) name = std::to_string(SheetSet) + "-" + name;
  return name;
}

std::string TextureFileName(int32_t ID, int32_t SheetSet) {
  return "T_" + GetTextureID(ID, SheetSet) + ".png";
}

int32_t FindTexture(const Cache& cache, int32_t ID) {
  if (ID == 0) return 0;
  const auto found = cache.slotOf.find(ID);
  return found == cache.slotOf.end() ? -1 : found->second;
}

Added AddTexture(Cache& cache, const TextureRequest& request,
                 const CreateTextureFn& CreateTexture) {
  // ID 0 matches the first free slot before it could claim it, so it is never stored.
  if (request.ID == 0) return Added::NoTexture;
  if (cache.slotOf.contains(request.ID)) return Added::AlreadyCached;
  const int32_t slot = cache.TextureCount + 1;
  if (slot >= kSlots) return Added::CacheFull;
  // The ID is recorded before the texture is made; a failed creation takes it back out, so the
  // filled slots stay exactly 1 to TextureCount.
  cache.TextureIDs[slot] = request.ID;
  cache.slotOf.emplace(request.ID, slot);
  try {
    cache.Textures[slot] = CreateTexture(request);
  } catch (...) {
    cache.TextureIDs[slot] = 0;
    cache.slotOf.erase(request.ID);
    throw;
  }
  cache.TextureCount = slot;
  return Added::Stored;
}

void TakeBack(Cache& cache, int32_t count) {
  for (int32_t slot = cache.TextureCount; slot > count && slot > 0; --slot) {
    cache.slotOf.erase(cache.TextureIDs[size_t(slot)]);
    cache.TextureIDs[size_t(slot)] = 0;
    cache.Textures[size_t(slot)] = {};
  }
  if (count < cache.TextureCount) cache.TextureCount = count < 0 ? 0 : count;
}

}  // namespace TextureCache
