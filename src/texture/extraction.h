#pragma once
// Texture extraction: cuts a texture's rectangle out of its sheet bitmap and keeps it as
// T_<name>.png in the data folder.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "rom/chips.h"
#include "texture/texture_cache.h"

namespace TextureCache {

// A sheet bitmap in A8R8G8B8 with its colour key applied (keyed texels are 0x00000000).
struct SheetImage {
  std::string fileName;  // "texture0_0.bmp"
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> texels;  // rows top to bottom
};

// The eight sheets, read from the data folder on first use.
struct SheetSet8 {
  std::filesystem::path dir;
  std::array<std::optional<SheetImage>, 8> sheets;  // index as in SheetFileName
};

// "texture0_0.bmp", "texture1_0.bmp", "texture2_0.bmp", "texture0_1.bmp", then the same four
// with "a" before ".bmp" (indices 4 to 7).
const char* SheetFileName(int index);
// 0xFF123456 for sheets 0 to 3, 0xFFFF00FF for 4 to 7.
uint32_t SheetColourKey(int index);
// The sheet index for a request under the given sheet set.
int SheetIndexFor(const TextureRequest& request, int32_t SheetSet);
// Loads a BMP (or PNG) file into A8R8G8B8, applying `key`. Throws DataError.
SheetImage LoadSheet(const std::filesystem::path& file, uint32_t key);
// The sheet of `index`, loading it on first use. Missing file: DataError(MissingInput).
const SheetImage& GetSheet(SheetSet8& sheets, int index);

// The eight sheet files in `dir` that are missing or not readable files (the start-up checks
// them before it writes anything).
std::vector<facetry::ChipProblem> CheckSheets(const std::filesystem::path& dir);

// Where CreateTexture keeps the PNG files, and where it says that it replaces one.
struct PngFolder {
  std::filesystem::path dir;    // empty: the sheets' folder
  std::ostream* log = nullptr;  // notices; none when null
};

// Cuts the request's rectangle from its sheet and writes T_<name>.png into the PNG folder. A PNG
// already there is kept as it is (a user may have edited it) when it reads as a whole PNG;
// one that does not (empty, cut short, another format) is written again with a notice. Rows 1536
// and beyond and rectangles outside the sheet: DataError(BadData).
TextureImage CreateTexture(SheetSet8& sheets, int32_t SheetSet, const TextureRequest& request,
                           const PngFolder& png = {});

// "" when `file` decodes as a complete PNG image, otherwise why it does not.
std::string CheckPng(const std::filesystem::path& file);

// Writes texels (A8R8G8B8) as an RGBA PNG, atomically. Throws DataError(WriteFailed).
void WritePng(const std::filesystem::path& file, const TextureImage& image);

}  // namespace TextureCache
