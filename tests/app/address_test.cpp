/*
 * Runs a table of texts through ParseAddress and checks both results of each call: the returned
 * problem, which is empty on success, and the address written through the reference.
 */
#include "app/address.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(ParseAddressTest, TakesOneToEightHexDigitsWithOrWithoutPrefix) {
  struct Case {
    const char* text;
    bool accepted;
    int32_t address;
  };
  const Case cases[] = {
      {"0283FBB4", true, 0x0283FBB4},
      {"0x0283fbb4", true, 0x0283FBB4},
      {"0X1", true, 1},
      {"0", true, 0},
      {"FFFFFFFF", true, -1},  // above 0x7FFFFFFF wraps to negative
      {"80000000", true, INT32_MIN},
      {"123456789", false, 0},
      {"0x", false, 0},
      {"", false, 0},
      {"12G4", false, 0},
      {"-1", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 0x55, so the last check shows that a refused text such as "12G4" leaves the
    // caller's value alone.
    int32_t address = 0x55;
    const std::string problem = facetry::app::ParseAddress(c.text, address);
    EXPECT_EQ(problem.empty(), c.accepted) << c.text << ": " << problem;
    EXPECT_EQ(address, c.accepted ? c.address : 0x55) << c.text;
  }
}

}  // namespace
