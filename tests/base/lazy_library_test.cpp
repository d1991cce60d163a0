/*
 * Looks up symbols through LazyLibrary in a library that loads and in one that does not, with
 * Problem() telling the two apart.
 */
#include "base/lazy_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using facetry::LazyLibrary;

TEST(LazyLibraryTest, FindsFunctionsOrSaysWhyTheLibraryIsMissing) {
  LazyLibrary zlib("libz.so.1");
  using Version = const char* (*)();
  const auto version = facetry::LazyFunction<Version>(zlib, "zlibVersion");
  // Ends the test on null, because the next line calls through this pointer.
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 1), "1");
  EXPECT_EQ(zlib.Problem(), "");
  EXPECT_EQ(zlib.Symbol("no_such_function"), nullptr);

  LazyLibrary missing("libfacetry-absent.so.9");
  EXPECT_EQ(missing.Symbol("anything"), nullptr);
  EXPECT_NE(missing.Problem().find("libfacetry-absent.so.9"), std::string::npos)
      << missing.Problem();
}

}  // namespace
