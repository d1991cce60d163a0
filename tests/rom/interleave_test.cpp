/*
 * Builds small images from chip files in a temporary folder and compares them with the bytes the
 * interleaving rules must give. The fixed cases state their result as literal bytes; the
 * parameterised test writes patterned chips, leaves out at most one, runs InterleaveRows and
 * compares the whole image with rom_set::Expected. The remaining tests cover chips shorter than
 * their row and rows refused with std::invalid_argument.
 */
#include <gtest/gtest.h>

#include "base/data_error.h"
#include "rom/sets.h"
#include "rom_set.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::ChipRow;
using facetry::Image;
using facetry::Interleave;
using testing_support::TempDir;

TEST(InterleaveTest, PairWordsPlacesTwoBytesOfEachChipInTurn) {
  TempDir dir;
  rom_set::WriteFile(dir / "a", {0x01, 0x02, 0x03, 0x04});
  rom_set::WriteFile(dir / "b", {0x05, 0x06, 0x07, 0x08});
  Image image("Test", 8);
  facetry::ReadChipPairWords(image, dir.path(), {{"a"}}, {{"b"}}, 0, 4);
  EXPECT_EQ(image.bytes, (std::vector<uint8_t>{0x01, 0x02, 0x05, 0x06, 0x03, 0x04, 0x07, 0x08}));
  // The bytes in memory are 01 02 05 06 and the word is little-endian, so the first chip's pair
  // forms its low half.
  EXPECT_EQ(image.Word32(0), 0x06050201u);
}

// Every rule, on the 16-byte vector path (aligned offset, long chips) and off it (odd offsets and
// counts), and with one chip absent: the absent chip leaves zeros in exactly its share and the
// other chips land where the rule puts them.
struct RuleCase {
  Interleave rule;
  uint32_t offset;
  uint32_t n;
  int absent;  // index of the absent chip, -1: none
};

void PrintTo(const RuleCase& c, std::ostream* os) {
  // Indexed by the enumerator's value, so the names must stand in the order of Interleave's
  // enumerators; the same holds for the list in RuleCaseName.
  const char* const rules[] = {"PairBytes", "PairWords", "QuadBytes"};
  *os << rules[static_cast<int>(c.rule)] << " at " << c.offset << ", n " << c.n;
  if (c.absent >= 0) *os << ", chip " << char('A' + c.absent) << " absent";
}

class RuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, MatchesTheByteByByteRule) {
  const RuleCase c = GetParam();
  TempDir dir;
  const std::vector<std::string> names = {"chip.a", "chip.b", "chip.c", "chip.d"};
  const size_t ways = c.rule == Interleave::QuadBytes ? 4 : 2;
  ChipRow row{c.rule, {}, c.offset, c.n};
  for (size_t k = 0; k < ways; ++k) {
    row.chips.push_back({{names[k]}});
    // The files hold 5 bytes more than the row takes, so a reader that runs past n would put bytes
    // into the image that do not belong there.
    if (static_cast<int>(k) != c.absent)
      rom_set::WriteFile(dir / names[k], rom_set::ChipBytes(names[k], c.n + 5));
  }
  // Leaves 16 bytes after the row to catch writes past its end: QuadBytes at 4 with n 67 gives 4 +
  // 4 * 67 + 16 = 288 bytes.
  Image image("Test", c.offset + ways * c.n + 16);
  facetry::InterleaveRows(image, dir.path(), {row});
  const std::string absent = c.absent >= 0 ? names[c.absent] : "";
  const auto expected =
      rom_set::Expected(image.size(), {row}, [&](const std::string& name, uint32_t n) {
        return name == absent ? std::vector<uint8_t>{} : rom_set::ChipBytes(name, n);
      });
  EXPECT_EQ(image.bytes, expected);
}

// googletest wants unique names of letters, digits and underscores, so an absent chip of -1
// becomes a word: {QuadBytes, 4, 67, 2} gives QuadBytes_at4_n67_withoutC.
std::string RuleCaseName(const testing::TestParamInfo<RuleCase>& info) {
  const RuleCase& c = info.param;
  const std::string rules[] = {"PairBytes", "PairWords", "QuadBytes"};
  return rules[static_cast<int>(c.rule)] + "_at" + std::to_string(c.offset) + "_n" +
         std::to_string(c.n) +
         (c.absent < 0 ? std::string("_complete") : "_without" + std::string(1, 'A' + c.absent));
}

// PairWords cases need an even n, because that rule moves two bytes of a chip at a time; the other
// rules also run with odd counts.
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

// Chip a owns image bytes 0, 2, 4 and 6, chip b the odd ones. The 0xEE fill proves that the
// unfilled part of a share is written as zeros and not merely left alone.
TEST(InterleaveTest, ShortChipFillsWhatItHoldsAndZerosTheRestOfItsShare) {
  TempDir dir;
  rom_set::WriteFile(dir / "a", {0xAA});
  rom_set::WriteFile(dir / "b", {0xBB, 0xBC, 0xBD});
  Image image("Test", 8);
  image.bytes.assign(8, 0xEE);
  facetry::ReadChipPairBytes(image, dir.path(), {{"a"}}, {{"b"}}, 0, 4);
  EXPECT_EQ(image.bytes, (std::vector<uint8_t>{0xAA, 0xBB, 0, 0xBC, 0, 0xBD, 0, 0}));
}

// The quad row would end at 4 + 4 * 2 = 12 in an 8-byte image. No chip file exists here, so the
// refusal rests on the row's numbers alone.
TEST(InterleaveTest, RowOutsideTheImageIsRefused) {
  TempDir dir;
  Image image("Test", 8);
  EXPECT_THROW(
      facetry::ReadChipQuadBytes(image, dir.path(), {{"a"}}, {{"b"}}, {{"c"}}, {{"d"}}, 4, 2),
      std::invalid_argument);
  // Two chips of 3 bytes would fit into the 8 bytes; here it is the odd count that is refused.
  EXPECT_THROW(facetry::ReadChipPairWords(image, dir.path(), {{"a"}}, {{"b"}}, 0, 3),
               std::invalid_argument);
}

}  // namespace
