/*
 * Pins the zero padding of text and of hex numbers, where the width is a minimum and longer input
 * is never cut.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace {

using facetry::Hex;
using facetry::HexDigits;
using facetry::ZeroPad;

TEST(ZeroPadTest, PadsToWidthAndLeavesLongerTextAlone) {
  EXPECT_EQ(ZeroPad("5", 2), "05");
  EXPECT_EQ(ZeroPad("", 2), "00");
  EXPECT_EQ(ZeroPad("AB", 2), "AB");
  EXPECT_EQ(ZeroPad("ABC", 2), "ABC");
  EXPECT_EQ(ZeroPad("4000", 8), "00004000");
}

TEST(HexTest, UpperCaseZeroPaddedWithAndWithoutPrefix) {
  EXPECT_EQ(HexDigits(0xA, 2), "0A");
  EXPECT_EQ(HexDigits(0xFF, 2), "FF");
  EXPECT_EQ(HexDigits(0x123, 2), "123");
  EXPECT_EQ(HexDigits(0xFFFFFFFF, 8), "FFFFFFFF");
  EXPECT_EQ(HexDigits(0, 1), "0");
  EXPECT_EQ(HexDigits(0, 8), "00000000");
  EXPECT_EQ(Hex(0x0283FBB4), "0x0283FBB4");
  EXPECT_EQ(Hex(0), "0x00000000");
  // The width counts digits without the prefix, so 4 gives six characters; when it is left out,
  // eight digits are written.
  EXPECT_EQ(Hex(0x1F, 4), "0x001F");
}

}  // namespace
