/*
 * Checks the RGBA encoder by round trip. Make builds repeatable pixels with a chosen number of
 * colours, EncodeRgba turns them into PNG bytes, and DecodeBoth reads those with libspng and
 * stb_image, which must agree with each other before the result is compared with the source. Bad
 * sizes are expected to throw std::invalid_argument.
 */
#include "base/png.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <stb_image.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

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
    // The multiplier is odd, so distinct indexes stay distinct even in the low 24 bits that become
    // the colour. Index 1 gives 0x9E3779B1: red B1, green 79, blue 37, and alpha 9E raised to FE
    // because c is odd.
    const uint32_t c = colours ? (noise >> 8) % colours * 2654435761u : noise;
    const uint8_t alpha = opaque ? 0xFF : uint8_t(c >> 24 | ((c & 1) ? 0xF0 : 0));
    image.rgba.insert(image.rgba.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), alpha});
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
  // SPNG_DECODE_TRNS applies the tRNS chunk; without it the translucent palette images would come
  // back opaque.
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
  // Type 3 is a palette, 2 RGB, 6 RGBA. The palette depth is the least that holds the indexes, so
  // 16 colours need 4 bits; the strip's 300 pixels exceed the 256 entries a palette can have.
  const Case cases[] = {
      {"one pixel", Make(1, 1, 1, true), 3, 1},
      {"two colours, odd width", Make(13, 5, 2, false), 3, 1},
      {"four colours", Make(7, 9, 4, true), 3, 2},
      {"sixteen colours, translucent", Make(33, 17, 16, false), 3, 4},
      {"256 colours", Make(64, 64, 256, false), 3, 8},
      {"many colours, opaque", Make(65, 40, 0, true), 2, 8},
      {"many colours, translucent", Make(40, 65, 0, false), 6, 8},
      {"a tall strip", Make(1, 300, 0, false), 6, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> png = EncodeRgba(c.image.width, c.image.height, c.image.rgba);
    // Stops before the fixed offsets below are read: 8 signature bytes and a 25-byte IHDR chunk
    // make 33.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], c.bitDepth);  // IHDR's bit depth and colour type
    EXPECT_EQ(png[25], c.colourType);
    int colourType = -1;
    EXPECT_EQ(DecodeBoth(png, colourType), c.image.rgba);
  }
}

TEST(PngEncoder, RefusesSizesAndBuffersThatDoNotAgree) {
  const std::vector<uint8_t> four(16);
  EXPECT_THROW(EncodeRgba(0, 4, {}), std::invalid_argument);
  EXPECT_THROW(EncodeRgba(2, 0, {}), std::invalid_argument);
  EXPECT_THROW(EncodeRgba(2, 3, four), std::invalid_argument);
  EXPECT_THROW(EncodeRgba(0x80000000u, 1, four), std::invalid_argument);
  // Needs 2^62 bytes, a product that would wrap to 0 in 32 bits.
  EXPECT_THROW(EncodeRgba(0x40000000u, 0x40000000u, four), std::invalid_argument);
}

}  // namespace
