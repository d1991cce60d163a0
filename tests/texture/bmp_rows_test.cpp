#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "codec/picture.h"
#include "sys/files.h"
#include "test_support.h"
#include "texture/extraction.h"

namespace {

namespace fs = std::filesystem;
using facetry::DataError;
using facetry::Fault;
using testing_support::TempDir;

constexpr uint32_t kKey = 0xFF123456u;
// Odd sides, so that 24-bit rows carry padding.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// The texel at (x, y) from the top, as 0xAARRGGBB; every seventh one is the key colour.
uint32_t Texel(int x, int y, bool alpha) {
  if ((x * 3 + y) % 7 == 0) return kKey;
  const uint32_t a = alpha ? uint32_t((x * 11 + y * 5) & 0xFF) : 0;
  return a << 24 | uint32_t(x * 5 & 0xFF) << 16 | uint32_t(y * 9 & 0xFF) << 8 | uint32_t(x ^ y);
}

enum class Alpha { None, Some, AllZero };

// An uncompressed BMP with a 40-byte header, rows bottom-up or top-down.
std::vector<uint8_t> Bmp(int bits, bool topDown, Alpha alpha, uint32_t compression = 0) {
  const size_t header = 54 + (compression == 3 ? 12 : 0);
  const size_t stride = size_t(kWidth * bits + 31) / 32 * 4;
  std::vector<uint8_t> bytes(header + stride * kHeight, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put(bytes, 2, uint32_t(bytes.size()), 4);
  Put(bytes, 10, uint32_t(header), 4);
  Put(bytes, 14, 40, 4);
  Put(bytes, 18, uint32_t(kWidth), 4);
  Put(bytes, 22, uint32_t(topDown ? -kHeight : kHeight), 4);
  Put(bytes, 26, 1, 2);
  Put(bytes, 28, uint32_t(bits), 2);
  Put(bytes, 30, compression, 4);
  if (compression == 3) {
    Put(bytes, 54, 0x00FF0000, 4);
    Put(bytes, 58, 0x0000FF00, 4);
    Put(bytes, 62, 0x000000FF, 4);
  }
  for (int y = 0; y < kHeight; ++y) {
    const size_t row = header + stride * size_t(topDown ? y : kHeight - 1 - y);
    for (int x = 0; x < kWidth; ++x) {
      uint32_t argb = Texel(x, y, alpha == Alpha::Some);
      if (alpha == Alpha::AllZero) argb &= 0xFFFFFF;
      Put(bytes, row + size_t(x * bits / 8), argb, bits / 8);
    }
  }
  return bytes;
}

struct SheetCase {
  const char* name;
  int bits;
  bool topDown;
  Alpha alpha;
  uint32_t compression;
  bool rowReader;  // the row reader takes it; otherwise the whole-picture decoder does
};

const SheetCase kSheets[] = {
    {"Rgb24BottomUp", 24, false, Alpha::None, 0, true},
    {"Rgb24TopDown", 24, true, Alpha::None, 0, true},
    {"Argb32BottomUp", 32, false, Alpha::Some, 0, true},
    {"Argb32TopDown", 32, true, Alpha::Some, 0, true},
    {"Xrgb32AlphaAllZero", 32, false, Alpha::AllZero, 0, true},
    {"Bitfields32", 32, true, Alpha::Some, 3, false},
};

class SheetRowsTest : public testing::TestWithParam<SheetCase> {};

// Every rectangle at a corner or along an edge gives the texels of the whole-sheet decode.
TEST_P(SheetRowsTest, CutsGiveTheTexelsOfTheWholeSheetDecode) {
  const SheetCase c = GetParam();
  TempDir dir;
  const fs::path file = dir / "texture0_0.bmp";
  const std::vector<uint8_t> bytes = Bmp(c.bits, c.topDown, c.alpha, c.compression);
  testing_support::WriteBytes(file, bytes);
  EXPECT_EQ(TextureCache::FindBmpRows(bytes, bytes.size()).has_value(), c.rowReader);

  const TextureCache::SheetImage whole = TextureCache::LoadSheet(file, kKey);
  const TextureCache::Sheet sheet = TextureCache::OpenSheet(file, kKey);
  ASSERT_EQ(whole.width, kWidth);
  ASSERT_EQ(whole.height, kHeight);
  EXPECT_EQ(sheet.width, kWidth);
  EXPECT_EQ(sheet.height, kHeight);
  EXPECT_EQ(sheet.fileName, "texture0_0.bmp");
  const int W = kWidth, H = kHeight;
  const int rects[][4] = {
      {0, 0, 5, 4},         {W - 5, 0, 5, 4},  {0, H - 4, 5, 4}, {W - 5, H - 4, 5, 4},
      {9, 0, 11, 2},        {9, H - 2, 11, 2}, {0, 7, 3, 9},     {W - 3, 7, 3, 9},
      {W - 1, H - 1, 1, 1}, {0, 0, W, H},      {13, 5, 8, 6},
  };
  for (const auto& r : rects) {
    const TextureCache::TextureImage cut = sheet.Cut(r[0], r[1], r[2], r[3]);
    std::vector<uint32_t> expected;
    for (int y = r[1]; y < r[1] + r[3]; ++y)
      for (int x = r[0]; x < r[0] + r[2]; ++x) expected.push_back(whole.texels[size_t(y * W + x)]);
    EXPECT_EQ(cut.texels, expected)
        << "rectangle " << r[0] << ", " << r[1] << ", " << r[2] << " x " << r[3];
  }
  // The key and, with no alpha in the file, opacity are what the decode gives.
  EXPECT_EQ(sheet.Cut(0, 0, 1, 1).texels[0], 0u);
  if (c.alpha != Alpha::Some) {
    EXPECT_EQ(sheet.Cut(1, 0, 1, 1).texels[0] >> 24, 0xFFu);
  }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, SheetRowsTest, testing::ValuesIn(kSheets),
                         [](const auto& info) { return std::string(info.param.name); });

// A bitmap that ends before its last row is refused, whether or not a cut would reach the rows
// that are missing, as the whole-sheet decode refuses it.
TEST(SheetRows, CutOffBitmapIsRefusedAsBeforeAnyRowIsRead) {
  for (const bool topDown : {false, true}) {
    TempDir dir;
    const fs::path file = dir / "texture0_1.bmp";
    std::vector<uint8_t> bytes = Bmp(24, topDown, Alpha::None);
    for (const size_t cut : {size_t{1}, bytes.size() / 2}) {
      testing_support::WriteBytes(file, {bytes.begin(), bytes.end() - long(cut)});
      EXPECT_FALSE(TextureCache::FindBmpRows(bytes, bytes.size() - cut).has_value());
      for (const auto& open : {+[](const fs::path& f) { TextureCache::OpenSheet(f, kKey); },
                               +[](const fs::path& f) { TextureCache::LoadSheet(f, kKey); }}) {
        try {
          open(file);
          ADD_FAILURE() << "a bitmap short by " << cut << " bytes was read";
        } catch (const DataError& error) {
          EXPECT_EQ(error.fault(), Fault::BadData);
          EXPECT_NE(std::string(error.what()).find("texture0_1.bmp is cut off"), std::string::npos)
              << error.what();
        }
      }
    }
  }
}

}  // namespace
