#include "rom/image.h"

#include <gtest/gtest.h>

#include "base/data_error.h"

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
