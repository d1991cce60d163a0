#pragma once
// A drawn frame as plain pixels, and writing it as a PNG.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace Render {

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, top row first
  bool Empty() const { return width == 0 || height == 0; }
};

// Writes `picture` as an 8-bit RGB PNG, whole or not at all. Throws DataError(WriteFailed).
void WriteScreenshot(const std::filesystem::path& file, const Picture& picture);
// Reads an 8-bit RGB or RGBA PNG (alpha dropped). Throws DataError(MissingInput / BadData).
Picture ReadScreenshot(const std::filesystem::path& file);

}  // namespace Render
