// The chip layout of both ROM sets, written out here as data rather than taken from the chip
// tables, so that a swapped, shifted or mis-sized row of a table fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "rom/images.h"
#include "rom_set.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct ChipFile {
  const char* folder;
  const char* name;
  uint32_t size;  // bytes each chip supplies
};

const ChipFile kChips[] = {
    {"vr", "epr-14882.14", 0x80000},         {"vr", "epr-14883.15", 0x80000},
    {"vr", "mpr-14890.26", 0x200000},        {"vr", "mpr-14891.27", 0x200000},
    {"vr", "mpr-14892.28", 0x200000},        {"vr", "mpr-14893.29", 0x200000},
    {"vr", "mpr-14894.30", 0x200000},        {"vr", "mpr-14895.31", 0x200000},
    {"vr", "mpr-14896.32", 0x200000},        {"vr", "mpr-14897.33", 0x200000},
    {"vr", "mpr-14898.39", 0x80000},         {"vr", "mpr-14899.40", 0x80000},
    {"vr", "mpr-14900.41", 0x80000},         {"vr", "mpr-14901.42", 0x80000},
    {"daytona", "mpr-16523.ic16", 0x200000}, {"daytona", "mpr-16518.ic20", 0x200000},
    {"daytona", "mpr-16524.ic17", 0x200000}, {"daytona", "mpr-16519.ic21", 0x200000},
    {"daytona", "mpr-16525.ic18", 0x200000}, {"daytona", "mpr-16520.ic22", 0x200000},
    {"daytona", "mpr-16772.ic19", 0x200000}, {"daytona", "mpr-16771.ic23", 0x200000},
    {"daytona", "mpr-16528.10", 0x200000},   {"daytona", "mpr-16529.11", 0x200000},
    {"daytona", "mpr-16808.8", 0x200000},    {"daytona", "mpr-16809.9", 0x200000},
    {"daytona", "epr-16724a.6", 0x80000},    {"daytona", "epr-16725a.7", 0x80000},
};

// Image byte `offset` holds byte `index` of `chip` (nullptr: no chip, the byte stays zero). Pair
// words take two bytes of a chip in turn, so those entries name the first of the two.
struct Placed {
  const char* image;
  uint32_t offset;
  const char* chip;
  uint32_t index;
};

const Placed kLayout[] = {
    // Pair bytes: A low, B high.
    {"V60Data", 0x000000, "epr-14882.14", 0},
    {"V60Data", 0x000001, "epr-14883.15", 0},
    {"V60Data", 0x0FFFFE, "epr-14882.14", 0x7FFFF},
    {"V60Data", 0x0FFFFF, "epr-14883.15", 0x7FFFF},
    // Pair words: two bytes of A, two bytes of B.
    {"TgpModel", 0x000000, "mpr-14890.26", 0},
    {"TgpModel", 0x000001, "mpr-14890.26", 1},
    {"TgpModel", 0x000002, "mpr-14891.27", 0},
    {"TgpModel", 0x000003, "mpr-14891.27", 1},
    {"TgpModel", 0x000004, "mpr-14890.26", 2},
    {"TgpModel", 0x3FFFFE, "mpr-14891.27", 0x1FFFFE},
    {"TgpModel", 0x400000, "mpr-14892.28", 0},
    {"TgpModel", 0x400002, "mpr-14893.29", 0},
    {"TgpModel", 0x800000, "mpr-14894.30", 0},
    {"TgpModel", 0x800002, "mpr-14895.31", 0},
    {"TgpModel", 0xC00000, "mpr-14896.32", 0},
    {"TgpModel", 0xC00002, "mpr-14897.33", 0},
    {"TgpModel", 0xFFFFFF, "mpr-14897.33", 0x1FFFFF},
    // Quad bytes: A, B, C, D.
    {"TgpData", 0x000000, "mpr-14898.39", 0},
    {"TgpData", 0x000001, "mpr-14899.40", 0},
    {"TgpData", 0x000002, "mpr-14900.41", 0},
    {"TgpData", 0x000003, "mpr-14901.42", 0},
    {"TgpData", 0x000004, "mpr-14898.39", 1},
    {"TgpData", 0x1FFFFF, "mpr-14901.42", 0x7FFFF},
    {"Tgp2Model", 0x000000, "mpr-16523.ic16", 0},
    {"Tgp2Model", 0x000003, "mpr-16518.ic20", 1},
    {"Tgp2Model", 0x3FFFFC, "mpr-16523.ic16", 0x1FFFFE},
    {"Tgp2Model", 0x400000, "mpr-16524.ic17", 0},
    {"Tgp2Model", 0x400002, "mpr-16519.ic21", 0},
    {"Tgp2Model", 0x800000, "mpr-16525.ic18", 0},
    {"Tgp2Model", 0x800002, "mpr-16520.ic22", 0},
    {"Tgp2Model", 0xC00000, "mpr-16772.ic19", 0},
    {"Tgp2Model", 0xC00002, "mpr-16771.ic23", 0},
    {"Tgp2Model", 0xFFFFFF, "mpr-16771.ic23", 0x1FFFFF},
    {"Tgp2Data", 0x000000, "mpr-16528.10", 0},
    {"Tgp2Data", 0x000002, "mpr-16529.11", 0},
    {"Tgp2Data", 0x400000, "mpr-16808.8", 0},
    {"Tgp2Data", 0x400002, "mpr-16809.9", 0},
    {"Tgp2Data", 0x800000, "epr-16724a.6", 0},
    {"Tgp2Data", 0x800002, "epr-16725a.7", 0},
    // 512 KiB chips in a row that reads 2 MiB: they fill the first quarter of it.
    {"Tgp2Data", 0x8FFFFF, "epr-16725a.7", 0x7FFFF},
    {"Tgp2Data", 0x900000, nullptr, 0},
    {"Tgp2Data", 0xBFFFFF, nullptr, 0},
    {"Tgp2Data", 0xC00000, nullptr, 0},
    {"Tgp2Data", 0xFFFFFF, nullptr, 0},
};

TEST(ChipLayoutTest, EachImageByteComesFromTheChipAndPlaceStatedHere) {
  testing_support::TempDir dir;
  for (const ChipFile& chip : kChips) {
    fs::create_directories(dir / chip.folder);
    rom_set::WriteFile(dir / chip.folder / chip.name, rom_set::ChipBytes(chip.name, chip.size));
  }
  auto model1 = std::make_unique<TGP_ROM::Images>();
  auto model2 = std::make_unique<TGP2_ROM::Images>();
  TGP_ROM::BuildV60Data(dir.path(), *model1);
  TGP_ROM::BuildTgpModel(dir.path(), *model1);
  TGP_ROM::BuildTgpData(dir.path(), *model1);
  TGP2_ROM::BuildTgp2Model(dir.path(), *model2);
  TGP2_ROM::BuildTgp2Data(dir.path(), *model2);
  const facetry::Image* images[] = {&model1->V60Data, &model1->TgpModel, &model1->TgpData,
                                    &model2->Tgp2Model, &model2->Tgp2Data};
  for (const Placed& p : kLayout) {
    const facetry::Image* image = nullptr;
    for (const facetry::Image* candidate : images)
      if (candidate->name == p.image) image = candidate;
    ASSERT_NE(image, nullptr) << p.image;
    ASSERT_LT(p.offset, image->size()) << p.image;
    const uint8_t expected =
        p.chip ? rom_set::ChipByte(rom_set::Seed(p.chip), p.index) : uint8_t{0};
    EXPECT_EQ(image->bytes[p.offset], expected)
        << p.image << " byte " << std::hex << p.offset << " should be byte " << p.index << " of "
        << (p.chip ? p.chip : "no chip");
  }
}

}  // namespace
