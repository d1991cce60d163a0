#pragma once
// Texture IDs, their names, and the texture cache that maps each ID seen in a run to a slot.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace TextureCache {

// The texture sheets of a set, "TexSheet0.bmp" to "TexSheet7.bmp".
inline constexpr int kSheetCount = 8;
// Bounds the memory a forged bitmap header can ask for (one side, in texels); a texture is at
// most a sheet in size.
inline constexpr int kMaxSheetSide = 8192;
// Texels whose alpha is below this, of 255, are discarded, as by the boards' alpha test: the
// device, the exported materials and the catalogue's 3D view all cut there.
inline constexpr int kAlphaCut = 8;

constexpr int32_t kSlots = 1024;  // slot 0 is never filled

// The seven values that describe one texture.
struct TextureRequest {
  int32_t ID = 0;
  int32_t Width = 0;   // texels
  int32_t Height = 0;  // texels
  int32_t X = 0;       // left texel column in the sheet
  int32_t Y = 0;       // top texel row in the sheet
  int32_t Sheet = 0;   // 0: first sheet of the current set; other: second sheet of set 0
  int32_t Mode = 0;    // bit 0 set: the colour-keyed "a" sheet
};

// A texture cut from its sheet: Width x Height texels, A8R8G8B8, rows top to bottom.
struct TextureImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> texels;
  // Has sides and a texel for every place they give (an empty slot has none).
  bool Whole() const {
    return Width > 0 && Height > 0 && texels.size() == size_t(Width) * size_t(Height);
  }
};

// Makes the texture object of a new cache entry (texture extraction in the program; tests
// pass their own).
using CreateTextureFn = std::function<TextureImage(const TextureRequest&)>;

struct Cache {
  std::array<int32_t, kSlots> TextureIDs{};
  std::vector<TextureImage> Textures = std::vector<TextureImage>(kSlots);
  int32_t TextureCount = 0;  // the slot filled last
  // ID -> first slot holding it, kept beside TextureIDs so lookups need no scan.
  std::unordered_map<int32_t, int32_t> slotOf;
};

// 8 upper-case hex digits of the ID's 32-bit pattern, prefixed "<SheetSet>-" for the two
// sheet-set dependent IDs 0x0A2C6410 and 0x0E1C641A.
std::string GetTextureID(int32_t ID, int32_t SheetSet);
// "T_<GetTextureID>.png": the file a texture is kept in, in the data folder.
std::string TextureFileName(int32_t ID, int32_t SheetSet);
// Slot holding ID, or -1. FindTexture(0) is 0.
int32_t FindTexture(const Cache& cache, int32_t ID);
// Claims the first free slot for a new ID and fills it with CreateTexture's result; an ID
// already cached, ID 0, or a full cache changes nothing. Says which it was.
enum class Added { Stored, AlreadyCached, NoTexture, CacheFull };
Added AddTexture(Cache& cache, const TextureRequest& request, const CreateTextureFn& CreateTexture);
// Empties the slots above `count` again (the textures of an object that was refused), so that
// TextureCount is `count`.
void TakeBack(Cache& cache, int32_t count);

// The most bytes a texture's PNG is read with. A texture holds at most 8192 x 1536 texels: 48 MiB
// stored uncompressed at 8 bits a channel, 96 MiB at 16 (a PNG edited by hand may be saved so).
constexpr uint64_t kMostTexturePngBytes = uint64_t{128} << 20;

}  // namespace TextureCache
