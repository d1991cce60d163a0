// Fuzz target for sheet bitmaps: the input is a sheet file (BMP, PNG or anything else). It must
// load or throw DataError; a loaded sheet then has a rectangle cut from it by CreateTexture,
// which must cut it or throw DataError. The last eight bytes double as the rectangle (X, Y,
// Width, Height, signed 16-bit little-endian), which BMP and PNG readers ignore as trailing data.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "base/data_error.h"
#include "support/temp_dir.h"
#include "texture/extraction.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kTextureId = 1;  // its PNG name is T_00000001.png

// A private folder for the whole run, holding the sheet file and a stand-in for the texture's
// PNG, so CreateTexture finds it present and writes nothing.
struct Workspace {
  support::TempDir folder;
  fs::path dir = folder.path();
  fs::path sheet = dir / TextureCache::SheetFileName(0);
  Workspace() { std::ofstream(dir / TextureCache::TextureFileName(kTextureId, 0)); }
};

const Workspace& Work() {
  static const Workspace work;
  return work;
}

int32_t Signed16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

TextureCache::TextureRequest RequestFromTail(const uint8_t* data, size_t size) {
  TextureCache::TextureRequest request;
  request.ID = kTextureId;
  if (size < 8) return request;
  const uint8_t* tail = data + size - 8;
  request.X = Signed16(tail);
  request.Y = Signed16(tail + 2);
  request.Width = Signed16(tail + 4);
  request.Height = Signed16(tail + 6);
  return request;
}

void Cut(const Workspace& work, TextureCache::SheetImage sheet,
         const TextureCache::TextureRequest& request) {
  TextureCache::SheetSet8 sheets{work.dir, {}};
  sheets.sheets[0] = std::move(sheet);
  const TextureCache::TextureImage image = TextureCache::CreateTexture(sheets, 0, request);
  if (image.texels.size() != size_t(request.Width) * size_t(request.Height)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Workspace& work = Work();
  {
    std::ofstream out(work.sheet, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  try {
    TextureCache::SheetImage sheet = TextureCache::LoadSheet(work.sheet, 0xFF123456u);
    if (sheet.texels.size() != size_t(sheet.width) * size_t(sheet.height)) std::abort();
    Cut(work, std::move(sheet), RequestFromTail(data, size));
  } catch (const facetry::DataError&) {
  }
  return 0;
}
