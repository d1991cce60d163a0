#include "codec/picture.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "demo/bmp_writer.h"

namespace {

// What the general decoder reads from the same bytes, as A8R8G8B8.
std::vector<uint32_t> GeneralDecoder(const std::vector<uint8_t>& bytes) {
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
  std::vector<uint32_t> texels;
  for (int i = 0; pixels && i < width * height; ++i) {
    const unsigned char* p = pixels + 4 * i;
    texels.push_back(uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
  }
  stbi_image_free(pixels);
  return texels;
}

// Flips an encoded bottom-up BMP into its top-down form (negative height, rows reversed).
std::vector<uint8_t> TopDown(std::vector<uint8_t> bmp, int32_t width, int32_t height) {
  const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> flipped(bmp.begin(), bmp.begin() + 54);
  for (int32_t row = height - 1; row >= 0; --row)
    flipped.insert(flipped.end(), bmp.begin() + 54 + row * stride,
                   bmp.begin() + 54 + (row + 1) * stride);
  const uint32_t negative = uint32_t(-height);
  for (int k = 0; k < 4; ++k) flipped[22 + k] = uint8_t(negative >> (8 * k));
  return flipped;
}

// The quick reading of plain 24-bit BMPs gives every texel the general decoder gives, padding
// and row order included; a BMP the general decoder refuses is still refused.
TEST(DecodePictureTest, PlainBmpsReadAsTheGeneralDecoderReadsThem) {
  for (const auto& [width, height] : {std::pair{5, 3}, {4, 2}, {1, 1}, {7, 6}}) {
    demo::Picture picture(width, height, 0x102030);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        picture.Set(x, y, uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 7);
    const std::vector<uint8_t> bottomUp = demo::EncodeBmp24(picture);
    for (const std::vector<uint8_t>& bytes : {bottomUp, TopDown(bottomUp, width, height)}) {
      const facetry::Picture decoded = facetry::DecodePicture(bytes, "the test picture", 64);
      EXPECT_EQ(decoded.width, width);
      EXPECT_EQ(decoded.height, height);
      EXPECT_EQ(decoded.texels, GeneralDecoder(bytes)) << width << " x " << height;
      EXPECT_EQ(decoded.texels.front(), 0xFF000007u);
    }
  }
  std::vector<uint8_t> badPlanes = demo::EncodeBmp24(demo::Picture(2, 2, 0));
  badPlanes[26] = 2;
  EXPECT_THROW(facetry::DecodePicture(badPlanes, "the test picture", 64), facetry::DataError);
}

}  // namespace
