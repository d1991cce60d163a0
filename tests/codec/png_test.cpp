#include "codec/png.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using facetry::png::EncodeRgb;
using facetry::png::EncodeRgba;

struct Image {
  uint32_t width, height;
  std::vector<uint8_t> rgba;
};

// colours: how many distinct colours to cycle through (0: every pixel its own); alpha: 255 for
// an opaque image, otherwise alpha varies with the pixel.
Image Make(uint32_t width, uint32_t height, uint32_t colours, bool opaque) {
  Image image{width, height, {}};
  uint32_t noise = 7;
  for (uint32_t i = 0; i < width * height; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const uint32_t c = colours ? (noise >> 8) % colours * 2654435761u : noise;
    const uint8_t alpha = opaque ? 0xFF : uint8_t(c >> 24 | ((c & 1) ? 0xF0 : 0));
    image.rgba.insert(image.rgba.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), alpha});
  }
  return image;
}

// The cut of a keyed texture: every third pixel transparent black, the rest as they are;
// `black`: and one opaque black pixel, which a transparent black would then hide.
Image Keyed(Image image, bool black) {
  for (size_t i = 0; i < image.rgba.size(); i += 12) std::fill_n(image.rgba.begin() + i, 4, 0);
  if (black) image.rgba[4] = image.rgba[5] = image.rgba[6] = 0, image.rgba[7] = 255;
  return image;
}

// Runs of one opaque colour, of every length from 1 to 17 in turn and across rows: a run ends at
// every byte of the words the encoder compares at once, and the next colour differs from it
// first in its red, green or blue.
Image Runs(uint32_t width, uint32_t height) {
  constexpr uint8_t kColours[5][3] = {{0, 0, 0}, {0, 0, 9}, {0, 9, 9}, {9, 0, 9}, {9, 9, 0}};
  Image image{width, height, {}};
  const size_t size = size_t(width) * height * 4;
  for (uint32_t run = 0, length = 1; image.rgba.size() < size; ++run, length = length % 17 + 1)
    for (uint32_t k = 0; k < length && image.rgba.size() < size; ++k) {
      const uint8_t* c = kColours[run % 5];
      image.rgba.insert(image.rgba.end(), {c[0], c[1], c[2], 255});
    }
  return image;
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Decoded by two independent readers, each to RGBA8; the colour type found is returned too.
std::vector<uint8_t> DecodeBoth(const std::vector<uint8_t>& png, int& colourType) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  EXPECT_EQ(spng_set_png_buffer(ctx.get(), png.data(), png.size()), 0);
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
  colourType = ihdr.color_type;
  size_t size = 0;
  EXPECT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size), 0);
  std::vector<uint8_t> spng(size);
  EXPECT_EQ(spng_decode_image(ctx.get(), spng.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), 0);

  int w = 0, h = 0, n = 0;
  std::unique_ptr<uint8_t, void (*)(void*)> stb(
      stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4), stbi_image_free);
  EXPECT_TRUE(stb) << stbi_failure_reason();
  if (stb) {
    EXPECT_EQ(std::vector<uint8_t>(stb.get(), stb.get() + size_t(w) * h * 4), spng);
  }
  return spng;
}

TEST(PngEncoder, PixelsComeBackExactlyInTheSmallestColourType) {
  struct Case {
    const char* what;
    Image image;
    int colourType;
    int bitDepth;
  };
  const Case cases[] = {
      {"one pixel", Make(1, 1, 1, true), 3, 1},
      {"two colours, odd width", Make(13, 5, 2, false), 3, 1},
      {"four colours", Make(7, 9, 4, true), 3, 2},
      {"sixteen colours, translucent", Make(33, 17, 16, false), 3, 4},
      {"256 colours", Make(64, 64, 256, false), 3, 8},
      {"many colours, opaque", Make(65, 40, 0, true), 2, 8},
      {"many colours, translucent", Make(40, 65, 0, false), 6, 8},
      {"a tall strip", Make(1, 300, 0, false), 6, 8},
      {"runs of every length", Runs(37, 11), 3, 4},
      {"many colours, keyed", Keyed(Make(37, 21, 0, true), false), 2, 8},
      {"many colours, keyed, an opaque black", Keyed(Make(37, 21, 0, true), true), 6, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> png = EncodeRgba(c.image.width, c.image.height, c.image.rgba);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], c.bitDepth);  // IHDR's bit depth and colour type
    EXPECT_EQ(png[25], c.colourType);
    int colourType = -1;
    EXPECT_EQ(DecodeBoth(png, colourType), c.image.rgba);
  }
}

// An opaque image given as RGB is written as it is as RGBA, byte for byte.
TEST(PngEncoder, RgbPixelsAreWrittenAsTheirOpaqueRgba) {
  Image black = Make(40, 30, 0, true);
  std::fill_n(black.rgba.begin() + 400, 8, 0);  // opaque black stays opaque
  black.rgba[403] = black.rgba[407] = 255;
  const Image images[] = {Make(1, 1, 1, true),
                          Make(13, 5, 2, true),
                          Make(33, 17, 16, true),
                          Make(64, 64, 256, true),
                          Make(65, 40, 0, true),
                          Runs(37, 11),
                          Runs(1, 90),
                          black};
  for (const Image& image : images) {
    SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height));
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < image.rgba.size(); i += 4)
      rgb.insert(rgb.end(), image.rgba.begin() + long(i), image.rgba.begin() + long(i) + 3);
    const std::vector<uint8_t> png = EncodeRgb(image.width, image.height, rgb);
    EXPECT_EQ(png, EncodeRgba(image.width, image.height, image.rgba));
    int colourType = -1;
    EXPECT_EQ(DecodeBoth(png, colourType), image.rgba);
  }
}

uint32_t BigEndian(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
         bytes[at + 3];
}

// The filter type of each row, read back from the image data.
std::vector<int> FilterTypes(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> idat;
  uint32_t width = 0, height = 0;
  size_t bits = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = BigEndian(png, at);
    const std::string type(png.begin() + long(at) + 4, png.begin() + long(at) + 8);
    if (type == "IHDR") {
      width = BigEndian(png, at + 8);
      height = BigEndian(png, at + 12);
      const int colourType = png[at + 17];
      bits = size_t(png[at + 16]) * (colourType == 6 ? 4 : colourType == 2 ? 3 : 1);
    }
    if (type == "IDAT")
      idat.insert(idat.end(), png.begin() + long(at) + 8, png.begin() + long(at) + 8 + length);
    at += 12 + length;
  }
  const size_t rowBytes = (width * bits + 7) / 8;
  std::vector<uint8_t> rows((rowBytes + 1) * height);
  uLongf size = rows.size();
  EXPECT_EQ(uncompress(rows.data(), &size, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(size, rows.size());
  std::vector<int> types;
  for (uint32_t y = 0; y < height; ++y) types.push_back(rows[y * (rowBytes + 1)]);
  return types;
}

// Opaque or not, images each row of which some filter predicts best, at widths that leave the
// vector loops a remainder or none: every filter is taken somewhere, and undone exactly.
TEST(PngEncoder, EveryFilterIsTakenAndUndoneExactly) {
  using Texel = std::array<uint8_t, 4>;
  struct Pattern {
    const char* what;
    Texel (*texel)(uint32_t x, uint32_t y, uint32_t noise);
  };
  const Pattern patterns[] = {
      {"across",
       [](uint32_t x, uint32_t y, uint32_t n) {
         return Texel{uint8_t(x * 3 + (y * 77 ^ n) % 256), uint8_t(x * 5), uint8_t(y * 50 + n),
                      255};
       }},
      {"down",
       [](uint32_t x, uint32_t y, uint32_t n) {
         return Texel{uint8_t(y * 2 + x * x * 7), uint8_t(x * 91 + y), uint8_t((x * 13) ^ 0x5A),
                      uint8_t(n % 2 ? 255 : 200)};
       }},
      {"diagonal",
       [](uint32_t x, uint32_t y, uint32_t) {
         return Texel{uint8_t(x * 3 + y * 5), uint8_t(x * 7 + y * 2), uint8_t(x + y), 255};
       }},
      {"smooth with noise",
       [](uint32_t x, uint32_t y, uint32_t n) {
         return Texel{uint8_t(x * 2 + y * 2 + n % 5), uint8_t(x + 3 * y + n % 3),
                      uint8_t(128 + n % 7), uint8_t(x * y)};
       }},
      {"noise",
       [](uint32_t, uint32_t, uint32_t n) {
         return Texel{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
       }},
  };
  std::set<int> taken;
  for (const Pattern& pattern : patterns)
    for (const uint32_t width : {1u, 6u, 17u, 64u, 301u}) {
      SCOPED_TRACE(std::string(pattern.what) + ", " + std::to_string(width) + " wide");
      Image image{width, 24, {}};
      uint32_t noise = width;
      for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          noise = noise * 1664525u + 1013904223u;
          const Texel texel = pattern.texel(x, y, noise >> 8);
          image.rgba.insert(image.rgba.end(), texel.begin(), texel.end());
        }
      const std::vector<uint8_t> png = EncodeRgba(image.width, image.height, image.rgba);
      int colourType = -1;
      EXPECT_EQ(DecodeBoth(png, colourType), image.rgba);
      if (colourType == 3) continue;  // few colours: indexed rows are not filtered
      for (const int type : FilterTypes(png)) taken.insert(type);
    }
  EXPECT_EQ(taken, (std::set<int>{0, 1, 2, 3, 4}));
}

// The first IDAT's data: the zlib stream's start.
std::vector<uint8_t> FirstImageData(const std::vector<uint8_t>& png) {
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + BigEndian(png, at))
    if (std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) == "IDAT")
      return {png.begin() + long(at) + 8, png.begin() + long(at) + 8 + BigEndian(png, at)};
  return {};
}

// Small images are written as one block of deflate's fixed codes. A row of one strip of pixels
// in 256 colours, so that its bytes are indexes: a random stretch, a run of one colour, and the
// stretch again `distance` bytes after it begins, for lengths and distances at the edges of
// their codes.
TEST(PngEncoder, SmallImagesTakeEveryLengthAndDistanceCodeExactly) {
  struct Case {
    uint32_t length, distance;
  };
  const Case cases[] = {{3, 3},     {4, 1000},  {10, 11},   {11, 12},    {18, 4097},
                        {34, 35},   {66, 2049}, {130, 257}, {131, 8000}, {227, 228},
                        {257, 258}, {258, 300}, {258, 6145}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " at " + std::to_string(c.distance));
    std::vector<uint32_t> strip;
    for (uint32_t k = 0; k < 32; ++k) strip.push_back(k);  // enough colours for 8-bit indexes
    uint32_t noise = c.length * 31 + c.distance;
    std::vector<uint32_t> stretch;
    for (uint32_t k = 0; k < c.length; ++k) {
      noise = noise * 1664525u + 1013904223u;
      stretch.push_back(noise >> 24);
    }
    strip.insert(strip.end(), stretch.begin(), stretch.end());
    strip.insert(strip.end(), c.distance - std::min(c.distance, c.length), 200u);
    strip.insert(strip.end(), stretch.begin(), stretch.end());
    Image image{uint32_t(strip.size()), 1, {}};
    for (const uint32_t colour : strip)
      image.rgba.insert(image.rgba.end(),
                        {uint8_t(colour), uint8_t(colour * 7), uint8_t(colour >> 1), 255});
    const std::vector<uint8_t> png = EncodeRgba(image.width, image.height, image.rgba);
    int colourType = -1;
    EXPECT_EQ(DecodeBoth(png, colourType), image.rgba);
    const std::vector<uint8_t> zlib = FirstImageData(png);
    ASSERT_GT(zlib.size(), 2u);
    EXPECT_EQ(zlib[2] & 7, 3);  // the final block, of the fixed codes
  }
}

TEST(PngEncoder, RefusesSizesAndBuffersThatDoNotAgree) {
  const std::vector<uint8_t> four(16);
  EXPECT_THROW(EncodeRgba(0, 4, {}), std::invalid_argument);
  EXPECT_THROW(EncodeRgba(2, 0, {}), std::invalid_argument);
  EXPECT_THROW(EncodeRgba(2, 3, four), std::invalid_argument);
  EXPECT_THROW(EncodeRgba(0x80000000u, 1, four), std::invalid_argument);
  EXPECT_THROW(EncodeRgba(0x40000000u, 0x40000000u, four), std::invalid_argument);
  EXPECT_THROW(EncodeRgb(2, 2, four), std::invalid_argument);  // RGBA's length, not RGB's
  EXPECT_THROW(EncodeRgb(0, 4, {}), std::invalid_argument);
}

}  // namespace
