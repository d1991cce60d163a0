/*
 * Checks how chip files are looked up by name in a folder and how unusable ones are reported. Each
 * test fills its own TempDir, describes the chips as a name list or as ChipRow tables, and
 * compares what FindChip or CheckChips returns with exact paths or message texts.
 */
#include <gtest/gtest.h>

#include "base/data_error.h"
#include "rom/sets.h"
#include "rom_set.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::ChipName;
using facetry::ChipRow;
using facetry::Interleave;
using testing_support::TempDir;

TEST(AssemblyTest, FirstNameFoundWins) {
  TempDir dir;
  // The list order decides, not the age of the files: the second name is written first and found,
  // then loses to the first name once that exists.
  const ChipName chip{{"mpr-14897.33", "mpr-14879.33"}};
  EXPECT_TRUE(facetry::FindChip(dir.path(), chip).empty());
  rom_set::WriteFile(dir / "mpr-14879.33", {1});
  EXPECT_EQ(facetry::FindChip(dir.path(), chip), dir / "mpr-14879.33");
  rom_set::WriteFile(dir / "mpr-14897.33", {2});
  EXPECT_EQ(facetry::FindChip(dir.path(), chip), dir / "mpr-14897.33");
}

TEST(AssemblyTest, CheckChipsNamesMissingAndShortChipsWithTheirSizes) {
  TempDir dir;
  const std::vector<ChipRow> rows = {
      {Interleave::PairWords, {{{"full"}}, {{"short"}}}, 0, 16},
      {Interleave::PairWords, {{{"long"}}, {{"gone", "also-gone"}}}, 32, 16},
  };
  rom_set::WriteFile(dir / "full", std::vector<uint8_t>(16));
  rom_set::WriteFile(dir / "short", std::vector<uint8_t>(10));
  // Four bytes more than the row takes is no problem, so this chip must not appear in the list.
  rom_set::WriteFile(dir / "long", std::vector<uint8_t>(20));
  const auto problems = facetry::CheckChips(dir.path(), rows);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].Describe(), (dir / "short").string() + ": 10 bytes, 16 needed");
  // Problems come in row order, and a chip with several names is reported under its first one.
  EXPECT_EQ(problems[1].Describe(), (dir / "gone").string() + ": missing (16 bytes needed)");
}

// Something at a chip's name that is not a readable file is named for what it is, not as missing.
TEST(AssemblyTest, CheckChipsSaysWhatStandsAtAChipsName) {
  TempDir dir;
  const std::vector<ChipRow> rows = {
      {Interleave::PairWords, {{{"folder"}}, {{"loop"}}}, 0, 16},
      {Interleave::PairWords, {{{"dangling"}}, {{"through-a-file/chip"}}}, 32, 16},
  };
  fs::create_directory(dir / "folder");
  // The link's relative target is its own name, so following it never ends.
  fs::create_symlink("loop", dir / "loop");
  fs::create_symlink("nowhere", dir / "dangling");
  // A regular file stands where the chip's path needs a folder, which still counts as missing.
  rom_set::WriteFile(dir / "through-a-file", {1});
  const auto problems = facetry::CheckChips(dir.path(), rows);
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].Describe(),
            (dir / "folder").string() + ": not a file (a folder or other special entry)");
  EXPECT_EQ(problems[1].Describe(), (dir / "loop").string() + ": a loop of symbolic links");
  EXPECT_EQ(problems[2].Describe(), (dir / "dangling").string() + ": missing (16 bytes needed)");
  EXPECT_EQ(problems[3].Describe(),
            (dir / "through-a-file/chip").string() + ": missing (16 bytes needed)");
}

}  // namespace
