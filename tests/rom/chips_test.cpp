/*
 * Checks the way from chip files to an assembled image and on to a cache file. Small hand-written
 * cases fix the byte order, and the parameterised RuleTest compares AssembleImage with the
 * expected bytes that rom_set::Expected builds for each interleave rule. Further tests cover chip
 * lookup and problem reports, then reading, replacing and directly assembling cache files. Each
 * test works in its own TempDir, and several count or list the folder's entries at the end, so an
 * extra file left there makes them fail.
 */
#include "rom/chips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/data_error.h"
#include "base/files.h"
#include "rom_set.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::ChipName;
using facetry::ChipRow;
using facetry::DataError;
using facetry::Image;
using facetry::Interleave;
using testing_support::TempDir;

TEST(ChipsTest, PairWordsPlacesTwoBytesOfEachChipInTurn) {
  TempDir dir;
  rom_set::WriteFile(dir / "a", {0x01, 0x02, 0x03, 0x04});
  rom_set::WriteFile(dir / "b", {0x05, 0x06, 0x07, 0x08});
  Image image("Test", 8);
  // The last two arguments are the image offset and the bytes taken from each chip, so two chips
  // of 4 bytes fill the 8-byte image exactly.
  facetry::ReadChipPairWords(image, dir.path(), {{"a"}}, {{"b"}}, 0, 4);
  EXPECT_EQ(image.bytes, (std::vector<uint8_t>{0x01, 0x02, 0x05, 0x06, 0x03, 0x04, 0x07, 0x08}));
  // Word32 is little-endian: the bytes 01 02 05 06 read as 0x06050201.
  EXPECT_EQ(image.Word32(0), 0x06050201u);
}

// Every rule, on the 16-byte vector path (aligned offset, long chips) and off it (odd offsets and
// counts), and with one chip absent: the absent chip leaves zeros in exactly its share and the
// other chips land where the rule puts them.
struct RuleCase {
  Interleave rule;
  // Image byte at which the row starts.
  uint32_t offset;
  // Bytes taken from each chip, not the length of the row: a QuadBytes row with n 67 covers 268
  // image bytes.
  uint32_t n;
  int absent;  // index of the absent chip, -1: none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RuleCase; without it a failing case would be shown as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
  // Indexed by the enum's value, so the order must follow Interleave; a new rule needs a name both
  // here and in RuleCaseName.
  const char* const rules[] = {"PairBytes", "PairWords", "QuadBytes"};
  *os << rules[static_cast<int>(c.rule)] << " at " << c.offset << ", n " << c.n;
  if (c.absent >= 0) *os << ", chip " << char('A' + c.absent) << " absent";
}

class RuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, MatchesTheByteByByteRule) {
  const RuleCase c = GetParam();
  TempDir dir;
  const std::vector<std::string> names = {"chip.a", "chip.b", "chip.c", "chip.d"};
  // The number of chips sharing a row: four for QuadBytes, two for both pair rules.
  const size_t ways = c.rule == Interleave::QuadBytes ? 4 : 2;
  ChipRow row{c.rule, {}, c.offset, c.n};
  for (size_t k = 0; k < ways; ++k) {
    row.chips.push_back({{names[k]}});
    // Each file is five bytes longer than the row takes, so bytes copied from beyond n would show
    // up in the comparison.
    if (static_cast<int>(k) != c.absent)
      rom_set::WriteFile(dir / names[k], rom_set::ChipBytes(names[k], c.n + 5));
  }
  // Leaves 16 bytes after the row. With offset 6, n 101 and two chips the image has 6 + 202 + 16 =
  // 224 bytes, and the bytes around the row are compared too.
  Image image("Test", c.offset + ways * c.n + 16);
  facetry::AssembleImage(image, dir.path(), {row});
  const std::string absent = c.absent >= 0 ? names[c.absent] : "";
  const auto expected =
      rom_set::Expected(image.size(), {row}, [&](const std::string& name, uint32_t n) {
        // An empty vector stands for the absent chip. For the others, ChipBytes must give the same
        // leading bytes for a name whatever length is asked, because the files were written with n
        // + 5.
        return name == absent ? std::vector<uint8_t>{} : rom_set::ChipBytes(name, n);
      });
  EXPECT_EQ(image.bytes, expected);
}

// Builds the suffix of the test's name, which may hold only letters, digits and underscores, so
// PrintTo's text would not do. Offset 6, n 101 and chip 0 absent under PairBytes give
// "PairBytes_at6_n101_withoutA". Two cases with equal fields would clash, as names must be unique.
std::string RuleCaseName(const testing::TestParamInfo<RuleCase>& info) {
  const RuleCase& c = info.param;
  const std::string rules[] = {"PairBytes", "PairWords", "QuadBytes"};
  return rules[static_cast<int>(c.rule)] + "_at" + std::to_string(c.offset) + "_n" +
         std::to_string(c.n) +
         (c.absent < 0 ? std::string("_complete") : "_without" + std::string(1, 'A' + c.absent));
}

// Each rule runs once complete, once at a nonzero offset with a small count and a chip absent, and
// once at offset 0 with 4096 bytes and another chip absent. The PairWords counts must stay even,
// since an odd one is refused.
INSTANTIATE_TEST_SUITE_P(Rules, RuleTest,
                         testing::Values(RuleCase{Interleave::PairBytes, 0, 4096, -1},
                                         RuleCase{Interleave::PairBytes, 6, 101, 0},
                                         RuleCase{Interleave::PairBytes, 0, 4096, 1},
                                         RuleCase{Interleave::PairWords, 0, 4096, -1},
                                         RuleCase{Interleave::PairWords, 8, 130, 1},
                                         RuleCase{Interleave::PairWords, 0, 4096, 0},
                                         RuleCase{Interleave::QuadBytes, 0, 4096, -1},
                                         RuleCase{Interleave::QuadBytes, 4, 67, 2},
                                         RuleCase{Interleave::QuadBytes, 0, 4096, 3}),
                         RuleCaseName);

// Chip a supplies the even image bytes and chip b the odd ones. With 1 and 3 of the 4 bytes
// present, positions 2, 4 and 6 of a's share and position 7 of b's become zero.
TEST(ChipsTest, ShortChipFillsWhatItHoldsAndZerosTheRestOfItsShare) {
  TempDir dir;
  rom_set::WriteFile(dir / "a", {0xAA});
  rom_set::WriteFile(dir / "b", {0xBB, 0xBC, 0xBD});
  Image image("Test", 8);
  // A nonzero fill shows that the missing bytes are really written as zeros and not just left as
  // they were.
  image.bytes.assign(8, 0xEE);
  facetry::ReadChipPairBytes(image, dir.path(), {{"a"}}, {{"b"}}, 0, 4);
  EXPECT_EQ(image.bytes, (std::vector<uint8_t>{0xAA, 0xBB, 0, 0xBC, 0, 0xBD, 0, 0}));
}

// The first call needs 4 + 4 * 2 = 12 bytes of an 8-byte image. The second would fit with 6 bytes,
// but 3 bytes per chip cannot be split into two-byte words.
TEST(ChipsTest, RowOutsideTheImageIsRefused) {
  TempDir dir;
  Image image("Test", 8);
  EXPECT_THROW(
      facetry::ReadChipQuadBytes(image, dir.path(), {{"a"}}, {{"b"}}, {{"c"}}, {{"d"}}, 4, 2),
      std::invalid_argument);
  EXPECT_THROW(facetry::ReadChipPairWords(image, dir.path(), {{"a"}}, {{"b"}}, 0, 3),
               std::invalid_argument);
}

TEST(ChipsTest, FirstNameFoundWins) {
  TempDir dir;
  const ChipName chip{{"mpr-14897.33", "mpr-14879.33"}};
  // With neither name present the result is an empty path, not an exception.
  EXPECT_TRUE(facetry::FindChip(dir.path(), chip).empty());
  rom_set::WriteFile(dir / "mpr-14879.33", {1});
  EXPECT_EQ(facetry::FindChip(dir.path(), chip), dir / "mpr-14879.33");
  rom_set::WriteFile(dir / "mpr-14897.33", {2});
  EXPECT_EQ(facetry::FindChip(dir.path(), chip), dir / "mpr-14897.33");
}

TEST(ChipsTest, CheckChipsNamesMissingAndShortChipsWithTheirSizes) {
  TempDir dir;
  const std::vector<ChipRow> rows = {
      {Interleave::PairWords, {{{"full"}}, {{"short"}}}, 0, 16},
      {Interleave::PairWords, {{{"long"}}, {{"gone", "also-gone"}}}, 32, 16},
  };
  rom_set::WriteFile(dir / "full", std::vector<uint8_t>(16));
  rom_set::WriteFile(dir / "short", std::vector<uint8_t>(10));
  rom_set::WriteFile(dir / "long", std::vector<uint8_t>(20));
  const auto problems = facetry::CheckChips(dir.path(), rows);
  // "full" and the overlong "long" raise no problem; only a file with fewer than 16 bytes or none
  // at all does.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].Describe(), (dir / "short").string() + ": 10 bytes, 16 needed");
  EXPECT_EQ(problems[1].Describe(), (dir / "gone").string() + ": missing (16 bytes needed)");
}

// Something at a chip's name that is not a readable file is named for what it is, not as missing.
TEST(ChipsTest, CheckChipsSaysWhatStandsAtAChipsName) {
  TempDir dir;
  const std::vector<ChipRow> rows = {
      {Interleave::PairWords, {{{"folder"}}, {{"loop"}}}, 0, 16},
      {Interleave::PairWords, {{{"dangling"}}, {{"through-a-file/chip"}}}, 32, 16},
  };
  fs::create_directory(dir / "folder");
  fs::create_symlink("loop", dir / "loop");
  fs::create_symlink("nowhere", dir / "dangling");
  rom_set::WriteFile(dir / "through-a-file", {1});
  const auto problems = facetry::CheckChips(dir.path(), rows);
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].Describe(),
            (dir / "folder").string() + ": not a file (a folder or other special entry)");
  EXPECT_EQ(problems[1].Describe(), (dir / "loop").string() + ": a loop of symbolic links");
  // The link itself exists, but its target does not, so the chip counts as missing.
  EXPECT_EQ(problems[2].Describe(), (dir / "dangling").string() + ": missing (16 bytes needed)");
  EXPECT_EQ(problems[3].Describe(),
            (dir / "through-a-file/chip").string() + ": missing (16 bytes needed)");
}

TEST(ImageFileTest, FillsAsFarAsTheFileReaches) {
  TempDir dir;
  Image image("Test", 16);
  rom_set::WriteFile(dir / "ten.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(facetry::ReadImageFile(image, dir / "ten.bin"), 10u);
  EXPECT_EQ(image.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0}));
  rom_set::WriteFile(dir / "long.bin", std::vector<uint8_t>(20, 0x55));
  // The count is capped at the image size: 16 of the file's 20 bytes are read and the rest is
  // ignored.
  EXPECT_EQ(facetry::ReadImageFile(image, dir / "long.bin"), 16u);
  EXPECT_EQ(image.bytes, std::vector<uint8_t>(16, 0x55));
  try {
    facetry::ReadImageFile(image, dir / "absent.bin");
    // Without this the test would pass if no exception came.
    FAIL() << "an absent file was read";
  } catch (const DataError& e) {
    EXPECT_EQ(e.exitCode(), 2);
    // A failed read must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(dir / "absent.bin"));
  }
}

TEST(ImageFileTest, WritesTheWholeImageOrNothing) {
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
  // Directory iteration has no fixed order, so the names are sorted before the comparison, which
  // would also reveal a leftover temporary file.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blocked.bin", "cache.bin"}));
}

TEST(ImageFileTest, InterruptedWriteLeavesTheOldCacheWhole) {
  TempDir dir;
  rom_set::WriteFile(dir / "cache.bin", std::vector<uint8_t>(64, 7));
  {
    facetry::files::AtomicFile file(dir / "cache.bin");
    file.Write(std::vector<uint8_t>(10, 9));
  }  // destroyed without Commit, as when the process is interrupted by an exception
  EXPECT_EQ(rom_set::ReadFile(dir / "cache.bin"), std::vector<uint8_t>(64, 7));
  // Only cache.bin may remain: the abandoned AtomicFile has to remove whatever it wrote beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The assembly goes straight into the cache file's pages: the file and the image hold the same
// bytes as an assembly in memory, its record entry has the checksum of those bytes, later writes
// to the image stay out of the file, and a cache that cannot be created is a warning with the
// image assembled all the same and no entry.
TEST(ImageFileTest, AssemblyIntoItsCacheWritesTheImageOnceAndKeepsItPrivate) {
  TempDir dir;
  // 12294 bytes per chip: even, as PairWords needs, and no multiple of 4096, so the image of 2 *
  // 12294 + 20 = 24608 bytes ends partway through a 4096-byte block.
  const uint32_t n = 3 * 4096 + 6;
  rom_set::WriteFile(dir / "a", rom_set::ChipBytes("a", n));
  rom_set::WriteFile(dir / "b", rom_set::ChipBytes("b", n));
  const std::vector<ChipRow> rows = {{Interleave::PairWords, {{{"a"}}, {{"b"}}}, 8, n}};
  Image expected("Test", 2 * n + 20);
  facetry::AssembleImage(expected, dir.path(), rows);

  Image image("Test", 2 * n + 20);
  std::ostringstream log;
  const facetry::CacheFile cache{"cache.bin", "", rows};
  // The stamps are expected back unchanged in the entry; they are sample values, and chip b has
  // none.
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
  // The write has to come before the file is read again: if the image shared its pages with the
  // file, the new word would appear there.
  image.SetWord32(0, 0xDEADBEEF);
  EXPECT_EQ(image.Word32(0), 0xDEADBEEFu);
  EXPECT_TRUE(rom_set::ReadFile(dir / "cache.bin") == expected.bytes);
  // The two chips and cache.bin, with no temporary file left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);

  Image uncached("Test", 2 * n + 20);
  // The chip folder is good and only the cache folder does not exist, so the failure concerns the
  // cache alone. The log was empty until here, so the warning comes from this call.
  EXPECT_FALSE(
      facetry::AssembleIntoCache(uncached, dir.path(), dir / "absent", cache, stamps, log));
  EXPECT_NE(log.str().find("warning: Test is not cached"), std::string::npos) << log.str();
  EXPECT_TRUE(uncached.bytes == expected.bytes);
}

}  // namespace
