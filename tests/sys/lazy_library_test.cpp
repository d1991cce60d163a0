#include <gtest/gtest.h>

#include <string>

#include "sys/mapping.h"

namespace {

using facetry::LazyLibrary;

TEST(LazyLibraryTest, FindsFunctionsOrSaysWhyTheLibraryIsMissing) {
  LazyLibrary zlib("libz.so.1", "zlib 1.0");
  zlib.Require("zlibVersion");
  using Version = const char* (*)();
  const auto version = facetry::LazyFunction<Version>(zlib, "zlibVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 1), "1");
  EXPECT_EQ(zlib.Problem(), "");
  EXPECT_EQ(zlib.Symbol("no_such_function"), nullptr);

  LazyLibrary missing("libfacetry-absent.so.9", "absent 9");
  EXPECT_EQ(missing.Symbol("anything"), nullptr);
  EXPECT_NE(missing.Problem().find("libfacetry-absent.so.9"), std::string::npos)
      << missing.Problem();
}

// An older release that loads but lacks a function the program calls is not used at all, and
// says what it lacks and which release has it.
TEST(LazyLibraryTest, ALibraryLackingARequiredFunctionIsNotUsed) {
  LazyLibrary old("libz.so.1", "zlib 99.0");
  for (const char* name : {"zlibVersion", "zlib_future_call", "deflate", "zlib_other_call"})
    old.Require(name);
  EXPECT_EQ(old.Symbol("zlibVersion"), nullptr);
  EXPECT_EQ(old.Problem(),
            "libz.so.1 lacks zlib_future_call, zlib_other_call: zlib 99.0 or later is needed");
}

}  // namespace
