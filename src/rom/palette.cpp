#include "rom/palette.h"

#include <stb_image.h>

#include <memory>

#include "base/data_error.h"
#include "base/files.h"
#include "rom/chips.h"

namespace TGP_ROM {
namespace {

namespace fs = std::filesystem;
using facetry::DataError;
using facetry::Fault;

constexpr int32_t kCells = 64, kCellSize = 8;

struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

fs::path FindPalettePicture(const fs::path& dir, const fs::path& chosen) {
  if (!chosen.empty()) {
    if (!facetry::files::Exists(chosen))
      throw DataError(Fault::MissingInput, "no palette picture " + chosen.string());
    return chosen;
  }
  for (const char* name : {"palette.png", "palette.bmp"})
    if (facetry::files::Exists(dir / name)) return dir / name;
  throw DataError(Fault::MissingInput,
                  "no palette picture: neither " + (dir / "palette.png").string() + " nor " +
                      (dir / "palette.bmp").string() + " exists (or name one with --palette)");
}

Picture1 LoadPicture1(const fs::path& file) {
  // 512 x 512 pixels of 24 bits take 768 KiB; a file far larger is not such a picture.
  constexpr size_t kLargest = 64 << 20;
  auto tooLarge = [&] {
    return DataError(Fault::BadData, "the palette picture " + file.string() +
                                         " is larger than 64 MiB; it cannot be 512 x 512 pixels");
  };
  if (facetry::files::FileSize(file) > static_cast<int64_t>(kLargest)) throw tooLarge();
  const std::vector<uint8_t> bytes = facetry::files::ReadWholeFile(file);
  if (bytes.size() > kLargest) throw tooLarge();
  const int length = static_cast<int>(bytes.size());
  // The size is checked from the header before any pixel is decoded.
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels))
    throw DataError(Fault::BadData, "cannot read the palette picture " + file.string() + ": " +
                                        stbi_failure_reason());
  if (width != kPictureSize || height != kPictureSize)
    throw DataError(Fault::MissingInput, "the palette picture " + file.string() + " is " +
                                             std::to_string(width) + " x " +
                                             std::to_string(height) + " pixels, not 512 x 512");
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 3));
  if (!pixels || width != kPictureSize || height != kPictureSize)
    throw DataError(Fault::BadData, "cannot decode the palette picture " + file.string() + ": " +
                                        (pixels ? "its size changed" : stbi_failure_reason()));
  Picture1 picture{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  const stbi_uc* rgb = pixels.get();
  for (uint32_t& pixel : picture.pixels) {
    pixel = uint32_t{rgb[0]} | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16;
    rgb += 3;
  }
  return picture;
}

void SamplePalette(const Picture1& picture, facetry::Image& TgpPalette) {
  for (int32_t j = 0; j < kCells; ++j)
    for (int32_t k = 0; k < kCells; ++k)
      TgpPalette.SetWord32(static_cast<uint64_t>(kCells * j + k),
                           picture.At(kCellSize * k + 4, kCellSize * j + 4));
}

void ReadPaletteFromPicture1(const Picture1& picture, const fs::path& dir, Images& images) {
  SamplePalette(picture, images.TgpPalette);
  facetry::WriteImageFile(images.TgpPalette, dir / "tgp_palette.bin");
}

}  // namespace TGP_ROM
