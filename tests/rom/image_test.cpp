#include "rom/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "rom/sets.h"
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

// Word indices from a model table reach far past 32 bits of byte offset; the message and the
// place give the whole offset (0x7FFFFFFF once came out as 0xFFFFFFFC), and an index whose offset
// passes 64 bits never wraps round to a write near the start.
TEST(ImageTest, OffsetsPast32BitsAreReportedWhole) {
  Image image("TgpModel", 8);
  struct Case {
    std::function<void()> access;
    uint64_t offset;
    const char* says;
  };
  const Case cases[] = {
      {[&] { image.Word32(0x7FFFFFFF); }, 0x1FFFFFFFC, "0x1FFFFFFFC"},
      {[&] { image.Word16(0x80000000); }, 0x100000000, "0x100000000"},
      {[&] { image.SetWord32(0xFFFFFFFF, 1); }, 0x3FFFFFFFC, "0x3FFFFFFFC"},
      {[&] { image.SetWord32(UINT64_MAX / 4 + 1, 1); }, UINT64_MAX, "0xFFFFFFFFFFFFFFFF"},
      {[&] { image.SetWord16(UINT64_MAX / 2 + 1, 1); }, UINT64_MAX, "0xFFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    try {
      c.access();
      ADD_FAILURE() << c.says << " was accepted";
    } catch (const DataError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("byte offset ") + c.says + " lies"),
                std::string::npos)
          << e.what();
      EXPECT_EQ(e.place().address, c.offset);
    }
  }
  EXPECT_TRUE(
      std::all_of(image.bytes.begin(), image.bytes.end(), [](uint8_t b) { return b == 0; }));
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
