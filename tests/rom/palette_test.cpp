/*
 * Tests that a 512 x 512 picture is reduced to a palette of 4096 words, one for each cell of a 64
 * x 64 grid of 8-pixel cells. Pictures are either built in memory and sampled directly, or written
 * to a temporary folder and taken through the real path: find the file, load it, sample it and
 * write the cache. Refusals arrive as exceptions, which a helper turns into an exit code and a
 * message so that both can be checked. Each test that touches the disk has a folder of its own, so
 * the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "base/data_error.h"
#include "demo/bmp_writer.h"
#include "demo/vr_demo.h"
#include "rom/images.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Converts by swapping the outer channels: the demo picture keeps red in bits 16-23, the loaded
// form keeps it in the low byte. 0xFF0000 therefore becomes 0x0000FF, while green stays where it
// is. Pixels are appended row by row from the top, the order in which the loaded pixels are
// compared.
TGP_ROM::Picture1 FromDemo(const demo::Picture& picture) {
  TGP_ROM::Picture1 out{picture.width, picture.height, {}};
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint32_t rgb = picture.At(x, y);
      out.pixels.push_back((rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
    }
  return out;
}

// A PNG of 512 x 512 grey pixels whose image data inflates to `inflated` zero bytes, where the
// sides need 512 x 513.
std::vector<uint8_t> InflatingPng(size_t inflated) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length written first counts the data alone, while the CRC covers the type and the data but
  // not the length; hence `start` is taken after the length. Both numbers are big-endian, as PNG
  // requires.
  const auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    for (int k = 3; k >= 0; --k) png.push_back(uint8_t(data.size() >> (8 * k)));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + start, uInt(png.size() - start));
    for (int k = 3; k >= 0; --k) png.push_back(uint8_t(crc >> (8 * k)));
  };
  // Width and height are 0x00000200 each, then 8 bits a sample and colour type 0, grey. A row is
  // thus one filter byte and 512 samples, which gives 512 x 513 = 262656 bytes in all.
  chunk("IHDR", {0, 0, 2, 0, 0, 0, 2, 0, 8, 0, 0, 0, 0});
  const std::vector<uint8_t> zeros(inflated, 0);
  std::vector<uint8_t> packed(compressBound(uLong(zeros.size())));
  // In and out: compress2 reads it as the room in `packed` and leaves the packed size there, to
  // which the buffer is then cut.
  uLongf length = packed.size();
  compress2(packed.data(), &length, zeros.data(), uLong(zeros.size()), 9);
  packed.resize(length);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return png;
}

// Gives 0 when `run` returns normally, and then leaves `message` as it was, so a text from an
// earlier call can survive. Exceptions other than DataError pass through and fail the test.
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
  // Pixel 8k - 1 nominally ends column k - 1. If it has the colour of column k's centre and not
  // that of its own column's centre, column k begins early. The second condition keeps two
  // neighbours of equal colour from counting as drift.
  for (int32_t k = 1; k < 64; ++k)
    drifts |= picture.At(8 * k - 1, 4) == picture.At(8 * k + 4, 4) &&
              picture.At(8 * k - 1, 4) != picture.At(8 * k - 4, 4);
  ASSERT_TRUE(drifts);

  TGP_ROM::Images images;
  TGP_ROM::SamplePalette(FromDemo(picture), images.TgpPalette);
  // Literal values, so that an error shared by the demo palette and its picture cannot cancel out.
  // Entry 897 is 64 * 14 + 1: cell row 14, column 1.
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
  // x needs 9 bits and y is shifted by 12, so the two never overlap and the value stays within 24
  // bits. Entry 66 (j = 1, k = 2) must come from x = 20, y = 12, which is 0xC014.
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
  // Longer than the 16384 bytes of 4096 words, so a cache overwritten in place would keep a tail
  // and fail the size check below.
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
  // One byte is enough: the search goes by the file's presence and does not decode it. The steps
  // build on each other: the BMP is found while alone, the PNG wins once both exist, and a named
  // file overrides that preference.
  facetry::files::WriteFileAtomic(dir / "palette.bmp", std::string_view("x"));
  EXPECT_EQ(TGP_ROM::FindPalettePicture(dir.path(), ""), dir / "palette.bmp");
  facetry::files::WriteFileAtomic(dir / "palette.png", std::string_view("x"));
  EXPECT_EQ(TGP_ROM::FindPalettePicture(dir.path(), ""), dir / "palette.png");
  EXPECT_EQ(TGP_ROM::FindPalettePicture(dir.path(), dir / "palette.bmp"), dir / "palette.bmp");
  // A named file that is absent is an error, even though both default pictures are there to fall
  // back on.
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
  // Each size is off by one in a single direction. A readable picture of the wrong size gives 2,
  // bytes that cannot be decoded give 3.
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

// The picture is checked as the sheets are: every row of a BMP must be there (a cut-off one, or
// one of its header alone, once loaded as zeros), and a top-down one is read, not refused as
// "512 x -512 pixels". What stands at the name must be a regular file: a FIFO or a device is
// refused at once, not read until the memory runs out or waited on for ever.
TEST(Palette, ThePictureIsReadWholeFromARegularFileInEitherRowOrder) {
  TempDir dir;
  const demo::Picture source = demo::PalettePicture(demo::DemoPalette());
  const std::vector<uint8_t> bottomUp = demo::EncodeBmp24(source);
  // The same picture stored top down: rows in the other order, the height negated.
  std::vector<uint8_t> topDown(bottomUp.begin(), bottomUp.begin() + 54);
  // 1536 is a multiple of 4, so the BMP rows carry no padding and can be moved as plain blocks.
  const size_t stride = 512 * 3;
  // The test comes before the decrement, so the unsigned `row` runs from 511 to 0 without
  // wrapping. The last row of a bottom-up file is the top of the picture and is copied first.
  for (size_t row = 512; row-- > 0;)
    topDown.insert(topDown.end(), bottomUp.begin() + long(54 + row * stride),
                   bottomUp.begin() + long(54 + (row + 1) * stride));
  const int32_t height = -512;
  // The height field lies at byte 22 of the 54 header bytes; a negative value marks the rows as
  // top down.
  std::memcpy(topDown.data() + 22, &height, 4);
  facetry::files::WriteFileAtomic(dir / "up.bmp", bottomUp);
  facetry::files::WriteFileAtomic(dir / "down.bmp", topDown);
  const TGP_ROM::Picture1 up = TGP_ROM::LoadPicture1(dir / "up.bmp");
  EXPECT_EQ(up.pixels, FromDemo(source).pixels);
  EXPECT_EQ(TGP_ROM::LoadPicture1(dir / "down.bmp").pixels, up.pixels);

  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    int exitCode;
    std::string says;
  };
  // The closure keeps its own copy of the bytes, since it runs only after the table has been
  // built.
  const auto bytes = [](std::vector<uint8_t> b) {
    return [b](const fs::path& file) { facetry::files::WriteFileAtomic(file, b); };
  };
  // The bomb inflates to 8388608 bytes against the 262656 needed, and cut.bmp lacks just the last
  // byte of its last row. zero.png is a link, so the type reported is that of its target.
  const Case cases[] = {
      {"bomb.png", bytes(InflatingPng(8 << 20)), 3, "inflates to more than"},
      {"header.bmp", bytes({bottomUp.begin(), bottomUp.begin() + 54}), 3, "is cut off"},
      {"cut.bmp", bytes({bottomUp.begin(), bottomUp.end() - 1}), 3, "is cut off"},
      {"fifo.png", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, 2,
       "a FIFO, not a file"},
      {"zero.png", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, 2,
       "a character device, not a file"},
      {"huge.png",
       [](const fs::path& f) {
         // Creates the empty file that resize_file needs; it is then stretched to 17825792 bytes,
         // above the limit of 16777216.
         std::ofstream{f};
         fs::resize_file(f, 17 << 20);
       },
       3, "more than the 16777216"},
  };
  for (const Case& c : cases) {
    c.make(dir / c.name);
    std::string message;
    EXPECT_EQ(ExitCodeOf([&] { TGP_ROM::LoadPicture1(dir / c.name); }, message), c.exitCode)
        << c.name << ": " << message;
    EXPECT_NE(message.find("palette picture " + (dir / c.name).string()), std::string::npos)
        << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

}  // namespace
