#include "rom/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "rom/chips.h"
#include "rom_set.h"
#include "test_support.h"

namespace {

using facetry::DataError;
using facetry::Image;

TEST(ImageTest, ReadsLittleEndianWordsAndRefusesReadsPastTheEnd) {
  Image image("Tgp2Model", 8);
  image.bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(image.Word32(1), 0x88776655u);
  EXPECT_EQ(image.Word32AtByte(1), 0x55443322u);
  EXPECT_EQ(image.Word16(3), 0x8877u);
  try {
    image.Word32(2);
    FAIL() << "read past the end was accepted";
  } catch (const DataError& e) {
    EXPECT_EQ(e.exitCode(), 3);
    EXPECT_NE(std::string(e.what()).find("Tgp2Model"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("0x00000008"), std::string::npos);
    EXPECT_EQ(e.place().file, "Tgp2Model");
    EXPECT_EQ(e.place().address, 8u);
  }
  EXPECT_THROW(image.Word32AtByte(5), DataError);
  EXPECT_THROW(image.Word32(UINT64_MAX), DataError);
  EXPECT_THROW(image.Word16(4), DataError);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Counting(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 13 + (i >> 12) + seed);
  return bytes;
}

// An image file is mapped page by page: the file's bytes as far as it reaches (a partial last
// page included), the image's earlier bytes beyond, and writes to the image never reach the file.
TEST(ImageTest, FileBytesAsFarAsTheFileReachesAndWritesStayInMemory) {
  const size_t page = facetry::files::PageSize();
  testing_support::TempDir dir;
  Image image("Tgp2Textures", 3 * page + 100);
  image.bytes.assign(image.size(), 0xEE);
  const std::vector<uint8_t> shortFile = Counting(page + 10, 1);
  testing_support::WriteBytes(dir / "short.bin", shortFile);
  EXPECT_EQ(facetry::ReadImageFile(image, dir / "short.bin"), page + 10);
  std::vector<uint8_t> expected = shortFile;
  expected.resize(image.size(), 0xEE);
  EXPECT_TRUE(image.bytes == expected);

  const std::vector<uint8_t> longFile = Counting(4 * page, 2);
  testing_support::WriteBytes(dir / "long.bin", longFile);
  EXPECT_EQ(facetry::ReadImageFile(image, dir / "long.bin"), image.size());
  EXPECT_TRUE(image.bytes ==
              std::vector<uint8_t>(longFile.begin(), longFile.begin() + long(image.size())));
  image.SetWord32(0, 0x01020304);
  image.bytes[2 * page] = 0x77;
  EXPECT_EQ(image.Word32(0), 0x01020304u);
  EXPECT_EQ(image.bytes[2 * page], 0x77);
  EXPECT_EQ(rom_set::ReadFile(dir / "long.bin"), longFile);

  // A copy is its own memory.
  Image copy = image;
  copy.SetWord32(0, 0);
  EXPECT_EQ(image.Word32(0), 0x01020304u);
}

}  // namespace
