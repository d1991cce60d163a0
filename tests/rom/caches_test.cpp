#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/data_error.h"
#include "rom/sets.h"
#include "rom_set.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::ChipRow;
using facetry::DataError;
using facetry::Image;
using facetry::Interleave;
using testing_support::TempDir;

TEST(CachesTest, FillsAsFarAsTheFileReaches) {
  TempDir dir;
  Image image("Test", 16);
  rom_set::WriteFile(dir / "ten.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(facetry::ReadImageFile(image, dir / "ten.bin"), 10u);
  EXPECT_EQ(image.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0}));
  rom_set::WriteFile(dir / "long.bin", std::vector<uint8_t>(20, 0x55));
  EXPECT_EQ(facetry::ReadImageFile(image, dir / "long.bin"), 16u);
  EXPECT_EQ(image.bytes, std::vector<uint8_t>(16, 0x55));
  try {
    facetry::ReadImageFile(image, dir / "absent.bin");
    FAIL() << "an absent file was read";
  } catch (const DataError& e) {
    EXPECT_EQ(e.exitCode(), 2);
    EXPECT_FALSE(fs::exists(dir / "absent.bin"));
  }
}

TEST(CachesTest, WritesTheWholeImageOrNothing) {
  TempDir dir;
  Image image("Test", 4096);
  image.bytes.assign(4096, 0x5A);
  // A longer old file is replaced, not overwritten in place.
  rom_set::WriteFile(dir / "cache.bin", std::vector<uint8_t>(5000, 1));
  facetry::WriteImageFile(image, dir / "cache.bin");
  EXPECT_EQ(rom_set::ReadFile(dir / "cache.bin"), image.bytes);

  // A write that cannot complete (here the rename onto a folder fails) leaves no file behind.
  fs::create_directories(dir / "blocked.bin" / "inside");
  try {
    facetry::WriteImageFile(image, dir / "blocked.bin");
    FAIL() << "the write was reported as done";
  } catch (const DataError& e) {
    EXPECT_EQ(e.fault(), facetry::Fault::WriteFailed);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blocked.bin", "cache.bin"}));
}

TEST(CachesTest, InterruptedWriteLeavesTheOldCacheWhole) {
  TempDir dir;
  rom_set::WriteFile(dir / "cache.bin", std::vector<uint8_t>(64, 7));
  {
    facetry::files::AtomicFile file(dir / "cache.bin");
    file.Write(std::vector<uint8_t>(10, 9));
  }  // destroyed without Commit, as when the process is interrupted by an exception
  EXPECT_EQ(rom_set::ReadFile(dir / "cache.bin"), std::vector<uint8_t>(64, 7));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The assembly goes straight into the cache file's pages: the file and the image hold the same
// bytes as an assembly in memory, its record entry has the checksum of those bytes, later writes
// to the image stay out of the file, and a cache that cannot be created is a warning with the
// image assembled all the same and no entry.
TEST(CachesTest, AssemblyIntoItsCacheWritesTheImageOnceAndKeepsItPrivate) {
  TempDir dir;
  const uint32_t n = 3 * 4096 + 6;
  rom_set::WriteFile(dir / "a", rom_set::ChipBytes("a", n));
  rom_set::WriteFile(dir / "b", rom_set::ChipBytes("b", n));
  const std::vector<ChipRow> rows = {{Interleave::PairWords, {{{"a"}}, {{"b"}}}, 8, n}};
  Image expected("Test", 2 * n + 20);
  facetry::AssembleImage(expected, dir.path(), rows);

  Image image("Test", 2 * n + 20);
  std::ostringstream log;
  const facetry::CacheFile cache{"cache.bin", rows};
  const std::vector<facetry::ChipStamp> stamps = {{"a", n, 1, 2}};
  const auto entry = facetry::AssembleIntoCache(image, dir.path(), dir.path(), cache, stamps, log);
  EXPECT_EQ(log.str(), "");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->cache, "cache.bin");
  EXPECT_EQ(entry->size, expected.size());
  EXPECT_EQ(entry->checksum, facetry::CacheChecksum(expected.bytes));
  EXPECT_EQ(entry->chips, stamps);
  EXPECT_TRUE(image.bytes == expected.bytes);
  EXPECT_TRUE(rom_set::ReadFile(dir / "cache.bin") == expected.bytes);
  image.SetWord32(0, 0xDEADBEEF);
  EXPECT_EQ(image.Word32(0), 0xDEADBEEFu);
  EXPECT_TRUE(rom_set::ReadFile(dir / "cache.bin") == expected.bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);

  // Where the blocks cannot be claimed, the image is assembled in memory and written.
  {
    facetry::files::SetFaultHook([](facetry::files::Step s, const fs::path&) {
      return s == facetry::files::Step::Allocate ? EOPNOTSUPP : 0;
    });
    fs::remove(dir / "cache.bin");
    Image again("Test", 2 * n + 20);
    const auto written =
        facetry::AssembleIntoCache(again, dir.path(), dir.path(), cache, stamps, log);
    facetry::files::SetFaultHook(nullptr);
    ASSERT_TRUE(written.has_value()) << log.str();
    EXPECT_EQ(written->checksum, entry->checksum);
    EXPECT_TRUE(again.bytes == expected.bytes);
    EXPECT_TRUE(rom_set::ReadFile(dir / "cache.bin") == expected.bytes);
  }
  Image uncached("Test", 2 * n + 20);
  EXPECT_FALSE(
      facetry::AssembleIntoCache(uncached, dir.path(), dir / "absent", cache, stamps, log));
  EXPECT_NE(log.str().find("warning: Test is not cached"), std::string::npos) << log.str();
  EXPECT_TRUE(uncached.bytes == expected.bytes);
}

}  // namespace
