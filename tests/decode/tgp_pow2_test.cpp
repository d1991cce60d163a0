/*
 * Checks power-of-two scaling of signed 32-bit values, where division drops the fraction and
 * multiplication, which also accepts negative exponents, must round or throw DataError.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "base/data_error.h"
#include "decode/tgp.h"

namespace {

struct Pow2Case {
  int32_t x, n, quotient;
};

TEST(Pow2Test, QuotientsTruncateTowardZeroAndProductsRoundHalfToEven) {
  // The negative rows tell division from an arithmetic shift: -257 / 256 is -1, where a shift
  // gives -2.
  const Pow2Case cases[] = {
      {0x83FBB4, 2, 0x20FEED},
      {-1, 8, 0},
      {-257, 8, -1},
      {static_cast<int32_t>(0xFF808080), 8, -32639},
      {static_cast<int32_t>(0xFF808080), 16, -127},
      {INT32_MIN, 30, -2},
  };
  for (const Pow2Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(TGP::DivPow2(c.x, c.n), c.quotient);
  }
  EXPECT_EQ(TGP::MulPow2(0x83FBB4, 4), 0x83FBB40);
  EXPECT_EQ(TGP::MulPow2(-3, 4), -48);
  // Negative n: the object index of an address, quotient rounded half to even.
  EXPECT_EQ(TGP::MulPow2(0x83FBB4, -2), 0x20FEED);
  EXPECT_EQ(TGP::MulPow2(0x83FBB6, -2), 0x20FEEE);  // 0x20FEED.5 goes to the even neighbour
  EXPECT_EQ(TGP::MulPow2(0xA, -2), 2);              // 2.5
  EXPECT_EQ(TGP::MulPow2(0x7, -2), 2);              // 1.75
  EXPECT_EQ(TGP::MulPow2(-6, -2), -2);              // -1.5
}

TEST(Pow2Test, ResultsBeyondThirtyTwoBitsAreRefused) {
  // The quotient would be 0, which fits, so the exponent itself is refused; 30 is accepted above.
  EXPECT_THROW(TGP::DivPow2(1, 31), facetry::DataError);
  EXPECT_THROW(TGP::DivPow2(1, -1), facetry::DataError);
  EXPECT_THROW(TGP::MulPow2(1, 31), facetry::DataError);
  EXPECT_THROW(TGP::MulPow2(INT32_MIN, 1), facetry::DataError);
  // -2^31 just fits, while +2^31 is one past INT32_MAX, so exponent 31 depends on the operand.
  EXPECT_EQ(TGP::MulPow2(-1, 31), INT32_MIN);
  EXPECT_EQ(TGP::MulPow2(1, 30), 1 << 30);
}

}  // namespace
