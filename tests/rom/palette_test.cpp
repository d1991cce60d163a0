#include "rom/palette.h"

#include <gtest/gtest.h>

#include "base/data_error.h"
#include "base/files.h"
#include "demo/bmp_writer.h"
#include "demo/vr_demo.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TGP_ROM::Picture1 FromDemo(const demo::Picture& picture) {
  TGP_ROM::Picture1 out{picture.width, picture.height, {}};
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint32_t rgb = picture.At(x, y);
      out.pixels.push_back((rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
    }
  return out;
}

int ExitCodeOf(const std::function<void()>& run, std::string& message) {
  try {
    run();
  } catch (const facetry::DataError& e) {
    message = e.what();
    return e.exitCode();
  }
  return 0;
}

TEST(Palette, SamplesTheCentreOfEveryCellOfADriftingGrid) {
  const std::vector<uint32_t> palette = demo::DemoPalette();
  const demo::Picture picture = demo::PalettePicture(palette);
  // The fixture's edges do drift: column 1 starts a pixel early or late somewhere in row 0.
  bool drifts = false;
  for (int32_t k = 1; k < 64; ++k)
    drifts |= picture.At(8 * k - 1, 4) == picture.At(8 * k + 4, 4) &&
              picture.At(8 * k - 1, 4) != picture.At(8 * k - 4, 4);
  ASSERT_TRUE(drifts);

  TGP_ROM::Images images;
  TGP_ROM::SamplePalette(FromDemo(picture), images.TgpPalette);
  for (const auto& [entry, value] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x00000000},
                                                                               {2, 0x000000FF},
                                                                               {897, 0x000000FF},
                                                                               {903, 0x00FFFFFF},
                                                                               {4095, 0x00FFFFFF}})
    EXPECT_EQ(images.TgpPalette.Word32(entry), value) << entry;
  for (uint32_t entry = 0; entry < 4096; ++entry)
    ASSERT_EQ(images.TgpPalette.Word32(entry), palette[entry]) << entry;
}

// Every pixel a colour of its own: the sampled entry says exactly which pixel was read.
TEST(Palette, EachCellIsSampledAtItsFourthPixelAcrossAndDown) {
  TGP_ROM::Picture1 picture{512, 512, std::vector<uint32_t>(512 * 512)};
  for (uint32_t y = 0; y < 512; ++y)
    for (uint32_t x = 0; x < 512; ++x) picture.pixels[512 * y + x] = y << 12 | x;
  TGP_ROM::Images images;
  TGP_ROM::SamplePalette(picture, images.TgpPalette);
  for (uint32_t j = 0; j < 64; ++j)
    for (uint32_t k = 0; k < 64; ++k)
      ASSERT_EQ(images.TgpPalette.Word32(64 * j + k), (8 * j + 4) << 12 | (8 * k + 4))
          << "cell row " << j << ", column " << k;
}

TEST(Palette, ThePictureFileIsSampledAndTheCacheReplacedWhole) {
  TempDir dir;
  const std::vector<uint32_t> palette = demo::DemoPalette();
  facetry::files::WriteFileAtomic(dir / "palette.bmp",
                                  demo::EncodeBmp24(demo::PalettePicture(palette)));
  facetry::files::WriteFileAtomic(dir / "tgp_palette.bin", std::string(20000, '\x07'));
  const fs::path file = TGP_ROM::FindPalettePicture(dir.path(), "");
  EXPECT_EQ(file, dir / "palette.bmp");
  const TGP_ROM::Picture1 picture = TGP_ROM::LoadPicture1(file);
  EXPECT_EQ(picture.At(8 * 2 + 4, 4), 0x000000FFu);  // entry 2: red in the low byte
  TGP_ROM::Images images;
  TGP_ROM::ReadPaletteFromPicture1(picture, dir.path(), images);
  const std::vector<uint8_t> cache = facetry::files::ReadWholeFile(dir / "tgp_palette.bin");
  ASSERT_EQ(cache.size(), 16384u);
  EXPECT_TRUE(cache == images.TgpPalette.bytes);
  EXPECT_EQ(images.TgpPalette.Word32(903), 0x00FFFFFFu);
}

TEST(Palette, ThePictureIsChosenOrFoundOrMissing) {
  TempDir dir;
  std::string message;
  EXPECT_EQ(ExitCodeOf([&] { TGP_ROM::FindPalettePicture(dir.path(), ""); }, message), 2);
  EXPECT_NE(message.find("palette.png"), std::string::npos) << message;
  EXPECT_NE(message.find("palette.bmp"), std::string::npos) << message;
  facetry::files::WriteFileAtomic(dir / "palette.bmp", std::string_view("x"));
  EXPECT_EQ(TGP_ROM::FindPalettePicture(dir.path(), ""), dir / "palette.bmp");
  facetry::files::WriteFileAtomic(dir / "palette.png", std::string_view("x"));
  EXPECT_EQ(TGP_ROM::FindPalettePicture(dir.path(), ""), dir / "palette.png");
  EXPECT_EQ(TGP_ROM::FindPalettePicture(dir.path(), dir / "palette.bmp"), dir / "palette.bmp");
  EXPECT_EQ(
      ExitCodeOf([&] { TGP_ROM::FindPalettePicture(dir.path(), dir / "other.png"); }, message), 2);
  EXPECT_NE(message.find("other.png"), std::string::npos) << message;
}

TEST(Palette, APictureOfAnotherSizeOrNoPictureAtAllIsRefused) {
  TempDir dir;
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    int exitCode;
    std::string says;
  };
  const std::string garbage = "not a picture";
  const Case cases[] = {
      {"wide.bmp", demo::EncodeBmp24(demo::Picture(513, 512, 0)), 2, "513 x 512"},
      {"short.bmp", demo::EncodeBmp24(demo::Picture(512, 511, 0)), 2, "512 x 511"},
      {"garbage.png", std::vector<uint8_t>(garbage.begin(), garbage.end()), 3, "garbage.png"},
  };
  for (const Case& c : cases) {
    facetry::files::WriteFileAtomic(dir / c.name, c.bytes);
    std::string message;
    EXPECT_EQ(ExitCodeOf([&] { TGP_ROM::LoadPicture1(dir / c.name); }, message), c.exitCode)
        << c.name;
    EXPECT_NE(message.find(c.name), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

}  // namespace
