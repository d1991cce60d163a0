// Fuzz target for the whole Model 2 path on hostile images: an object record, its polygon list,
// texture headers and UV lists, palette entries, texture cutting and the written OBJ/MTL pair.
// Input layout (little-endian):
//   bytes 0..11   the object record (polygon list address, UV-list index, texture-header index),
//                 placed at the end of Tgp2Data
//   bytes 12..13  n, the count of polygon-list bytes that follow
//   bytes 14..15  m, the count of texture-table bytes after them
//   n bytes       the polygon list, into Tgp2Model from word kListWord on
//   m bytes       texture headers and UV lists, into Tgp2Textures from 16-bit index kTextureIndex
//   the rest      Tgp2Palette entries 4096 on (the colours the decoder looks up)
// Every region ends at its image's end, so a list or index that runs on runs off the image.
// The object must be written or refused with DataError; a written pair must hold no number that
// is not finite, only faces whose indices exist, and only materials its MTL defines; a refused
// object must leave no file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "base/data_error.h"
#include "decode/tgp2.h"
#include "demo/model2_encoder.h"
#include "export/object_files.h"
#include "support/temp_dir.h"
#include "texture/extraction.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kHeadBytes = 16;
constexpr size_t kListBytes = 0x800;
constexpr size_t kTextureBytes = 0x800;
constexpr size_t kPaletteBytes = 0x800;
constexpr uint32_t kListWord = (0x1000000 - kListBytes) / 4;
constexpr uint32_t kTextureIndex = (0x1000000 - kTextureBytes) / 2;
constexpr size_t kPaletteByte = 0x2000;   // entry 4096
constexpr int32_t kAddress = 0x02FFFFF4;  // its record: the last 12 bytes of Tgp2Data
constexpr int kSheetSide = 64;            // small sheets keep textures cheap to write

struct Workspace {
  support::TempDir folder;
  TGP2_ROM::Images images;
  TextureCache::SheetSet8 sheets;
  Workspace() {
    demo::FillRgb555Table(images.Rgb555To888);
    sheets.dir = folder.path();
    // Preloaded: every sheet a pattern of its own, with some keyed texels.
    for (int index = 0; index < 8; ++index) {
      TextureCache::SheetImage sheet{
          TextureCache::SheetFileName(index), kSheetSide, kSheetSide, {}};
      for (int i = 0; i < kSheetSide * kSheetSide; ++i)
        sheet.texels.push_back(i % 7 == 0 ? 0u : 0xFF000000u | uint32_t(i * 2654435761u >> 8));
      sheets.sheets[size_t(index)] = std::move(sheet);
    }
  }
};

Workspace& Work() {
  static Workspace* work = new Workspace;
  return *work;
}

size_t Place(facetry::Image& image, size_t offset, const uint8_t* bytes, size_t size, size_t room) {
  const size_t count = std::min(size, room);
  if (count) std::memcpy(image.bytes.data() + offset, bytes, count);
  return count;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The written pair must be one a reader can load whole.
void CheckPair(const fs::path& objFile, const fs::path& mtlFile) {
  const std::string obj = Read(objFile), mtl = Read(mtlFile);
  std::istringstream lines(obj);
  std::string line;
  long vertices = 0, uvs = 0;
  std::set<std::string> used;
  while (std::getline(lines, line)) {
    if (line.starts_with("v ") || line.starts_with("vt ")) {
      if (line.find_first_of("naif") != std::string::npos) std::abort();  // nan, inf
      (line[1] == ' ' ? vertices : uvs) += 1;
    } else if (line.starts_with("usemtl ")) {
      used.insert(line.substr(7, line.size() - 8));  // without the CR
    } else if (line.starts_with("f ")) {
      std::istringstream corners(line.substr(2));
      long v = 0, t = 0;
      char slash = 0;
      while (corners >> v >> slash >> t)
        if (v < 1 || v > vertices || t < 1 || t > uvs || slash != '/') std::abort();
    }
  }
  for (const std::string& material : used)
    if (mtl.find("newmtl " + material + "\r\n") == std::string::npos) std::abort();
}

void Run(Workspace& work) {
  const fs::path dir = work.folder.path();
  auto run = std::make_unique<facetry::DecodingRun>(
      work.images, dir, [&work](const TextureCache::TextureRequest& request) {
        return TextureCache::CreateTexture(work.sheets, 0, request);
      });
  run->exporter.GameName = "fuzz";
  const fs::path obj = dir / modOBJ::ObjFileName("fuzz", kAddress);
  const fs::path mtl = dir / modOBJ::MtlFileName("fuzz", kAddress);
  bool refused = false;
  try {
    TGP2::DecodeTgp2Object(run->decoder, run->exporter, kAddress);
  } catch (const facetry::DataError& e) {
    refused = true;
    if (std::getenv("FACETRY_FUZZ_VERBOSE")) std::fprintf(stderr, "refused: %s\n", e.what());
  }
  if (std::getenv("FACETRY_FUZZ_VERBOSE"))
    std::fprintf(stderr, "polygons %d, textures %d\n", run->decoder.Tgp2PolygonCount,
                 run->textures.TextureCount);
  const bool written = fs::exists(obj);
  if (written != fs::exists(mtl)) std::abort();
  if (refused && written) std::abort();
  if (written) CheckPair(obj, mtl);
  // Only the sheets are kept from one input to the next (none of them is a file).
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeadBytes) return 0;
  Workspace& work = Work();
  TGP2_ROM::Images& images = work.images;
  const size_t listSize = std::min<size_t>(size - kHeadBytes, data[12] | data[13] << 8);
  const size_t textureSize =
      std::min<size_t>(size - kHeadBytes - listSize, data[14] | data[15] << 8);
  const uint8_t* list = data + kHeadBytes;
  const uint8_t* texture = list + listSize;
  const uint8_t* palette = texture + textureSize;
  const size_t paletteSize = size - kHeadBytes - listSize - textureSize;

  Place(images.Tgp2Data, 0x1000000 - 12, data, 12, 12);
  const size_t listWritten =
      Place(images.Tgp2Model, size_t{kListWord} * 4, list, listSize, kListBytes);
  const size_t textureWritten =
      Place(images.Tgp2Textures, size_t{kTextureIndex} * 2, texture, textureSize, kTextureBytes);
  const size_t paletteWritten =
      Place(images.Tgp2Palette, kPaletteByte, palette, paletteSize, kPaletteBytes);
  Run(work);
  std::memset(images.Tgp2Model.bytes.data() + size_t{kListWord} * 4, 0, listWritten);
  std::memset(images.Tgp2Textures.bytes.data() + size_t{kTextureIndex} * 2, 0, textureWritten);
  std::memset(images.Tgp2Palette.bytes.data() + kPaletteByte, 0, paletteWritten);
  return 0;
}
