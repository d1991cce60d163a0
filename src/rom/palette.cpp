#include <cstdlib>
#include <string>
#include <utility>

#include "base/data_error.h"
#include "codec/picture.h"
#include "rom/images.h"
#include "rom/sets.h"
#include "sys/files.h"

namespace TGP_ROM {
namespace {

namespace fs = std::filesystem;
using facetry::DataError;
using facetry::Fault;

constexpr int32_t kCells = 64, kCellSize = 8;
// Sides beyond this are refused as bad data before the size is compared with 512, as a sheet's.
constexpr int32_t kMostSide = 8192;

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
  // 512 x 512 pixels take 1 MiB at 32 bits, and about as much in a PNG stored uncompressed; a
  // file far larger is not such a picture.
  constexpr uint64_t kLargest = 16 << 20;
  const std::vector<uint8_t> bytes =
      facetry::files::ReadRegularFile(file, kLargest, "the palette picture");
  const std::string what = "the palette picture " + file.string();
  // The size is checked from the header before any pixel is decoded; the picture as a whole is
  // checked as the sheets are (every row of a BMP there, either row order).
  const facetry::PictureSize size = facetry::CheckPicture(bytes, bytes.size(), what, kMostSide);
  if (size.width != kPictureSize || std::abs(size.height) != kPictureSize)
    throw DataError(Fault::MissingInput, what + " is " + std::to_string(size.width) + " x " +
                                             std::to_string(size.height) +
                                             " pixels, not 512 x 512");
  facetry::Picture decoded = facetry::DecodePicture(bytes, what, kMostSide);
  if (decoded.width != kPictureSize || decoded.height != kPictureSize)
    throw DataError(Fault::BadData, "cannot decode " + what + ": its size changed");
  // A8R8G8B8 to red in the low byte, in place.
  Picture1 picture{kPictureSize, kPictureSize, std::move(decoded.texels)};
  for (uint32_t& pixel : picture.pixels)
    pixel = (pixel >> 16 & 0xFF) | (pixel & 0xFF00) | (pixel & 0xFF) << 16;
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
  facetry::WriteImageFileIfChanged(images.TgpPalette,
                                   dir / facetry::VrSet().Find("TgpPalette").file);
}

}  // namespace TGP_ROM
