/*
 * Tests cutting texture rectangles out of sheet bitmaps, applying the sheets' colour keys and
 * storing the cuts as PNGs. The tests write small sheets into temporary folders, mostly filled by
 * Pattern, call TextureCache and compare the texels with PatternRect, which works out the expected
 * values without reading a file. ReadPng decodes the written PNGs, so that what is on disk is
 * checked as well as what a call returns. Refusals go through CatchDataError, after which a test
 * looks at the fault and at parts of the message. A SheetSet8 keeps loaded sheets and batched PNGs
 * between calls, so the order of calls inside a test matters.
 */
#include "texture/extraction.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/data_error.h"
#include "demo/bmp_writer.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::DataError;
using facetry::Fault;
using testing_support::TempDir;
using TextureCache::TextureImage;
using TextureCache::TextureRequest;

using ColourAt = std::function<uint32_t(int x, int y)>;  // 0xRRGGBB

// A 24-bit BMP as the sheets come, written by the demo's encoder.
void WriteBmp(const fs::path& file, int width, int height, const ColourAt& colour) {
  demo::Picture picture(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.Set(x, y, colour(x, y));
  facetry::files::WriteFileAtomic(file, demo::EncodeBmp24(picture));
}

// The keys are held here without alpha, as the pictures are; calls that take a key for a sheet's
// texels add 0xFF000000. Sheets 0 to 3 use the first key and sheets 4 to 7 the second.
constexpr uint32_t kPlainKey = 0x123456;
constexpr uint32_t kMagenta = 0xFF00FF;

// Distinct colours by position, with the plain sheets' key on every fifth diagonal so that
// cut rectangles carry transparent texels.
uint32_t Pattern(int x, int y) {
  // The formula below cannot produce the key by chance: green 0x34 and blue 0x56 would need x &
  // 0xFF = 52 and y & 0xFF = 86, and the red byte is then (364 + 1118) & 0xFF = 0xCA, not 0x12.
  if ((x + y) % 5 == 0) return kPlainKey;
  return uint32_t((x * 7 + y * 13) & 0xFF) << 16 | uint32_t(x & 0xFF) << 8 | uint32_t(y & 0xFF);
}

// What a plain sheet should give after keying: the key turns into 0, with its colour dropped as
// well as its alpha, and other colours become opaque. (0, 0) gives 0 and (1, 0) gives 0xFF070100.
uint32_t PatternArgb(int x, int y) {
  const uint32_t rgb = Pattern(x, y);
  return rgb == kPlainKey ? 0u : 0xFF000000u | rgb;
}

// Lists the expected texels row by row from the top, left to right, the order in which a cut
// stores them. The coordinates are those of the sheet, so a cut taken from the wrong place does
// not match.
std::vector<uint32_t> PatternRect(int x0, int y0, int width, int height) {
  std::vector<uint32_t> texels;
  for (int y = y0; y < y0 + height; ++y)
    for (int x = x0; x < x0 + width; ++x) texels.push_back(PatternArgb(x, y));
  return texels;
}

TextureRequest Request(int32_t ID, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                       int32_t Sheet = 0, int32_t Mode = 0) {
  // The parameters put the position before the size, while TextureRequest's members have the size
  // first; the swap here is deliberate and must follow any change to the order of the members.
  return TextureRequest{ID, Width, Height, X, Y, Sheet, Mode};
}

// Reads a PNG back as A8R8G8B8 words.
TextureImage ReadPng(const fs::path& file) {
  int width = 0, height = 0, channels = 0;
  // Asking for 4 channels makes stb_image deliver red, green, blue, alpha for any kind of PNG, so
  // the loop below can step by 4 whatever `channels` says. The deleter is needed because stb_image
  // allocates the pixels itself.
  std::unique_ptr<unsigned char, decltype(&stbi_image_free)> pixels(
      stbi_load(file.c_str(), &width, &height, &channels, 4), &stbi_image_free);
  // An unreadable file gives an image without texels, which then fails the caller's comparison.
  if (!pixels) return {};
  TextureImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i) {
    const unsigned char* p = pixels.get() + 4 * i;
    // The bytes 10 20 30 FF (hex) in the file's order become the word 0xFF102030.
    image.texels.push_back(uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 |
                           p[2]);
  }
  return image;
}

// Runs the call and hands back a copy of the DataError it threw, so that a test can check fault
// and message outside the try. An exception of another type passes through and fails the test in
// the framework.
template <typename Call>
DataError CatchDataError(Call call) {
  try {
    call();
  } catch (const DataError& error) {
    return error;
  }
  // This failure does not end the test; an error still has to be returned, and the caller's checks
  // run on it.
  ADD_FAILURE() << "no DataError thrown";
  return DataError(Fault::BadData, "");
}

// Lists the direct entries of a folder, subfolders included but not entered. The order is whatever
// the file system gives, so callers compare the count or a single name.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

// The index is SheetSet when Sheet is 0 and 3 otherwise, plus 4 when bit 0 of Mode is set: Sheet
// 0, Mode 1, SheetSet 2 gives 2 + 4 = 6. Mode -1 has bit 0 set too. With a non-zero Sheet the
// SheetSet is not looked at, so 7 and -1 pass there.
TEST(SheetIndexFor, ChoosesBySheetModeBitAndSheetSet) {
  struct Case {
    int32_t Sheet, Mode, SheetSet;
    int expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0},    {0, 0, 1, 1},     {0, 0, 2, 2},                       //
      {0, 1, 0, 4},    {0, 1, 1, 5},     {0, 1, 2, 6},                       //
      {0, 2, 0, 0},    {0, 3, 2, 6},     {0, -1, 1, 5},                      // only bit 0 counts
      {4096, 0, 0, 3}, {4096, 0, 1, 3},  {4096, 0, 2, 3},                    //
      {4096, 1, 0, 7}, {4096, 1, 1, 7},  {4096, 1, 2, 7},                    //
      {1, 0, 2, 3},    {-4096, 1, 1, 7}, {4096, 0, 7, 3}, {4096, 1, -1, 7},  // any non-zero Sheet
  };
  for (const Case& c : cases) {
    TextureRequest request;
    request.Sheet = c.Sheet;
    request.Mode = c.Mode;
    EXPECT_EQ(TextureCache::SheetIndexFor(request, c.SheetSet), c.expected)
        << "Sheet " << c.Sheet << " Mode " << c.Mode << " SheetSet " << c.SheetSet;
  }
}

// Request leaves Sheet at 0, the one case in which SheetSet picks the sheet and so has to be in
// range. -1 and 3 lie just outside either end.
TEST(SheetIndexFor, SheetSetOutsideZeroToTwoIsBadDataForTheFirstSheet) {
  for (const int32_t SheetSet : {-1, 3, 1000}) {
    const DataError error =
        CatchDataError([&] { TextureCache::SheetIndexFor(Request(0x4000, 0, 0, 8, 8), SheetSet); });
    EXPECT_EQ(error.fault(), Fault::BadData);
    EXPECT_NE(std::string(error.what()).find("sheet set " + std::to_string(SheetSet)),
              std::string::npos)
        << error.what();
  }
}

TEST(SheetNames, FileNamesAndKeysFollowTheSheetIndex) {
  const char* names[] = {"texture0_0.bmp",  "texture1_0.bmp",  "texture2_0.bmp",
                         "texture0_1.bmp",  "texture0_0a.bmp", "texture1_0a.bmp",
                         "texture2_0a.bmp", "texture0_1a.bmp"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(TextureCache::SheetFileName(i), names[i]);
    // The keys carry an alpha of 0xFF, unlike the constants above, because they are compared with
    // opaque texels.
    EXPECT_EQ(TextureCache::SheetColourKey(i), i < 4 ? 0xFF123456u : 0xFFFF00FFu);
  }
}

// The sheet formats a user may hand in, each holding the same picture.
enum class SheetFormat { Bmp24BottomUp, Bmp24TopDown, Bmp32Alpha0, Bmp32Alpha255, Bmp8, Png };

// Appends the low 16 bits in little-endian order, as BMP fields are stored; higher bits are
// dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// The low half goes first, so 0x12345678 is written as 78 56 34 12.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// BITMAPFILEHEADER + BITMAPINFOHEADER, an 8-bit file's palette, then the rows (bottom up unless
// the height is negative), each padded to four bytes.
std::vector<uint8_t> EncodeBmp(const demo::Picture& picture, int bits, bool topDown,
                               uint8_t alpha) {
  // The palette lists the colours in the order they first appear. It stays empty for other depths,
  // so that their rows start straight after the 54 header bytes.
  std::vector<uint32_t> palette;
  if (bits == 8)
    for (uint32_t c : picture.rgb)
      if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
  // A pixel is a one-byte index in an 8-bit file, so a picture with more than 256 colours cannot
  // be stored in one.
  EXPECT_LE(palette.size(), 256u);
  // Rounds a row up to a multiple of four bytes. For 13 texels, 24 bits give 39 and a stride of
  // 40, 8 bits give 13 and 16, and 32 bits give 52, which needs no padding.
  const uint32_t stride = (uint32_t(picture.width) * bits / 8 + 3) / 4 * 4;
  // Seven palette colours of four bytes each put the rows at 54 + 28 = 82.
  const uint32_t offset = 54 + 4 * uint32_t(palette.size());
  std::vector<uint8_t> out = {'B', 'M'};
  Put32(out, offset + stride * uint32_t(picture.height));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, uint32_t(picture.width));
  // The cast keeps the two's complement bits, so a height of 6 stored top-down is written as
  // FFFFFFFA, which a reader takes as -6.
  Put32(out, uint32_t(topDown ? -picture.height : picture.height));
  Put16(out, 1);
  Put16(out, uint32_t(bits));
  Put32(out, 0);  // uncompressed
  Put32(out, stride * uint32_t(picture.height));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, uint32_t(palette.size()));
  Put32(out, 0);
  for (uint32_t c : palette) Put32(out, c);  // blue, green, red, 0
  for (int32_t row = 0; row < picture.height; ++row) {
    // Chooses which picture row comes next in the file: with 6 rows stored bottom up, the first
    // one written is y = 5.
    const int32_t y = topDown ? row : picture.height - 1 - row;
    const size_t start = out.size();
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.At(x, y);
      if (bits == 8) {
        // The position of the colour in the palette is the pixel's value, so this search must use
        // the same palette, in the same order, as the one written above.
        out.push_back(uint8_t(std::find(palette.begin(), palette.end(), c) - palette.begin()));
        continue;
      }
      out.push_back(uint8_t(c));
      out.push_back(uint8_t(c >> 8));
      out.push_back(uint8_t(c >> 16));
      // Alpha is the top byte of the little-endian word and so follows red. The same value goes
      // into each pixel.
      if (bits == 32) out.push_back(alpha);
    }
    // Counting from where the row began fills it to the full stride with zeros, whatever the
    // depth; without the padding the rows after it would be read shifted.
    out.resize(start + stride, 0);
  }
  return out;
}

// Stores one picture in the chosen format. The plain 24-bit file comes from the demo's encoder and
// the other bitmaps from EncodeBmp, so the reference and the bitmaps compared with it do not share
// an encoder. The alpha argument has no effect at 24 and 8 bits.
void WriteSheet(const fs::path& file, const demo::Picture& picture, SheetFormat format) {
  switch (format) {
    case SheetFormat::Bmp24BottomUp:
      facetry::files::WriteFileAtomic(file, demo::EncodeBmp24(picture));
      return;
    case SheetFormat::Bmp24TopDown:
      facetry::files::WriteFileAtomic(file, EncodeBmp(picture, 24, true, 0));
      return;
    case SheetFormat::Bmp32Alpha0:
      facetry::files::WriteFileAtomic(file, EncodeBmp(picture, 32, false, 0));
      return;
    case SheetFormat::Bmp32Alpha255:
      facetry::files::WriteFileAtomic(file, EncodeBmp(picture, 32, true, 255));
      return;
    case SheetFormat::Bmp8:
      facetry::files::WriteFileAtomic(file, EncodeBmp(picture, 8, false, 0));
      return;
    case SheetFormat::Png: {
      TextureImage image{picture.width, picture.height, {}};
      // The picture's colours have no alpha, and the texels of a TextureImage do; without the 0xFF
      // the PNG would be wholly transparent.
      for (uint32_t c : picture.rgb) image.texels.push_back(0xFF000000u | c);
      TextureCache::WritePng(file, image);
      return;
    }
  }
}

// Every format gives the texels of the 24-bit bottom-up file, colour key applied. The picture
// has an odd width (row padding) and rows that differ (a flipped sheet shows).
TEST(LoadSheet, EveryFormatGivesTheTexelsOfTheReference) {
  TempDir dir;
  demo::Picture picture(13, 6, 0);
  // Each row starts three colours further on than the one above. Row 0 starts with the key and row
  // 5 with red, since 15 % 7 = 1, so a sheet read upside down differs from its first texel.
  const uint32_t colours[] = {kPlainKey, 0xFF0000, 0x00FF00, 0x0000FF,
                              0x808080,  0xFFFFFF, 0x010203};
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) picture.Set(x, y, colours[(x + 3 * y) % 7]);
  WriteSheet(dir / "reference.bmp", picture, SheetFormat::Bmp24BottomUp);
  const auto reference = TextureCache::LoadSheet(dir / "reference.bmp", 0xFF000000u | kPlainKey);
  // An assertion rather than an expectation, because the lines below index up to 13.
  ASSERT_EQ(reference.texels.size(), 13u * 6u);
  EXPECT_EQ(reference.texels[0], 0u);            // (0, 0) holds the key
  EXPECT_EQ(reference.texels[1], 0xFFFF0000u);   // (1, 0) red
  // Index 13 is the first texel of the second row in a picture 13 wide; its colour number is (0 +
  // 3) % 7 = 3.
  EXPECT_EQ(reference.texels[13], 0xFF0000FFu);  // (0, 1) blue
  const std::pair<const char*, SheetFormat> formats[] = {
      {"24-bit top-down", SheetFormat::Bmp24TopDown},
      {"32-bit, alpha 0", SheetFormat::Bmp32Alpha0},
      {"32-bit, alpha 255, top-down", SheetFormat::Bmp32Alpha255},
      {"8-bit palette", SheetFormat::Bmp8},
      {"PNG named .bmp", SheetFormat::Png},
  };
  for (const auto& [name, format] : formats) {
    SCOPED_TRACE(name);
    // The formats share one file name, so a loader can tell them apart by content alone.
    WriteSheet(dir / "sheet.bmp", picture, format);
    // Catching the error here reports the format that failed and lets the remaining ones run.
    try {
      const auto sheet = TextureCache::LoadSheet(dir / "sheet.bmp", 0xFF000000u | kPlainKey);
      EXPECT_EQ(sheet.width, 13);
      EXPECT_EQ(sheet.height, 6);
      EXPECT_EQ(sheet.texels, reference.texels);
    } catch (const DataError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// A chunk that claims more bytes than the file holds would have the decoder ask for that much
// memory first; it is refused as a cut-off sheet instead.
TEST(LoadSheet, PngChunkLongerThanTheFileIsRefused) {
  TempDir dir;
  TextureCache::WritePng(dir / "sheet.bmp", TextureImage{2, 2, std::vector<uint32_t>(4, ~0u)});
  std::string bytes = testing_support::ReadText(dir / "sheet.bmp");
  // In a PNG the four-byte length of a chunk stands right before its type, most significant byte
  // first, so the field starts four bytes ahead of the letters.
  const size_t idat = bytes.find("IDAT") - 4;
  bytes[idat] = 0x40;  // the length's top byte: a gigabyte
  testing_support::WriteBytes(dir / "sheet.bmp", {bytes.begin(), bytes.end()});
  try {
    // Only a DataError is caught, so running out of memory in the decoder would fail the test too.
    TextureCache::LoadSheet(dir / "sheet.bmp", 0);
    FAIL() << "loaded";
  } catch (const DataError& e) {
    EXPECT_EQ(e.fault(), Fault::BadData);
    EXPECT_NE(std::string(e.what()).find("is cut off"), std::string::npos) << e.what();
  }
}

TEST(GetSheet, AppliesEachSheetsOwnColourKey) {
  // The neighbours differ from a key by one step in a single channel: 0x123457 in blue, 0x113456
  // in red, 0xFF00FE in blue. They must stay opaque, which shows that keying is an exact match
  // with no tolerance. Black stays opaque as well, although a keyed texel becomes 0.
  TempDir dir;
  // Key colours and their nearest neighbours, in one row.
  const uint32_t row[] = {kPlainKey, 0x123457, 0x113456, kMagenta, 0xFF00FE, 0x000000};
  const ColourAt colour = [&](int x, int) { return row[x]; };
  WriteBmp(dir / "texture0_0.bmp", 6, 1, colour);
  WriteBmp(dir / "texture0_0a.bmp", 6, 1, colour);
  TextureCache::SheetSet8 sheets{dir.path(), {}};

  const auto& plain = TextureCache::GetSheet(sheets, 0);
  EXPECT_EQ(plain.fileName, "texture0_0.bmp");
  EXPECT_EQ(plain.Cut(0, 0, 6, 1).texels,
            (std::vector<uint32_t>{0, 0xFF123457, 0xFF113456, 0xFFFF00FF, 0xFFFF00FE, 0xFF000000}));
  // The same row under the second key: now magenta alone is cleared and 0x123456 is an ordinary
  // colour.
  const auto& keyed = TextureCache::GetSheet(sheets, 4);
  EXPECT_EQ(keyed.Cut(0, 0, 6, 1).texels,
            (std::vector<uint32_t>{0xFF123456, 0xFF123457, 0xFF113456, 0, 0xFFFF00FE, 0xFF000000}));
}

TEST(GetSheet, ReadsEachSheetOnceOnFirstUse) {
  TempDir dir;
  WriteBmp(dir / "texture2_0.bmp", 3, 2, Pattern);
  TextureCache::SheetSet8 sheets{dir.path(), {}};
  EXPECT_FALSE(sheets.sheets[2].has_value());

  const auto& first = TextureCache::GetSheet(sheets, 2);
  EXPECT_EQ(first.width, 3);
  EXPECT_EQ(first.height, 2);
  EXPECT_EQ(first.Cut(0, 0, 3, 2).texels, PatternRect(0, 0, 3, 2));  // rows top to bottom
  // With the file gone a second read would fail, so getting the same address back shows that the
  // loaded sheet was reused.
  fs::remove(dir / "texture2_0.bmp");
  EXPECT_EQ(&TextureCache::GetSheet(sheets, 2), &first);
  // Loading one sheet must leave the other slots empty, since a data folder need not hold all
  // eight files.
  for (int other : {0, 1, 3, 4, 5, 6, 7}) EXPECT_FALSE(sheets.sheets[size_t(other)].has_value());
}

TEST(GetSheet, MissingAndCorruptSheetsAreReportedByName) {
  TempDir dir;
  TextureCache::SheetSet8 sheets{dir.path(), {}};
  // The folder is empty, so the error is about an absent file, a different fault from a file that
  // is there but damaged.
  const DataError missing = CatchDataError([&] { TextureCache::GetSheet(sheets, 7); });
  EXPECT_EQ(missing.fault(), Fault::MissingInput);
  EXPECT_NE(std::string(missing.what()).find("texture0_1a.bmp"), std::string::npos);

  // Nine bytes begin like a bitmap but end inside its file header.
  testing_support::WriteBytes(dir / "texture0_1.bmp", {'B', 'M', 0x10, 0, 0, 0, 1, 2, 3});
  const DataError corrupt = CatchDataError([&] { TextureCache::GetSheet(sheets, 3); });
  EXPECT_EQ(corrupt.fault(), Fault::BadData);
  EXPECT_NE(std::string(corrupt.what()).find("texture0_1.bmp"), std::string::npos);
  // A failed load must not leave a half-made sheet in the slot, where a later call would take it
  // as loaded.
  EXPECT_FALSE(sheets.sheets[3].has_value());

  // A sheet cut off inside its last row would otherwise read as black texels.
  WriteBmp(dir / "texture1_0.bmp", 8, 8, Pattern);
  // Eight texels of 24 bits fill 24 bytes, so the rows have no padding and the byte removed
  // belongs to a texel.
  fs::resize_file(dir / "texture1_0.bmp", fs::file_size(dir / "texture1_0.bmp") - 1);
  const DataError cut = CatchDataError([&] { TextureCache::GetSheet(sheets, 1); });
  EXPECT_EQ(cut.fault(), Fault::BadData);
  EXPECT_NE(std::string(cut.what()).find("texture1_0.bmp is cut off"), std::string::npos)
      << cut.what();

  // The same with an unusual compression value, which the reader also takes as plain rows.
  WriteBmp(dir / "texture2_0.bmp", 8, 8, Pattern);
  {
    // Opening for both reading and writing keeps the existing contents. The block around the
    // stream closes it, which flushes the change before the file is shortened.
    std::fstream io(dir / "texture2_0.bmp", std::ios::in | std::ios::out | std::ios::binary);
    // The compression field is at byte 30: 14 bytes of file header plus 16 into the info header.
    io.seekp(30);
    // The length is given because the bytes begin with a zero, which would end a C string at once.
    io.write("\x00\xFF\x00\x00", 4);
  }
  fs::resize_file(dir / "texture2_0.bmp", fs::file_size(dir / "texture2_0.bmp") - 1);
  const DataError odd = CatchDataError([&] { TextureCache::GetSheet(sheets, 2); });
  EXPECT_NE(std::string(odd.what()).find("texture2_0.bmp is cut off"), std::string::npos)
      << odd.what();
}

TEST(LoadSheet, SidesUpTo8192TexelsAreRead) {
  TempDir dir;
  // The two widths stand on either side of the limit; a height of 1 keeps the files small.
  for (const auto& [width, accepted] : {std::pair{8192, true}, {8193, false}}) {
    WriteBmp(dir / "wide.bmp", width, 1, Pattern);
    if (accepted) {
      EXPECT_EQ(TextureCache::LoadSheet(dir / "wide.bmp", 0).width, width);
    } else {
      const DataError wide = CatchDataError([&] { TextureCache::LoadSheet(dir / "wide.bmp", 0); });
      EXPECT_EQ(wide.fault(), Fault::BadData);
      EXPECT_NE(std::string(wide.what()).find("more than 8192"), std::string::npos) << wide.what();
    }
  }
}

// The old 12-byte bitmap header keeps width, height and bit count in 16-bit fields; a cut-off
// sheet with it is refused like one with the usual header.
TEST(LoadSheet, CutOffSheetWithTheShortHeaderIsRefused) {
  // 2 x 2 texels of 24 bits: rows of 8 bytes (6 padded to 4), bottom row first.
  std::vector<unsigned char> bmp = {
      'B',  'M',  42,   0,    0,    0,    0, 0, 0, 0, 26, 0, 0, 0,  // file
      12,   0,    0,    0,    2,    0,    2, 0, 1, 0, 24, 0,        // header
      0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0,                     // bottom
      0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0};                    // top
  TempDir dir;
  testing_support::WriteBytes(dir / "core.bmp", bmp);
  const auto sheet = TextureCache::LoadSheet(dir / "core.bmp", 0);
  // The file holds the bottom row first and blue before red, so the bytes 33 22 11 of the second
  // row become the first texel, 0xFF112233.
  EXPECT_EQ(sheet.texels, (std::vector<uint32_t>{0xFF112233, 0xFF445566, 0xFF102030, 0xFF405060}));
  // The byte removed is row padding, not colour: 14 + 12 + 2 * 8 = 42 bytes are needed and 41
  // remain. A sheet is refused even when no texel is lost.
  bmp.pop_back();
  testing_support::WriteBytes(dir / "core.bmp", bmp);
  const DataError cut = CatchDataError([&] { TextureCache::LoadSheet(dir / "core.bmp", 0); });
  EXPECT_NE(std::string(cut.what()).find("cut off"), std::string::npos) << cut.what();
}

// A data folder holding one 40 x 32 sheet of the test pattern under the given index.
struct SheetFolder {
  // Writes the one sheet after both members exist. Nothing is loaded yet, so a test may still add
  // further sheets to the folder before its first call.
  explicit SheetFolder(int index = 0, int width = 40, int height = 32) {
    WriteBmp(dir / TextureCache::SheetFileName(index), width, height, Pattern);
  }
  // Must stay declared before `sheets`, whose initialiser reads the folder's path; members are
  // initialised in the order of declaration.
  TempDir dir;
  TextureCache::SheetSet8 sheets{dir.path(), {}};
};

TEST(CreateTexture, WritesThePngOfTheSheetRectangleAndReturnsItsTexels) {
  SheetFolder folder;
  const TextureImage image =
      TextureCache::CreateTexture(folder.sheets, 0, Request(0x4000, 5, 3, 16, 8));
  EXPECT_EQ(image.Width, 16);
  EXPECT_EQ(image.Height, 8);
  EXPECT_EQ(image.texels, PatternRect(5, 3, 16, 8));

  // The ID appears in the name as eight upper-case hex digits. Comparing the decoded file with the
  // returned image ties the two results of one call together.
  const TextureImage png = ReadPng(folder.dir / "T_00004000.png");
  EXPECT_EQ(png.Width, 16);
  EXPECT_EQ(png.Height, 8);
  EXPECT_EQ(png.texels, image.texels);
  // No temporary or intermediate file stays behind.
  EXPECT_EQ(FilesIn(folder.dir.path()).size(), 2u);
}

// Batched, the PNGs appear only when committed, each holding its rectangle; discarded ones and
// a batch whose commit fails leave no file of any kind behind.
TEST(CreateTexture, BatchedPngsAppearTogetherOnCommitAndNotAtAllOnDiscard) {
  SheetFolder folder;
  // Has to be set before the calls that are to be batched; while it is off, CreateTexture writes
  // its PNG directly, as the test above relies on.
  folder.sheets.pngs.enabled = true;
  const TextureImage first =
      TextureCache::CreateTexture(folder.sheets, 0, Request(0x4000, 5, 3, 16, 8));
  TextureCache::CreateTexture(folder.sheets, 0, Request(0x4001, 0, 0, 40, 32));
  EXPECT_EQ(first.texels, PatternRect(5, 3, 16, 8));
  // The batch answers for a name whose file is not there yet.
  EXPECT_TRUE(folder.sheets.pngs.Holds(folder.dir / "T_00004001.png"));
  EXPECT_FALSE(fs::exists(folder.dir / "T_00004000.png"));
  folder.sheets.pngs.Commit();
  EXPECT_EQ(ReadPng(folder.dir / "T_00004000.png").texels, first.texels);
  EXPECT_EQ(ReadPng(folder.dir / "T_00004001.png").texels, PatternRect(0, 0, 40, 32));
  // The sheet and the two PNGs, with no temporary file among them.
  EXPECT_EQ(FilesIn(folder.dir.path()).size(), 3u);

  // The batch can be filled again after a commit. Discarding must bring the folder back to the
  // same three files.
  TextureCache::CreateTexture(folder.sheets, 0, Request(0x4002, 1, 1, 4, 4));
  folder.sheets.pngs.Discard();
  EXPECT_EQ(FilesIn(folder.dir.path()).size(), 3u);

  TextureCache::CreateTexture(folder.sheets, 0, Request(0x4003, 1, 1, 4, 4));
  TextureCache::CreateTexture(folder.sheets, 0, Request(0x4004, 2, 2, 4, 4));
  // A folder that is not empty cannot be replaced by renaming a file onto it, so the commit fails
  // whatever rights the test runs with.
  fs::create_directories(folder.dir / "T_00004004.png" / "inside");  // the rename will fail
  const DataError failed = CatchDataError([&] { folder.sheets.pngs.Commit(); });
  EXPECT_EQ(failed.fault(), Fault::WriteFailed);
  // Only temporary names are looked for, because the folder made above stays in place under its
  // PNG name.
  for (const std::string& name : FilesIn(folder.dir.path()))
    EXPECT_FALSE(facetry::files::IsTemporaryName(name)) << name << " left behind";
}

// A worker thread that cannot be started (as under a thread limit) is said at once, and no job
// is left queued for no one: Discard, Commit and the destructor all return. Once one worker runs,
// a later failure only leaves the jobs to it.
TEST(CreateTexture, AWorkerThatCannotStartIsSaidAndNothingWaitsForIt) {
  SheetFolder folder;
  {
    TextureCache::PngBatch& pngs = folder.sheets.pngs;
    pngs.enabled = true;
    // Throws what the std::thread constructor throws when the system has no thread to give,
    // without having to exhaust the machine's limit.
    auto refuse = [](std::function<void()>) -> std::thread {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    pngs.startWorker = refuse;
    try {
      TextureCache::CreateTexture(folder.sheets, 0, Request(0x4000, 5, 3, 16, 8));
      ADD_FAILURE() << "no worker, yet the PNG was queued";
    } catch (const DataError& e) {
      ADD_FAILURE() << "a fault of the program, not of its data: " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("cannot start a thread"), std::string::npos) << e.what();
    }
    // The failed call must take its job back out of the batch; otherwise the name would count as
    // pending with no worker to write it.
    EXPECT_FALSE(pngs.Holds(folder.dir / "T_00004000.png"));
    // Both calls wait for outstanding work, so a job left behind would make the test hang here.
    pngs.Discard();
    pngs.Commit();

    // One real worker starts for 0x4001. When starting another is refused again for 0x4002,
    // CreateTexture must not throw, as the running worker can do that job as well.
    pngs.startWorker = [](std::function<void()> work) { return std::thread(std::move(work)); };
    TextureCache::CreateTexture(folder.sheets, 0, Request(0x4001, 0, 0, 8, 8));
    pngs.startWorker = refuse;
    TextureCache::CreateTexture(folder.sheets, 0, Request(0x4002, 0, 0, 4, 4));
    pngs.Commit();
  }
  EXPECT_TRUE(fs::exists(folder.dir / "T_00004001.png"));
  EXPECT_TRUE(fs::exists(folder.dir / "T_00004002.png"));
  // The refused texture does not turn up later through the commits that followed.
  EXPECT_FALSE(fs::exists(folder.dir / "T_00004000.png"));
}

TEST(CreateTexture, NamesThePngAfterTheTextureName) {
  struct Case {
    int32_t ID, SheetSet;
    const char* file;
  };
  // Two of the IDs get the sheet set in their name, so 0x0A2C6410 taken from sets 0 and 1 gives
  // two files instead of one overwriting the other. 0x0E1C641B, one above such an ID, keeps the
  // plain form. Short IDs are padded with zeros, and -1 is printed as unsigned.
  const Case cases[] = {
      {0x0E1C641A, 0, "T_0-0E1C641A.png"}, {0x0A2C6410, 0, "T_0-0A2C6410.png"},
      {0x0A2C6410, 1, "T_1-0A2C6410.png"}, {0x0E1C641B, 0, "T_0E1C641B.png"},
      {0x123, 0, "T_00000123.png"},        {-1, 0, "T_FFFFFFFF.png"},
  };
  SheetFolder folder;
  // The case with SheetSet 1 reads sheet 1, which SheetFolder does not write by default.
  WriteBmp(folder.dir / "texture1_0.bmp", 8, 8, Pattern);
  for (const Case& c : cases) {
    TextureCache::CreateTexture(folder.sheets, c.SheetSet, Request(c.ID, 0, 0, 4, 4));
    EXPECT_TRUE(fs::exists(folder.dir / c.file)) << c.file;
  }
}

// A PNG that reads whole is the user's to keep, even when it is not what the sheet holds; one
// that does not read is as good as absent.
TEST(CreateTexture, KeepsAReadablePngAndRewritesOneThatIsNot) {
  std::vector<uint8_t> edited;  // a whole PNG of other texels, as a user's edit leaves it
  {
    TempDir scratch;
    // At 2 x 2 the edit does not even have the size of the 8 x 4 rectangle requested below, and it
    // is still to be kept.
    TextureCache::WritePng(scratch / "edit.png", TextureImage{2, 2, {0xFF0000FF, 0, 0, 1}});
    edited = facetry::files::ReadWholeFile(scratch / "edit.png");
  }
  // Half the file still starts with a correct PNG signature, so checking only the beginning would
  // wrongly keep it.
  const std::vector<uint8_t> cutShort(edited.begin(), edited.begin() + edited.size() / 2);
  // stb_image decodes bitmaps too, so a successful decode alone does not prove that the file is a
  // PNG.
  const std::vector<uint8_t> bmp = demo::EncodeBmp24(demo::Picture(8, 4, 0x808080));
  // A FIFO or a device under the name is not read (it would block for ever, or never end) but
  // replaced.
  const auto fifo = [](const fs::path& png) { ASSERT_EQ(::mkfifo(png.c_str(), 0600), 0); };
  const auto zero = [](const fs::path& png) { fs::create_symlink("/dev/zero", png); };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool kept;
    std::function<void(const fs::path&)> make = nullptr;  // instead of the bytes
  };
  const Case cases[] = {
      {"edited", edited, true}, {"empty", {}, false},        {"cut short", cutShort, false},
      {"a BMP", bmp, false},    {"a FIFO", {}, false, fifo}, {"a device", {}, false, zero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetFolder folder;
    const fs::path png = folder.dir / "T_00004000.png";
    auto past = fs::file_time_type::clock::now();
    // The special files are not written or dated like the others: opening a FIFO for writing would
    // block until something reads it.
    if (c.make) {
      c.make(png);
    } else {
      testing_support::WriteBytes(png, c.bytes);
      // Setting the time back by an hour makes a rewrite visible even where the file system's
      // clock is coarse or the new bytes are the same.
      past = fs::last_write_time(png) - std::chrono::hours(1);
      fs::last_write_time(png, past);
    }
    std::ostringstream log;

    const TextureImage image = TextureCache::CreateTexture(
        folder.sheets, 0, Request(0x4000, 2, 2, 8, 4), {folder.dir.path(), &log});
    // Holds for the kept PNG too: the returned texels come from the sheet, not from the file the
    // user edited.
    EXPECT_EQ(image.texels, PatternRect(2, 2, 8, 4));
    if (c.kept) {
      // Same bytes, same time and an empty log: keeping a file leaves no trace at all.
      EXPECT_EQ(facetry::files::ReadWholeFile(png), c.bytes);
      EXPECT_EQ(fs::last_write_time(png), past);
      EXPECT_EQ(log.str(), "");
    } else {
      // A replaced file holds the sheet's rectangle, and the log names its path, so that the user
      // learns of the replacement.
      EXPECT_EQ(ReadPng(png).texels, image.texels);
      EXPECT_NE(log.str().find("notice: " + png.string() + " is not a readable PNG"),
                std::string::npos)
          << log.str();
    }
  }
}

TEST(CreateTexture, WritesThePngIntoItsOwnFolderWhenGivenOne) {
  SheetFolder folder;
  TempDir out;
  // Without the last argument the PNG goes beside the sheets, as in the tests above; with it, the
  // sheets' folder is only read.
  TextureCache::CreateTexture(folder.sheets, 0, Request(0x4000, 0, 0, 4, 4), {out.path()});
  EXPECT_EQ(FilesIn(out.path()), std::vector<std::string>{"T_00004000.png"});
  EXPECT_EQ(FilesIn(folder.dir.path()).size(), 1u);  // the sheet alone
}

TEST(CreateTexture, RefusesRowsFrom1536BeforeReadingAnySheet) {
  struct Case {
    int32_t Y, Height;
  };
  // Y and Y + Height are both held to the limit. 1529 + 8 = 1537 is one row too many. Y 1536 with
  // Height -4 ends at 1532, so a check of the sum alone would let it through. Two INT32_MAX values
  // overflow a 32-bit sum.
  const Case refused[] = {{1537 - 8, 8}, {1536, 8}, {1536, 0},
                          {1536, -4},    {2000, 1}, {INT32_MAX, INT32_MAX}};
  TempDir empty;  // no sheets: a refusal must come before any sheet is looked for
  TextureCache::SheetSet8 sheets{empty.path(), {}};
  for (const Case& c : refused) {
    const DataError error = CatchDataError(
        [&] { TextureCache::CreateTexture(sheets, 0, Request(0x4000, 0, c.Y, 8, c.Height)); });
    EXPECT_EQ(error.fault(), Fault::BadData) << error.what();
    // The message has to name the texture, the offending Y and the limit, so that a user can find
    // the bad entry in the data.
    const std::string message = error.what();
    EXPECT_NE(message.find("00004000"), std::string::npos) << message;
    EXPECT_NE(message.find("Y " + std::to_string(c.Y)), std::string::npos) << message;
    EXPECT_NE(message.find("1536"), std::string::npos) << message;
  }
  EXPECT_TRUE(FilesIn(empty.path()).empty());

  // A sheet of exactly 1536 rows lets the last allowed rectangle, rows 1528 to 1535, be cut for
  // real.
  SheetFolder tall(0, 8, 1536);
  const TextureImage last =
      TextureCache::CreateTexture(tall.sheets, 0, Request(0x4000, 0, 1536 - 8, 8, 8));
  EXPECT_EQ(last.texels, PatternRect(0, 1528, 8, 8));
}

// Without a sheet, a texture is held to the rows alone, and refused by them as CreateTexture
// refuses it.
TEST(RectangleFits, AnAbsentSheetLeavesOnlyTheRuleOfTheRows) {
  const TextureCache::SheetSize absent = TextureCache::kAbsentSheet;
  // Columns 992 to 5087 would leave a 1024-wide sheet, but with no sheet there is no width to
  // break. The rows end at 1024 + 512 = 1536, exactly the limit, and so pass.
  EXPECT_TRUE(TextureCache::RectangleFits(Request(0x4000, 992, 1024, 4096, 512), absent.width,
                                          absent.height));
  // Against a real sheet the same request fails on its width alone, as 1536 rows fit into 2048.
  EXPECT_FALSE(TextureCache::RectangleFits(Request(0x4000, 992, 1024, 4096, 512), 1024, 2048));
  EXPECT_NO_THROW(TextureCache::CheckTextureRows(Request(0x4000, 992, 1024, 4096, 512), 0));
  // One rectangle that ends a row too late and one that starts at the limit; RectangleFits and
  // CheckTextureRows must agree on both.
  for (const int32_t Y : {1537 - 8, 1536}) {
    const TextureCache::TextureRequest request = Request(0x4000, 0, Y, 8, 8);
    EXPECT_FALSE(TextureCache::RectangleFits(request, absent.width, absent.height)) << Y;
    const DataError error = CatchDataError([&] { TextureCache::CheckTextureRows(request, 0); });
    EXPECT_EQ(error.fault(), Fault::BadData) << Y;
    EXPECT_NE(std::string(error.what()).find("1536"), std::string::npos) << error.what();
  }
}

TEST(CreateTexture, RefusesRectanglesOutsideTheSheetNamingIt) {
  struct Case {
    int32_t X, Y, Width, Height;
  };
  // Measured against 40 x 32: 33 + 8 = 41 and 25 + 8 = 33 are each one too far. Negative positions
  // and sizes that are zero or negative are refused as well. X 1 with Width INT32_MAX would
  // overflow a 32-bit sum to a negative value that looks as if it fits.
  const Case refused[] = {{33, 0, 8, 8},        {0, 25, 8, 8},       {-1, 0, 8, 8}, {0, -1, 8, 8},
                          {0, 0, 0, 8},         {0, 0, 8, 0},        {0, 0, -8, 8}, {40, 0, 1, 1},
                          {1, 0, INT32_MAX, 1}, {INT32_MAX, 0, 1, 1}};
  // Index 3 is the sheet that a non-zero Sheet with Mode 0 selects, which is why the requests here
  // pass 4096 and the message names texture0_1.bmp.
  SheetFolder folder(3);
  for (const Case& c : refused) {
    const DataError error = CatchDataError([&] {
      TextureCache::CreateTexture(folder.sheets, 0,
                                  Request(0x4000, c.X, c.Y, c.Width, c.Height, 4096));
    });
    EXPECT_EQ(error.fault(), Fault::BadData);
    const std::string message = error.what();
    EXPECT_NE(message.find("texture0_1.bmp"), std::string::npos) << message;
    EXPECT_NE(message.find("X " + std::to_string(c.X)), std::string::npos) << message;
  }
  // A refusal comes before anything is written.
  EXPECT_FALSE(fs::exists(folder.dir / "T_00004000.png"));
  // The sheet's last column and row are inside.
  EXPECT_EQ(
      TextureCache::CreateTexture(folder.sheets, 0, Request(0x4000, 32, 24, 8, 8, 4096)).texels,
      PatternRect(32, 24, 8, 8));
}

TEST(CreateTexture, MissingSheetIsMissingInputNamingIt) {
  SheetFolder folder(0);
  // The last argument, Mode 1, selects sheet 4, while the folder holds sheet 0 only. The error
  // must name the sheet that was asked for, and no other sheet may be used instead.
  const DataError error = CatchDataError(
      [&] { TextureCache::CreateTexture(folder.sheets, 0, Request(0x4000, 0, 0, 8, 8, 0, 1)); });
  EXPECT_EQ(error.fault(), Fault::MissingInput);
  EXPECT_NE(std::string(error.what()).find("texture0_0a.bmp"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder.dir / "T_00004000.png"));
}

TEST(WritePng, KeepsEveryChannelIncludingPartialAlpha) {
  TempDir dir;
  // 0x12345678 has four different bytes, so two swapped channels would show. The values with alpha
  // 0x80 and 0x40 would come back changed if colours were multiplied by alpha on the way.
  TextureImage image{
      3, 2, {0x00000000, 0x80FF0000, 0xFF00FF00, 0x400000FF, 0x12345678, 0xFFFFFFFF}};
  TextureCache::WritePng(dir / "t.png", image);
  const TextureImage back = ReadPng(dir / "t.png");
  EXPECT_EQ(back.Width, 3);
  EXPECT_EQ(back.Height, 2);
  EXPECT_EQ(back.texels, image.texels);
}

TEST(WritePng, FailuresAreWriteFailedAndLeaveNoFile) {
  TempDir dir;
  const TextureImage good{1, 1, {0xFF000000}};
  // The parent folder does not exist, and WritePng must not create it, as the empty listing at the
  // end confirms.
  const DataError noFolder =
      CatchDataError([&] { TextureCache::WritePng(dir / "absent" / "t.png", good); });
  EXPECT_EQ(noFolder.fault(), Fault::WriteFailed);

  // Claims 16 texels but holds one; encoding it would read past the end of the vector, so it has
  // to be refused by its size.
  const TextureImage shortImage{4, 4, {0xFF000000}};
  const DataError wrongSize =
      CatchDataError([&] { TextureCache::WritePng(dir / "t.png", shortImage); });
  EXPECT_EQ(wrongSize.fault(), Fault::WriteFailed);
  // Covers both failures: neither a PNG nor a temporary file remains.
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

}  // namespace
