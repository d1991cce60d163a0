#include "rom/sets.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "base/data_error.h"
#include "rom_set.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::ImageSource;
using facetry::ImageState;
using facetry::Interleave;
using testing_support::TempDir;

// The tables are the only description of the sets: a row that reaches past its image, a rule
// with the wrong number of chips, two rows over the same bytes or two images with one file would
// each assemble wrong images without any other fault showing.
TEST(SetTableTest, RowsFitTheirImagesAndNoFileIsNamedTwice) {
  std::set<std::string> files;
  for (const facetry::SetTable* set : facetry::AllSets()) {
    std::set<std::string> chips;
    for (const facetry::ImageTable& image : set->images) {
      // A clone reads its parent's table and optional files; its caches are its own.
      const bool shared = set->parent && !image.HasChips() &&
                          std::string(set->parent->Find(image.image).file) == image.file;
      EXPECT_TRUE(files.insert(image.file).second || shared) << image.file;
      EXPECT_EQ(image.rows.empty(), !image.HasChips()) << image.image;
      uint64_t end = 0;
      for (const facetry::ChipRow& row : image.rows) {
        const size_t ways = row.rule == Interleave::QuadBytes ? 4 : 2;
        EXPECT_EQ(row.chips.size(), ways) << image.image;
        EXPECT_GE(row.offset, end) << image.image << ": rows overlap or are out of order";
        end = uint64_t{row.offset} + ways * row.n;
        EXPECT_LE(end, image.size) << image.image;
        for (const facetry::ChipName& chip : row.chips) {
          EXPECT_TRUE(chips.insert(chip.primary()).second) << chip.primary();
          EXPECT_LE(chip.size, row.n) << chip.primary();
        }
      }
    }
  }
}

// A set of its own, small: the loader takes any table, so this is what adding a set means.
const facetry::SetTable& MiniSet(facetry::SetNeed need) {
  static const auto make = [](facetry::SetNeed n) {
    return facetry::SetTable{"mini",
                             "mini",
                             "Mini board",
                             n,
                             "nothing needs them",
                             {{"Program",
                               ImageSource::Chips,
                               "program.bin",
                               64,
                               {{Interleave::PairWords,
                                 {{{"p.a"}, std::nullopt, 16}, {{"p.b"}, std::nullopt, 16}},
                                 0,
                                 16}}},
                              {"Lookup", ImageSource::Table, "lookup.bin", 8},
                              {"Extra", ImageSource::Optional, "extra.bin", 8}}};
  };
  static const facetry::SetTable required = make(facetry::SetNeed::Required);
  static const facetry::SetTable optional = make(facetry::SetNeed::Optional);
  return need == facetry::SetNeed::Required ? required : optional;
}

struct MiniImages {
  facetry::Image program = facetry::MakeImage(MiniSet(facetry::SetNeed::Required), "Program");
  facetry::Image lookup = facetry::MakeImage(MiniSet(facetry::SetNeed::Required), "Lookup");
  facetry::Image extra = facetry::MakeImage(MiniSet(facetry::SetNeed::Required), "Extra");
  facetry::ImageList List() { return {&program, &lookup, &extra}; }
};

std::vector<ImageState> States(const facetry::SetLoad& load) {
  std::vector<ImageState> states;
  for (const facetry::ImageLoad& image : load.images) states.push_back(image.state);
  return states;
}

TEST(SetLoadTest, EachImageSaysWhereItCameFrom) {
  TempDir dir;
  const facetry::SetTable& mini = MiniSet(facetry::SetNeed::Required);
  rom_set::WriteChips(dir / "mini", mini.Find("Program").rows);
  rom_set::WriteFile(dir / "lookup.bin", {1, 2, 3, 4, 5, 6, 7, 8});
  std::ostringstream log;
  {
    MiniImages images;
    const facetry::SetLoad load =
        facetry::LoadSet(mini, images.List(), {dir.path(), dir.path()}, log);
    EXPECT_EQ(States(load),
              (std::vector{ImageState::Assembled, ImageState::Read, ImageState::Absent}));
    EXPECT_TRUE(images.program.bytes == rom_set::Expected(64, mini.Find("Program").rows));
    EXPECT_EQ(images.lookup.Word32(1), 0x08070605u);
  }
  EXPECT_TRUE(fs::exists(dir / "program.bin"));
  rom_set::WriteFile(dir / "extra.bin", {9});
  fs::remove_all(dir / "mini");
  MiniImages images;
  const facetry::SetLoad load =
      facetry::LoadSet(mini, images.List(), {dir.path(), dir.path()}, log);
  EXPECT_EQ(States(load), (std::vector{ImageState::FromCache, ImageState::Read, ImageState::Read}));
  EXPECT_TRUE(images.program.bytes == rom_set::Expected(64, mini.Find("Program").rows));
  EXPECT_EQ(images.extra.bytes[0], 9);
  EXPECT_NE(log.str().find("extra.bin has 1 bytes, not 8"), std::string::npos) << log.str();
}

// Without the set and its cache, a Required set stops before anything is written and an Optional
// one goes on with the image not ready; both name the set and where it was looked for.
TEST(SetLoadTest, AMissingSetStopsARequiredLoadAndLeavesAnOptionalOneNotReady) {
  TempDir dir;
  rom_set::WriteFile(dir / "lookup.bin", std::vector<uint8_t>(8));
  MiniImages images;
  std::ostringstream log;
  try {
    facetry::LoadSet(MiniSet(facetry::SetNeed::Required), images.List(), {dir.path(), dir.path()},
                     log);
    FAIL() << "loaded";
  } catch (const facetry::DataError& e) {
    EXPECT_EQ(e.fault(), facetry::Fault::MissingInput);
    EXPECT_EQ(std::string(e.what()), "the Mini board ROM set mini is missing: there is no folder " +
                                         (dir / "mini").string() + ", mini.zip or mini.7z");
  }
  EXPECT_EQ(log.str(), "");

  const facetry::SetLoad load = facetry::LoadSet(MiniSet(facetry::SetNeed::Optional), images.List(),
                                                 {dir.path(), dir.path()}, log);
  const facetry::ImageLoad& program = load.Of("Program");
  EXPECT_EQ(program.state, ImageState::NotReady);
  EXPECT_EQ(program.fault, facetry::Fault::MissingInput);
  EXPECT_NE(program.message.find("no usable cache " + (dir / "program.bin").string()),
            std::string::npos)
      << program.message;
  EXPECT_NE(log.str().find("notice: no Mini board ROM set"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("nothing needs them"), std::string::npos) << log.str();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// An image that is assembled from its chips unless a file of its name is supplied.
const facetry::SetTable& TexturedSet() {
  static const facetry::SetTable table{"tex",
                                       "tex",
                                       "Tex board",
                                       facetry::SetNeed::Required,
                                       "",
                                       {{"Texture",
                                         ImageSource::ChipsOrTable,
                                         "texture.bin",
                                         64,
                                         {{Interleave::PairWords,
                                           {{{"t.a"}, std::nullopt, 8}, {{"t.b"}, std::nullopt, 8}},
                                           32,
                                           8}}}}};
  return table;
}

ImageState LoadTexture(const facetry::SetFolders& folders, facetry::Image& image,
                       std::ostream& log) {
  image.bytes.Clear();
  return facetry::LoadSet(TexturedSet(), {&image}, folders, log).Of("Texture").state;
}

// A file with no record entry is the user's table: read as it is and never written over; absent,
// it is assembled from the chips and cached with an entry, and that cache is then checked
// against its chips like any other.
TEST(SetLoadTest, AFileWithoutARecordEntryIsASuppliedTableAndOneWithAnEntryACache) {
  TempDir dir;
  const facetry::SetTable& tex = TexturedSet();
  const std::vector<uint8_t> assembled = rom_set::Expected(64, tex.Find("Texture").rows);
  rom_set::WriteChips(dir / "tex", tex.Find("Texture").rows);
  facetry::Image image = facetry::MakeImage(tex, "Texture");
  std::ostringstream log;

  const std::vector<uint8_t> supplied(64, 0x5A);
  rom_set::WriteFile(dir / "texture.bin", supplied);
  TempDir out;
  // In the data folder itself, and read from it when the caches go to another folder.
  for (const fs::path& cache : {dir.path(), out.path()}) {
    EXPECT_EQ(LoadTexture({dir.path(), cache}, image, log), ImageState::Read);
    EXPECT_TRUE(image.bytes == supplied);
    EXPECT_EQ(rom_set::ReadFile(dir / "texture.bin"), supplied);
  }
  EXPECT_FALSE(fs::exists(out / "texture.bin"));
  EXPECT_FALSE(fs::exists(dir / facetry::kCacheRecordFile));

  fs::remove(dir / "texture.bin");
  EXPECT_EQ(LoadTexture({dir.path(), dir.path()}, image, log), ImageState::Assembled);
  EXPECT_TRUE(image.bytes == assembled);
  EXPECT_EQ(rom_set::ReadFile(dir / "texture.bin"), assembled);
  EXPECT_NE(facetry::ReadCacheRecord(dir.path()).Find("texture.bin"), nullptr);
  EXPECT_EQ(LoadTexture({dir.path(), dir.path()}, image, log), ImageState::FromCache);
  // A changed chip makes the cache stale; it is not taken for a supplied table.
  rom_set::WriteFile(dir / "tex" / "t.a", std::vector<uint8_t>(8, 1));
  EXPECT_EQ(LoadTexture({dir.path(), dir.path()}, image, log), ImageState::Assembled);
  EXPECT_EQ(image.bytes[32], 1);

  // Neither the chips nor the file: both are named.
  fs::remove_all(dir / "tex");
  fs::remove(dir / "texture.bin");
  try {
    LoadTexture({dir.path(), dir.path()}, image, log);
    FAIL() << "loaded";
  } catch (const facetry::DataError& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "texture.bin").string() +
                                         ", which may stand in for the 2 chips of Texture"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
