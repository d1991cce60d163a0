/*
 * Loads whole ROM sets from a temporary folder and checks the images, the log text and the files
 * left behind. A first load assembles images from the chips and writes cache files along with
 * cache_record.txt; a later load takes a cache if its size, its record and, by default, its
 * checksum agree. Many tests therefore load once, change something in the folder and load again,
 * and an empty log means that the caches were taken without complaint. A Model 1 set with gaps
 * leads to messages and zeros in the image, whereas a Model 2 load that lacks a chip or table it
 * needs throws a DataError.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>

#include "base/data_error.h"
#include "rom/cache_record.h"
#include "rom/images.h"
#include "rom_set.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::DataError;
using testing_support::TempDir;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Gives the tests a folder of their own and turns a load into its log text. googletest builds a
// new fixture object for each test, so no cache or record passes from one test to the next.
class LoadTest : public testing::Test {
 protected:
  // The returned log is lost if the load throws; a test that needs both the error and the log has
  // to call the load function itself.
  std::string LoadModel1(TGP_ROM::Images& images) {
    std::ostringstream log;
    TGP_ROM::LoadTgpImages(dir_.path(), images, log);
    return log.str();
  }
  std::string LoadModel2(TGP2_ROM::Images& images) {
    std::ostringstream log;
    TGP2_ROM::LoadTgp2Images(dir_.path(), images, log);
    return log.str();
  }
  // The DataError of a Model 2 load that must fail.
  DataError FailingModel2Load() {
    TGP2_ROM::Images images;
    try {
      LoadModel2(images);
    } catch (const DataError& e) {
      return e;
    }
    // FAIL() contains a return without a value and fits only void functions, so the failure is
    // recorded here and a placeholder error is returned.
    ADD_FAILURE() << "the Model 2 load did not fail";
    return DataError(facetry::Fault::BadData, "");
  }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

  TempDir dir_;
};

// The expected bytes of this and the next four helpers come from the program's own row tables.
// They test interleaving and caching, but a wrong row would change both sides alike; the layout
// test covers the tables with literal data.
std::vector<uint8_t> ExpectedV60() {
  return rom_set::Expected(0x100000, TGP_ROM::V60DataRows());
}
std::vector<uint8_t> ExpectedTgpModel() {
  return rom_set::Expected(0x1000000, TGP_ROM::TgpModelRows());
}
std::vector<uint8_t> ExpectedTgpData() {
  return rom_set::Expected(0x200000, TGP_ROM::TgpDataRows());
}
std::vector<uint8_t> ExpectedTgp2Model() {
  return rom_set::Expected(0x1000000, TGP2_ROM::Tgp2ModelRows());
}
// The rows end at 0xC00000, and the image is 0x1000000 bytes long, so its last quarter stays zero.
std::vector<uint8_t> ExpectedTgp2Data() {
  return rom_set::Expected(0x1000000, TGP2_ROM::Tgp2DataRows());
}

TEST_F(LoadTest, FirstStartWritesTheFiveCachesAndTheSecondNeedsNoChip) {
  rom_set::WriteModel1Set(dir_.path());
  rom_set::WriteModel2Set(dir_.path());
  const auto chipsBefore = rom_set::Snapshot(dir_ / "vr");
  const auto daytonaBefore = rom_set::Snapshot(dir_ / "daytona");
  {
    // The inner scope ends the first images before the second load, which then has only the files
    // to work from.
    TGP_ROM::Images model1;
    TGP2_ROM::Images model2;
    const std::string log = LoadModel1(model1) + LoadModel2(model2);
    EXPECT_TRUE(Contains(log, "assembling tgp2_model.bin from 8 chip files...")) << log;
    EXPECT_TRUE(Contains(log, "assembling tgp_data.bin from 4 chip files...")) << log;
    EXPECT_FALSE(Contains(log, "warning")) << log;
  }
  // The chip folders are input only: loading must neither change them nor add files to them.
  EXPECT_EQ(rom_set::Snapshot(dir_ / "vr"), chipsBefore);
  EXPECT_EQ(rom_set::Snapshot(dir_ / "daytona"), daytonaBefore);

  const std::vector<std::pair<std::string, std::vector<uint8_t>>> caches = {
      {"v60_data.bin", ExpectedV60()},       {"tgp_model.bin", ExpectedTgpModel()},
      {"tgp_data.bin", ExpectedTgpData()},   {"tgp2_model.bin", ExpectedTgp2Model()},
      {"tgp2_data.bin", ExpectedTgp2Data()},
  };
  for (const auto& [name, expected] : caches) {
    const auto bytes = rom_set::ReadFile(dir_ / name);
    EXPECT_EQ(bytes.size(), expected.size()) << name;
    EXPECT_TRUE(bytes == expected) << name << " differs from the interleaved chips";
  }
  const auto data = rom_set::ReadFile(dir_ / "tgp2_data.bin");
  // The last chip pair, 512 KiB dumps in a row that reads 2 MiB, fills up to 0x8FFFFF only.
  EXPECT_NE(data[0x8FFFFF], 0);
  // The last pair starts at 0x800000 and supplies 2 * 0x80000 bytes, so its data ends just before
  // 0x900000.
  EXPECT_TRUE(std::all_of(data.begin() + 0x900000, data.end(), [](uint8_t b) { return b == 0; }));
  // The colour table and the Model 1 palette are not assembled from chips, so a load does not
  // create files for them.
  EXPECT_FALSE(fs::exists(dir_ / "tgp_color.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "tgp_palette.bin"));

  // The second start reads the caches only: without the chip folders it loads the same images.
  fs::remove_all(dir_ / "vr");
  fs::remove_all(dir_ / "daytona");
  TGP_ROM::Images model1;
  TGP2_ROM::Images model2;
  const std::string log = LoadModel1(model1) + LoadModel2(model2);
  // No assembling message and no warning about the missing folders: five valid caches make the
  // chips unnecessary for both sets.
  EXPECT_EQ(log, "");
  EXPECT_TRUE(model1.V60Data.bytes == caches[0].second);
  EXPECT_TRUE(model1.TgpModel.bytes == caches[1].second);
  EXPECT_TRUE(model1.TgpData.bytes == caches[2].second);
  EXPECT_TRUE(model2.Tgp2Model.bytes == caches[3].second);
  EXPECT_TRUE(model2.Tgp2Data.bytes == caches[4].second);
  EXPECT_TRUE(model2.Rgb555To888.bytes == rom_set::ChipBytes("RGB555to888Table.bin", 0x20000));
  EXPECT_TRUE(model2.Tgp2Palette.bytes == rom_set::ChipBytes("tgp2_palette.bin", 0x4000));
  // There is no tgp_color.bin in the folder, so the colour table keeps its zeros, and that is not
  // worth a message either.
  EXPECT_TRUE(model1.TgpColor.bytes == std::vector<uint8_t>(0x100000, 0));
  EXPECT_FALSE(fs::exists(dir_ / "vr"));
  EXPECT_FALSE(fs::exists(dir_ / "daytona"));
}

// Uses two constant fills instead of the patterned chips, so a swap of the pair shows at once: AA
// is the low byte and BB the high byte of the word 0xBBAA.
TEST_F(LoadTest, V60DataTakesItsLowByteFromChipA) {
  fs::create_directories(dir_ / "vr");
  rom_set::WriteFile(dir_ / "vr" / "epr-14882.14", std::vector<uint8_t>(0x80000, 0xAA));
  rom_set::WriteFile(dir_ / "vr" / "epr-14883.15", std::vector<uint8_t>(0x80000, 0xBB));
  TGP_ROM::Images images;
  TGP_ROM::BuildV60Data(dir_.path(), images);
  EXPECT_EQ(images.V60Data.bytes[0], 0xAA);
  EXPECT_EQ(images.V60Data.bytes[1], 0xBB);
  EXPECT_EQ(images.V60Data.Word16(0), 0xBBAA);
}

// Three faults of different kinds, a missing table, a missing chip and a short chip, must all
// appear in one message, so the check may not stop at the first one.
TEST_F(LoadTest, MissingModel2FilesAreNamedBeforeAnythingIsWritten) {
  rom_set::WriteModel1Set(dir_.path());
  rom_set::WriteModel2Set(dir_.path());
  fs::remove(dir_ / "RGB555to888Table.bin");
  fs::remove(dir_ / "daytona" / "mpr-16808.8");
  rom_set::WriteFile(dir_ / "daytona" / "mpr-16519.ic21", std::vector<uint8_t>(1000));
  const auto before = rom_set::Snapshot(dir_.path());

  const DataError error = FailingModel2Load();
  const std::string message = error.what();
  EXPECT_EQ(error.exitCode(), 2);
  EXPECT_TRUE(Contains(
      message, (dir_ / "RGB555to888Table.bin").string() + ": missing (131072 bytes needed)"))
      << message;
  EXPECT_TRUE(Contains(message, (dir_ / "daytona" / "mpr-16808.8").string() + ": missing"))
      << message;
  EXPECT_TRUE(Contains(
      message, (dir_ / "daytona" / "mpr-16519.ic21").string() + ": 1000 bytes, 2097152 needed"))
      << message;
  // The snapshot covers the whole folder, so neither a cache nor a record may have appeared during
  // the failed load.
  EXPECT_EQ(rom_set::Snapshot(dir_.path()), before);
}

// One byte less than 0x80000 is enough to refuse the set. The chips of Tgp2Model are all whole
// here, yet its cache is absent too, which shows that the inputs are checked before the first
// image is assembled.
TEST_F(LoadTest, ShortModel2ChipsAloneAreAMissingInput) {
  rom_set::WriteModel2Set(dir_.path());
  rom_set::WriteFile(dir_ / "daytona" / "epr-16725a.7", std::vector<uint8_t>(0x7FFFF));
  const DataError error = FailingModel2Load();
  EXPECT_EQ(error.fault(), facetry::Fault::MissingInput);
  EXPECT_TRUE(Contains(error.what(), "epr-16725a.7: 524287 bytes, 524288 needed"));
  EXPECT_FALSE(fs::exists(dir_ / "tgp2_model.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "tgp2_data.bin"));
}

// Shows how the two sets differ: without Model 1 the load goes on with a single notice and zeroed
// images, without Model 2 it fails.
TEST_F(LoadTest, NoFoldersAtAll) {
  TGP_ROM::Images model1;
  const std::string log = LoadModel1(model1);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_TRUE(Contains(log, "notice: no Model 1 ROM set")) << log;
  EXPECT_TRUE(model1.TgpModel.bytes == std::vector<uint8_t>(0x1000000, 0));

  const DataError error = FailingModel2Load();
  EXPECT_TRUE(Contains(error.what(), "tgp2_palette.bin: missing"));
  EXPECT_TRUE(Contains(error.what(), (dir_ / "tgp2_textures.bin").string() +
                                         ", which may stand in for the 4 chips of Tgp2Textures"))
      << error.what();
  // Without its folder the set is named once, not chip by chip.
  EXPECT_TRUE(Contains(error.what(), "the Model 2 ROM set daytona is missing: there is no folder " +
                                         (dir_ / "daytona").string()))
      << error.what();
  EXPECT_FALSE(Contains(error.what(), "mpr-16523.ic16")) << error.what();
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(LoadTest, AbsentVrFolderStillReadsValidCaches) {
  rom_set::WriteModel1Set(dir_.path());
  {
    TGP_ROM::Images model1;
    LoadModel1(model1);
  }
  fs::remove_all(dir_ / "vr");
  // With its chips gone this image cannot be built again, so it stays zero and its use is reported
  // as skipped, while the other two caches are still taken without a message.
  rom_set::WriteFile(dir_ / "tgp_model.bin", std::vector<uint8_t>(10, 1));  // wrong size
  TGP_ROM::Images model1;
  const std::string log = LoadModel1(model1);
  EXPECT_TRUE(model1.V60Data.bytes == ExpectedV60());
  EXPECT_TRUE(model1.TgpData.bytes == ExpectedTgpData());
  EXPECT_TRUE(model1.TgpModel.bytes == std::vector<uint8_t>(0x1000000, 0));
  EXPECT_TRUE(Contains(log, "tgp_model.bin has 10 bytes, not 16777216")) << log;
  EXPECT_TRUE(Contains(log, "Model 1 models are skipped")) << log;
  EXPECT_FALSE(Contains(log, "V60Data")) << log;
}

// One chip is missing and another is short, which affects two of the three images. Only V60Data,
// whose chips are whole, may be written to a cache; the other two stay in memory with zeros in the
// gaps.
TEST_F(LoadTest, IncompleteVrFolderWarnsAndWritesNoCacheForThatImage) {
  rom_set::WriteModel1Set(dir_.path());
  fs::remove(dir_ / "vr" / "mpr-14899.40");
  rom_set::WriteFile(dir_ / "vr" / "mpr-14893.29", rom_set::ChipBytes("mpr-14893.29", 200001));
  const auto before = rom_set::Snapshot(dir_ / "vr");
  TGP_ROM::Images model1;
  const std::string log = LoadModel1(model1);

  EXPECT_TRUE(Contains(log, (dir_ / "vr" / "mpr-14899.40").string() + ": missing")) << log;
  EXPECT_TRUE(
      Contains(log, (dir_ / "vr" / "mpr-14893.29").string() + ": 200001 bytes, 2097152 needed"))
      << log;
  EXPECT_TRUE(fs::exists(dir_ / "v60_data.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "tgp_model.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "tgp_data.bin"));
  EXPECT_EQ(rom_set::Snapshot(dir_ / "vr"), before);

  // What is there is still placed: the absent chip's share is zero, and the short chip's bytes
  // (ending inside a piece of the reader) land in their 16-bit halves with zeros after them.
  const auto data =
      rom_set::Expected(0x200000, TGP_ROM::TgpDataRows(), [](const std::string& name, uint32_t n) {
        return name == "mpr-14899.40" ? std::vector<uint8_t>{} : rom_set::ChipBytes(name, n);
      });
  EXPECT_TRUE(model1.TgpData.bytes == data);
  // 200001 is odd, so the short chip's last byte fills the first half of a 16-bit piece and the
  // second half has to be zero.
  const auto model = rom_set::Expected(
      0x1000000, TGP_ROM::TgpModelRows(), [](const std::string& name, uint32_t n) {
        return name == "mpr-14893.29" ? rom_set::ChipBytes(name, 200001)
                                      : rom_set::ChipBytes(name, n);
      });
  EXPECT_TRUE(model1.TgpModel.bytes == model);
}

TEST_F(LoadTest, ChipAtIc33IsFoundUnderEitherName) {
  rom_set::WriteModel1Set(dir_.path());
  // The other accepted name differs only in the order of two digits, 14879 for 14897. Finding the
  // chip under it must not cause a warning, and the image counts as complete and is cached.
  fs::rename(dir_ / "vr" / "mpr-14897.33", dir_ / "vr" / "mpr-14879.33");
  {
    TGP_ROM::Images model1;
    const std::string log = LoadModel1(model1);
    EXPECT_FALSE(Contains(log, "warning")) << log;
    EXPECT_TRUE(model1.TgpModel.bytes == ExpectedTgpModel());
    EXPECT_TRUE(fs::exists(dir_ / "tgp_model.bin"));
  }
  // With both present, the dump's usual name wins.
  fs::remove(dir_ / "tgp_model.bin");
  rom_set::WriteFile(dir_ / "vr" / "mpr-14897.33", rom_set::ChipBytes("mpr-14897.33", 0x200000));
  // The second file is filled with 0x11, so taking it instead of the usual name would change the
  // image. The cache was removed above because the load would otherwise not look at the chips at
  // all.
  rom_set::WriteFile(dir_ / "vr" / "mpr-14879.33", std::vector<uint8_t>(0x200000, 0x11));
  TGP_ROM::Images model1;
  LoadModel1(model1);
  EXPECT_TRUE(model1.TgpModel.bytes == ExpectedTgpModel());
}

// A cache is used only when its record says it was built from the chips that are there and its
// bytes match the recorded checksum; every other cache is set aside with its reason and built
// again from the chips, and the record then lets the next start use the new cache.
struct SetAsideCase {
  // The name becomes part of the test's name, notice must occur in the log of the second load, and
  // change damages the folder between the two loads.
  const char* name;
  const char* notice;
  std::function<void(const fs::path& dir)> change;
};

// The time is read before the write, because writing replaces it. With a later time than the
// chips, a bad cache cannot be found by comparing ages, only by its content.
void Overwrite(const fs::path& file, const std::vector<uint8_t>& bytes) {
  const auto time = fs::last_write_time(file);
  rom_set::WriteFile(file, bytes);
  fs::last_write_time(file, time + std::chrono::hours(1));  // newer than every chip
}

// Writes the chip's bytes again until the file system's change time differs from the one the
// cache recorded (its clock moves in ticks of milliseconds).
void RewriteUntilItsChangeTimeMoves(const fs::path& d, const std::string& chip) {
  // The chip has to be one of those recorded for tgp2_data.bin, with its path relative to the
  // folder, such as daytona/mpr-16528.10, and 0x200000 bytes long. The rewritten file then has the
  // same size and bytes as before and differs only in its times.
  const facetry::CacheRecord record = facetry::ReadCacheRecord(d);
  const facetry::CacheEntry* entry = record.Find("tgp2_data.bin");
  // A failed ASSERT leaves only this helper and not the test that called it; here it prevents the
  // use of a null entry.
  ASSERT_NE(entry, nullptr);
  const auto built = std::find_if(entry->chips.begin(), entry->chips.end(),
                                  [&](const facetry::ChipStamp& s) { return s.path == chip; });
  ASSERT_NE(built, entry->chips.end());
  struct stat now {};
  // Writes at least once and goes on while both seconds and nanoseconds equal the recorded ones; a
  // difference in either is enough. The change time is set by the system at each write and cannot
  // be put back the way a modification time can.
  do {
    rom_set::WriteFile(d / chip, rom_set::ChipBytes(fs::path(chip).filename().string(), 0x200000));
    ASSERT_EQ(::stat((d / chip).c_str(), &now), 0);
  } while (now.st_ctim.tv_sec == built->changeSeconds &&
           now.st_ctim.tv_nsec == built->changeNanoseconds);
}

// Each case breaks one condition for taking tgp2_data.bin: its bytes, the stamp of one of its
// chips, the file itself or the record. The sets are otherwise complete, so the load can recover.
const SetAsideCase kSetAside[] = {
    {"GarbageNewerThanItsChips", "tgp2_data.bin does not match its checksum",
     [](const fs::path& d) {
       Overwrite(d / "tgp2_data.bin", rom_set::ChipBytes("garbage", 0x1000000));
     }},
    {"AllZeros", "tgp2_data.bin does not match its checksum",
     [](const fs::path& d) { Overwrite(d / "tgp2_data.bin", std::vector<uint8_t>(0x1000000)); }},
    {"ChipCopiedWithItsOldTime",
     "tgp2_data.bin may be out of date: daytona/mpr-16528.10 has changed since it was built",
     [](const fs::path& d) {
       // As cp -p leaves it: new bytes, the old modification time.
       const fs::path chip = d / "daytona" / "mpr-16528.10";
       // Read before the chip is rewritten and put back afterwards, so the modification time looks
       // untouched. Setting it moves the change time once more, so that still differs from the
       // record.
       const auto time = fs::last_write_time(chip);
       RewriteUntilItsChangeTimeMoves(d, "daytona/mpr-16528.10");
       fs::last_write_time(chip, time);
     }},
    // The change time is compared to the nanosecond: the chip is written again (the same bytes)
    // until its change time differs from the one recorded; the file system's clock moves in ticks
    // of milliseconds, so that is within the cache's second but for a run at its very end.
    {"ChipReplacedWithinTheSameSecond",
     "tgp2_data.bin may be out of date: daytona/mpr-16528.10 has changed since it was built",
     [](const fs::path& d) { RewriteUntilItsChangeTimeMoves(d, "daytona/mpr-16528.10"); }},
    {"CacheIsALinkLoop", "tgp2_data.bin is a loop of symbolic links",
     [](const fs::path& d) {
       fs::remove(d / "tgp2_data.bin");
       // The target is relative and resolves to the link itself, so the cache's name exists but
       // cannot be opened.
       fs::create_symlink("tgp2_data.bin", d / "tgp2_data.bin");
     }},
    {"RecordRemoved", "tgp2_data.bin has no entry in cache_record.txt",
     [](const fs::path& d) { fs::remove(d / "cache_record.txt"); }},
    {"RecordGarbled", "tgp2_data.bin has no entry in cache_record.txt",
     [](const fs::path& d) {
       rom_set::WriteFile(d / "cache_record.txt", {'x', '\n'});
     }},
    // Read whole, a record is bounded: a sound one padded past the bound is not taken.
    {"RecordTooLarge", "tgp2_data.bin has no entry in cache_record.txt",
     [](const fs::path& d) {
       // The growth is filled with zero bytes after the sound entries, so the record is refused
       // for its size although its beginning could still be read.
       fs::resize_file(d / "cache_record.txt", facetry::kMostCacheRecordBytes + 1);
     }},
};

class SetAsideTest : public LoadTest, public testing::WithParamInterface<SetAsideCase> {};

// Loads once to get caches and a record, applies the case's change and loads again. The second
// load has to give the reason, rebuild the image correctly and replace the file on disk as well.
TEST_P(SetAsideTest, IsBuiltAgainFromTheChipsWithItsReason) {
  rom_set::WriteModel2Set(dir_.path());
  {
    TGP2_ROM::Images model2;
    LoadModel2(model2);
  }
  GetParam().change(dir_.path());
  TGP2_ROM::Images model2;
  const std::string log = LoadModel2(model2);
  EXPECT_TRUE(Contains(log, GetParam().notice)) << log;
  EXPECT_TRUE(Contains(log, "assembling tgp2_data.bin")) << log;
  EXPECT_TRUE(model2.Tgp2Data.bytes == ExpectedTgp2Data());
  EXPECT_TRUE(model2.Tgp2Model.bytes == ExpectedTgp2Model());
  EXPECT_TRUE(rom_set::ReadFile(dir_ / "tgp2_data.bin") == model2.Tgp2Data.bytes);

  // A third load with an empty log shows that the new cache and the new record agree; if the
  // record had not been renewed, the cache would be set aside at this start too.
  TGP2_ROM::Images again;
  EXPECT_EQ(LoadModel2(again), "");
  EXPECT_TRUE(again.Tgp2Data.bytes == ExpectedTgp2Data());
}

// The case's name is used as the test's name, so it must be unique and consist of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Caches, SetAsideTest, testing::ValuesIn(kSetAside),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO at the record's name would hang a plain read; it is refused by its name instead.
TEST_F(LoadTest, ARecordThatIsNotAFileIsRefusedByName) {
  rom_set::WriteModel2Set(dir_.path());
  // In contrast to a garbled record, which only causes the caches to be rebuilt, this one stops
  // the load with an error.
  ASSERT_EQ(::mkfifo((dir_ / "cache_record.txt").c_str(), 0600), 0);
  const DataError e = FailingModel2Load();
  EXPECT_EQ(e.fault(), facetry::Fault::MissingInput);
  EXPECT_TRUE(Contains(e.what(), (dir_ / "cache_record.txt").string())) << e.what();
}

// The Model 2 start-up never reads the Model 1 images, so it maps their caches without reading
// them through; the Model 1 job, which reads them, still finds a damaged one and rebuilds it.
TEST_F(LoadTest, UncheckedModel1CacheIsMappedAndTheCheckedLoadStillRebuildsIt) {
  rom_set::WriteModel1Set(dir_.path());
  {
    TGP_ROM::Images model1;
    LoadModel1(model1);
  }
  // Zeros of the right length: the size and the recorded chip stamps still hold, so only reading
  // the content through can reveal the damage.
  Overwrite(dir_ / "tgp_model.bin", std::vector<uint8_t>(0x1000000));
  {
    TGP_ROM::Images model1;
    std::ostringstream log;
    TGP_ROM::LoadTgpImages(dir_.path(), dir_.path(), model1, log, {},
                           facetry::CacheCheck::SizeAndStamps);
    EXPECT_EQ(log.str(), "");
    // The zeros arrive in the image without a message, which proves that this mode took the file
    // as it was and did not compute the checksum.
    EXPECT_TRUE(model1.TgpModel.bytes == std::vector<uint8_t>(0x1000000));
  }
  TGP_ROM::Images model1;
  // The default check reads the content, finds the mismatch and goes back to the chips, which are
  // still in the folder.
  const std::string log = LoadModel1(model1);
  EXPECT_TRUE(Contains(log, "tgp_model.bin does not match its checksum")) << log;
  EXPECT_TRUE(model1.TgpModel.bytes == ExpectedTgpModel());
}

// Without the chips a damaged cache cannot stand in for them: the start stops, saying why the
// cache is not used and which chips it needs.
TEST_F(LoadTest, DamagedCacheWithoutItsChipsIsAMissingInput) {
  rom_set::WriteModel2Set(dir_.path());
  {
    TGP2_ROM::Images model2;
    LoadModel2(model2);
  }
  // A sound cache would do without the chips, as the first test shows; the damage below is what
  // makes them necessary again.
  fs::remove_all(dir_ / "daytona");
  Overwrite(dir_ / "tgp2_model.bin", std::vector<uint8_t>(0x1000000));
  TGP2_ROM::Images model2;
  // Calls the load function directly with a log of its own, because LoadModel2 would lose the text
  // when the error is thrown.
  std::ostringstream log;
  try {
    TGP2_ROM::LoadTgp2Images(dir_.path(), model2, log);
    FAIL() << "loaded";
  } catch (const DataError& e) {
    EXPECT_EQ(e.fault(), facetry::Fault::MissingInput);
    EXPECT_TRUE(Contains(e.what(), "the Model 2 ROM set daytona is missing")) << e.what();
  }
  // The reason for rejecting the cache goes to the log before the error is thrown, so the user
  // sees why the chips are needed at all.
  EXPECT_TRUE(Contains(log.str(), "tgp2_model.bin does not match its checksum")) << log.str();
}

TEST_F(LoadTest, WrongSizeCacheIsRebuilt) {
  rom_set::WriteModel2Set(dir_.path());
  // No load has run yet, so there is no record either; the notice nevertheless names the wrong
  // size, which is the more useful reason.
  rom_set::WriteFile(dir_ / "tgp2_model.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  TGP2_ROM::Images model2;
  const std::string log = LoadModel2(model2);
  EXPECT_TRUE(Contains(log, "tgp2_model.bin has 10 bytes, not 16777216")) << log;
  EXPECT_TRUE(model2.Tgp2Model.bytes == ExpectedTgp2Model());
  EXPECT_EQ(fs::file_size(dir_ / "tgp2_model.bin"), 0x1000000u);
}

// These files are not built from chips and so cannot be rebuilt. A short one is used with a notice
// and zeros after its end: bytes 1, 2, 3 give the words 0x0201 and 0x0003, and bytes 4, 5 give
// 0x00000504.
TEST_F(LoadTest, TablesAndColourFilesOfAnotherSizeAreReadAsFarAsTheyReach) {
  rom_set::WriteModel2Set(dir_.path());
  rom_set::WriteFile(dir_ / "tgp2_palette.bin", {1, 2, 3});
  rom_set::WriteFile(dir_ / "tgp_palette.bin", {4, 5});
  TGP2_ROM::Images model2;
  TGP_ROM::Images model1;
  const std::string log = LoadModel2(model2) + LoadModel1(model1);
  EXPECT_TRUE(Contains(log, "tgp2_palette.bin has 3 bytes, not 16384")) << log;
  EXPECT_TRUE(Contains(log, "tgp_palette.bin has 2 bytes, not 16384")) << log;
  EXPECT_EQ(model2.Tgp2Palette.Word16(0), 0x0201);
  EXPECT_EQ(model2.Tgp2Palette.Word16(1), 0x0003);
  EXPECT_EQ(model1.TgpPalette.Word32(0), 0x0504u);
  EXPECT_FALSE(fs::exists(dir_ / "tgp_color.bin"));
}

TEST_F(LoadTest, CacheThatCannotBeWrittenLeavesNoFileAndTheImageInUse) {
  rom_set::WriteModel2Set(dir_.path());
  // A folder with something in it stands at the cache's name, and a file cannot be moved over it,
  // so the write fails without any change to access rights.
  fs::create_directories(dir_ / "tgp2_model.bin" / "in-the-way");
  TGP2_ROM::Images model2;
  const std::string log = LoadModel2(model2);
  // Failing to write a cache is only a warning, because the assembled image is complete in memory;
  // the next start merely has to assemble it again.
  EXPECT_TRUE(Contains(log, "warning: Tgp2Model is not cached")) << log;
  EXPECT_TRUE(model2.Tgp2Model.bytes == ExpectedTgp2Model());
  // The failed write has to remove its temporary file, or one would be left behind at each start.
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_FALSE(facetry::files::IsTemporaryName(entry.path().filename().string())) << entry.path();
  EXPECT_TRUE(fs::is_directory(dir_ / "tgp2_model.bin"));
}

}  // namespace
