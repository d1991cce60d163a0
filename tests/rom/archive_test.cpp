// ROM sets held as zip and 7z archives: the same images as from folders, chips found by CRC32,
// damaged and hostile archives refused with the archive and member named, the order in which a
// set is looked for, and caches against the archive's time.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "archive_writer.h"
#include "base/data_error.h"
#include "rom/images.h"
#include "rom/sets.h"
#include "rom_set.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using archive_writer::Kind;
using facetry::ChipRow;
using facetry::DataError;
using facetry::Image;
using facetry::Interleave;
using facetry::RomSet;
using facetry::SetForm;
using testing_support::TempDir;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::vector<const std::vector<ChipRow>*>& Model1Rows() {
  static const std::vector<const std::vector<ChipRow>*> rows = {
      &TGP_ROM::V60DataRows(), &TGP_ROM::TgpModelRows(), &TGP_ROM::TgpDataRows()};
  return rows;
}

const std::vector<const std::vector<ChipRow>*>& Model2Rows() {
  static const std::vector<const std::vector<ChipRow>*> rows = {&TGP2_ROM::Tgp2ModelRows(),
                                                                &TGP2_ROM::Tgp2DataRows()};
  return rows;
}

// Every chip of `rows` as a member named after it, filled as rom_set fills chip files.
std::vector<archive_writer::Member> SetMembers(
    const std::vector<const std::vector<ChipRow>*>& rows) {
  std::vector<archive_writer::Member> members;
  for (const auto* image : rows)
    for (const ChipRow& row : *image)
      for (const facetry::ChipName& chip : row.chips)
        members.push_back(
            {chip.primary(), rom_set::ChipBytes(chip.primary(), facetry::ChipLength(row, chip))});
  return members;
}

// Both sets in one form: folders as the rom tests write them, or <set>.zip / <set>.7z.
void WriteSets(const fs::path& dir, SetForm form) {
  rom_set::WriteModel2Set(dir);  // the tables, and daytona/ (removed below for an archive)
  if (form == SetForm::Folder) {
    rom_set::WriteModel1Set(dir);
    return;
  }
  fs::remove_all(dir / "daytona");
  const Kind kind = form == SetForm::Zip ? Kind::Zip : Kind::SevenZip;
  const std::string ext = form == SetForm::Zip ? ".zip" : ".7z";
  archive_writer::Write(dir / ("vr" + ext), kind, SetMembers(Model1Rows()));
  archive_writer::Write(dir / ("daytona" + ext), kind, SetMembers(Model2Rows()));
}

class FormTest : public testing::TestWithParam<SetForm> {};

TEST_P(FormTest, GivesTheSameImagesAndCachesAsTheChipFolders) {
  TempDir dir;
  WriteSets(dir.path(), GetParam());
  const auto before = rom_set::Snapshot(dir.path());
  std::ostringstream log;
  TGP_ROM::Images model1;
  TGP2_ROM::Images model2;
  TGP_ROM::LoadTgpImages(dir.path(), model1, log);
  TGP2_ROM::LoadTgp2Images(dir.path(), model2, log);
  EXPECT_FALSE(Contains(log.str(), "warning")) << log.str();
  EXPECT_FALSE(Contains(log.str(), "notice")) << log.str();

  const std::vector<std::tuple<const Image*, const char*, const std::vector<ChipRow>*>> images = {
      {&model1.V60Data, "v60_data.bin", &TGP_ROM::V60DataRows()},
      {&model1.TgpModel, "tgp_model.bin", &TGP_ROM::TgpModelRows()},
      {&model1.TgpData, "tgp_data.bin", &TGP_ROM::TgpDataRows()},
      {&model2.Tgp2Model, "tgp2_model.bin", &TGP2_ROM::Tgp2ModelRows()},
      {&model2.Tgp2Data, "tgp2_data.bin", &TGP2_ROM::Tgp2DataRows()},
  };
  for (const auto& [image, cache, rows] : images) {
    const auto expected = rom_set::Expected(image->size(), *rows);
    EXPECT_TRUE(image->bytes == expected) << image->name;
    EXPECT_TRUE(rom_set::ReadFile(dir / cache) == expected) << cache;
  }
  // The sets are read in place: nothing was added beside them but the caches and their record,
  // nothing unpacked, nothing changed.
  auto after = rom_set::Snapshot(dir.path());
  for (const char* name : {"v60_data.bin", "tgp_model.bin", "tgp_data.bin", "tgp2_model.bin",
                           "tgp2_data.bin", "cache_record.txt"})
    after.erase(name);
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Forms, FormTest,
                         testing::Values(SetForm::Folder, SetForm::Zip, SetForm::SevenZip),
                         [](const testing::TestParamInfo<SetForm>& info) {
                           return std::string(info.param == SetForm::Folder ? "Folder"
                                              : info.param == SetForm::Zip  ? "Zip"
                                                                            : "SevenZip");
                         });

TEST(ArchiveTest, RenamedChipIsFoundByItsCrc32AndNamedOnce) {
  TempDir dir;
  auto members = SetMembers(Model1Rows());
  std::vector<uint8_t> ic33;
  for (auto& member : members)
    if (member.name == "mpr-14897.33") {
      archive_writer::ForceCrc(member.bytes, 0x74873195);
      member.name = "ic33.bin";
      ic33 = member.bytes;
    }
  // A member of the right CRC32 but another length is not taken for the chip.
  std::vector<uint8_t> shorter(ic33.begin(), ic33.end() - 4);
  archive_writer::ForceCrc(shorter, 0x74873195);
  members.insert(members.begin(), {"aaa-short.bin", shorter});
  archive_writer::Write(dir / "vr.zip", Kind::Zip, members);

  std::ostringstream log;
  TGP_ROM::Images model1;
  TGP_ROM::LoadTgpImages(dir.path(), model1, log);
  const std::string text = log.str();
  EXPECT_FALSE(Contains(text, "warning")) << text;
  const std::string notice = (dir / "vr.zip").string() +
                             ": ic33.bin is taken for chip mpr-14897.33: it has that chip's "
                             "CRC32 74873195";
  EXPECT_TRUE(Contains(text, notice)) << text;
  EXPECT_EQ(text.find(notice), text.rfind(notice)) << text;
  const auto expected = rom_set::Expected(
      0x1000000, TGP_ROM::TgpModelRows(), [&](const std::string& name, uint32_t n) {
        return name == "mpr-14897.33" ? ic33 : rom_set::ChipBytes(name, n);
      });
  EXPECT_TRUE(model1.TgpModel.bytes == expected);
  EXPECT_TRUE(fs::exists(dir / "tgp_model.bin"));
}

// A small row of two 4 KiB chips "a" and "b", read from an archive that each case damages.
struct BadCase {
  const char* name;
  Kind kind;
  std::function<void(std::vector<archive_writer::Member>&)> members;  // changes before writing
  std::function<void(const fs::path&)> damage;                        // changes after writing
  std::vector<std::string> message;  // parts the message must hold ("<archive>": its path)
};

class BadArchiveTest : public testing::TestWithParam<BadCase> {};

constexpr uint32_t kSmall = 4096;

TEST_P(BadArchiveTest, IsRefusedNamingTheArchiveAndTheMember) {
  const BadCase& c = GetParam();
  TempDir dir;
  std::vector<archive_writer::Member> members = {{"a", rom_set::ChipBytes("a", kSmall)},
                                                 {"b", rom_set::ChipBytes("b", kSmall)}};
  if (c.members) c.members(members);
  const fs::path file = dir / (c.kind == Kind::SevenZip ? "set.7z" : "set.zip");
  archive_writer::Write(file, c.kind, members);
  if (c.damage) c.damage(file);
  const auto before = rom_set::Snapshot(dir.path());

  const std::vector<ChipRow> rows = {{Interleave::PairWords, {{{"a"}}, {{"b"}}}, 0, kSmall}};
  Image image("Test", 2 * kSmall);
  const RomSet set(c.kind == Kind::SevenZip ? SetForm::SevenZip : SetForm::Zip, file);
  try {
    facetry::AssembleImage(image, set, rows);
    FAIL() << "the archive was read";
  } catch (const DataError& e) {
    EXPECT_EQ(e.fault(), facetry::Fault::BadData) << e.what();
    for (std::string part : c.message) {
      if (const size_t at = part.find("<archive>"); at != std::string::npos)
        part.replace(at, 9, file.string());
      EXPECT_TRUE(Contains(e.what(), part)) << e.what() << "\nlacks: " << part;
    }
  }
  EXPECT_EQ(rom_set::Snapshot(dir.path()), before);
}

void CutInHalf(const fs::path& file) {
  fs::resize_file(file, fs::file_size(file) / 2);
}

// Flips one byte inside member b's data, which a stored zip holds as it is (after a's, whose
// bytes follow the same pattern shifted).
void FlipInB(const fs::path& file) {
  auto bytes = rom_set::ReadFile(file);
  const auto b = rom_set::ChipBytes("b", 64);
  const auto at = std::find_end(bytes.begin(), bytes.end(), b.begin(), b.end());
  ASSERT_NE(at, bytes.end());
  at[10] ^= 0xFF;
  rom_set::WriteFile(file, bytes);
}

// Makes member b claim 4096 bytes in its local header and in the central directory while its
// data still inflates to all it holds: the bomb that a declared size alone would let through.
void ClaimSmallB(const fs::path& file) {
  auto z = rom_set::ReadFile(file);
  const auto patch = [&](const char* signature, size_t nameLength, size_t name, size_t size) {
    for (size_t i = 0; i + name + 1 < z.size(); ++i)
      if (std::equal(signature, signature + 4, z.begin() + long(i)) && z[i + nameLength] == 1 &&
          z[i + name] == 'b')
        for (int k = 0; k < 4; ++k) z[i + size + size_t(k)] = uint8_t(kSmall >> (8 * k));
  };
  patch("PK\3\4", 26, 30, 22);  // local header: name length, name, uncompressed size
  patch("PK\1\2", 28, 46, 24);  // central directory entry
  rom_set::WriteFile(file, z);
}

// A start header naming a header of a terabyte: what a forged archive of a few hundred bytes
// does to make the reader allocate and fill gigabytes.
void ClaimAHugeHeader(const fs::path& file) {
  auto bytes = rom_set::ReadFile(file);
  for (int k = 0; k < 8; ++k) bytes[20 + size_t(k)] = uint8_t(uint64_t{0xFFFFFFFC21} >> (8 * k));
  rom_set::WriteFile(file, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadArchiveTest,
    testing::Values(
        BadCase{"SevenZipHeaderPastItsEnd",
                Kind::SevenZip,
                nullptr,
                ClaimAHugeHeader,
                {"cannot read <archive>", "past the end of the file"}},
        BadCase{"TruncatedZip", Kind::Zip, nullptr, CutInHalf, {"cannot read <archive>"}},
        BadCase{"TruncatedSevenZip", Kind::SevenZip, nullptr, CutInHalf, {"<archive>"}},
        BadCase{"MemberWithABadCrc",
                Kind::ZipStored,
                nullptr,
                FlipInB,
                {"cannot read <archive>, member b:", "CRC"}},
        BadCase{"OversizedMember",
                Kind::Zip,
                [](auto& members) { members[1].bytes.resize(kSmall * 256, 0); },
                nullptr,
                {"<archive>, member b: holds 1048576 bytes, more than the 4096", "it is not read"}},
        BadCase{"MemberLargerThanItClaims",
                Kind::Zip,
                [](auto& members) { members[1].bytes.resize(kSmall * 256, 0); },
                ClaimSmallB,
                {"<archive>, member b: holds more than 4096 bytes", "it is not read further"}},
        BadCase{"EncryptedMember",
                Kind::ZipEncrypted,
                nullptr,
                nullptr,
                {"<archive>, member a: is encrypted"}}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// A 7z member that is not a chip but stands before one has to be inflated to reach it (once
// for every image read): past a bound it is refused instead, by its stated size, before any of
// it is inflated. One behind the last chip wanted, or in a zip, is never inflated at all.
TEST(ArchiveTest, MembersPassedOverInflateOnlyUpToABound) {
  constexpr uint64_t kBound = 2 * kSmall;
  struct Case {
    const char* name;
    Kind kind;
    bool junkFirst;
    size_t junkSize;
    const char* refusal;  // "": a and b are read
  };
  const Case cases[] = {
      {"7z, small junk first", Kind::SevenZip, true, kBound, ""},
      {"7z, large junk first", Kind::SevenZip, true, kBound + 1,
       "member junk: is not a chip of the set and holds 8193 bytes, more than the 8192"},
      {"7z, large junk last", Kind::SevenZip, false, 64 * kBound, ""},
      {"zip, large junk first", Kind::Zip, true, 64 * kBound, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<archive_writer::Member> members = {{"a", rom_set::ChipBytes("a", kSmall)},
                                                   {"b", rom_set::ChipBytes("b", kSmall)}};
    const archive_writer::Member junk{"junk", std::vector<uint8_t>(c.junkSize, 0)};
    members.insert(c.junkFirst ? members.begin() : members.end(), junk);
    const fs::path file = dir / "set";
    archive_writer::Write(file, c.kind, members);
    const RomSet set(c.kind == Kind::SevenZip ? SetForm::SevenZip : SetForm::Zip, file);
    std::vector<std::string> read;
    try {
      set.ReadMembers(
          {{"a", kSmall}, {"b", kSmall}, {"absent", kSmall}},
          [&](const std::string& name, std::vector<uint8_t>&) { read.push_back(name); }, kBound);
      EXPECT_EQ(read, (std::vector<std::string>{"a", "b"})) << c.name;
      EXPECT_STREQ(c.refusal, "") << c.name;
    } catch (const DataError& e) {
      EXPECT_TRUE(Contains(e.what(), c.refusal) && *c.refusal) << c.name << ": " << e.what();
      EXPECT_TRUE(Contains(e.what(), file.string())) << e.what();
    }
  }
}

TEST(ArchiveTest, MemberNamesAreOnlyCompared) {
  // A member named like a path outside the set is a name like any other: it is matched as the
  // whole text and nothing is written anywhere for it.
  TempDir dir;
  archive_writer::Write(dir / "set.zip", Kind::Zip,
                        {{"../a", rom_set::ChipBytes("x", kSmall)},
                         {"/elsewhere/b", rom_set::ChipBytes("y", kSmall)},
                         {"a", rom_set::ChipBytes("a", kSmall)}});
  const auto before = rom_set::Snapshot(dir.path());
  const RomSet set(SetForm::Zip, dir / "set.zip");
  const std::vector<ChipRow> rows = {{Interleave::PairBytes, {{{"a"}}, {{"b"}}}, 0, kSmall}};
  EXPECT_EQ(set.Locate(rows[0].chips[0], kSmall).member, "a");
  EXPECT_FALSE(set.Locate(rows[0].chips[1], kSmall).found());
  Image image("Test", 2 * kSmall);
  facetry::AssembleImage(image, set, rows);
  EXPECT_EQ(image.bytes[0], rom_set::ChipBytes("a", 1)[0]);
  EXPECT_EQ(image.bytes[1], 0);
  EXPECT_EQ(rom_set::Snapshot(dir.path()), before);
}

TEST(ArchiveTest, FirstPlaceInTheOrderWinsAndTheRunSaysWhich) {
  TempDir dir, roms;
  // The same V60Data chips in four places, each with its own first byte.
  const auto chips = [](uint8_t mark) {
    auto a = rom_set::ChipBytes("epr-14882.14", 0x80000);
    a[0] = mark;
    return std::vector<archive_writer::Member>{
        {"epr-14882.14", a}, {"epr-14883.15", rom_set::ChipBytes("epr-14883.15", 0x80000)}};
  };
  const auto load = [&](std::string& log) {
    std::ostringstream out;
    TGP_ROM::Images images;
    TGP_ROM::LoadTgpImages(dir.path(), dir.path(), images, out, roms.path());
    for (const char* cache : {"v60_data.bin", "tgp_model.bin", "tgp_data.bin"})
      fs::remove(dir / cache);
    log = out.str();
    return images.V60Data.bytes[0];
  };
  std::string log;
  archive_writer::Write(roms / "vr.7z", Kind::SevenZip, chips(4));
  EXPECT_EQ(load(log), 4);
  EXPECT_FALSE(Contains(log, "also there")) << log;
  archive_writer::Write(roms / "vr.zip", Kind::Zip, chips(3));
  EXPECT_EQ(load(log), 3);
  archive_writer::Write(dir / "vr.zip", Kind::Zip, chips(2));
  EXPECT_EQ(load(log), 2);
  fs::create_directories(dir / "vr");
  for (const auto& member : chips(1)) rom_set::WriteFile(dir / "vr" / member.name, member.bytes);
  EXPECT_EQ(load(log), 1);
  EXPECT_TRUE(Contains(log, "notice: the vr set is read from " + (dir / "vr" / "").string() +
                                "; also there and not read: " + (dir / "vr.zip").string() + " " +
                                (roms / "vr.zip").string() + " " + (roms / "vr.7z").string()))
      << log;
}

// A libarchive too old for the calls the reader makes is named with what it lacks, as a missing
// input (the library is part of what a set in an archive needs), not an internal error.
TEST(ArchiveTest, ALibarchiveLackingFunctionsIsNamedWithWhatItLacks) {
  TempDir dir;
  archive_writer::Write(dir / "daytona.zip", Kind::Zip, SetMembers(Model2Rows()));
  const auto run = testing_support::RunFacetry(
      {"--dir", dir.path().string(), "--no-window"},
      testing_support::WithEnvironment({"LD_LIBRARY_PATH=" FACETRY_OLD_LIBRARIES}));
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_TRUE(Contains(run.standardError,
                       "libarchive.so.13 lacks archive_entry_is_encrypted, "
                       "archive_entry_pathname_utf8: libarchive 3.2.1 or later is needed"))
      << run.standardError;
  EXPECT_FALSE(Contains(run.standardError, "internal error")) << run.standardError;
}

// The archive's size and change time stand for each of its chips in the cache record.
TEST(ArchiveTest, CacheOfAReplacedArchiveIsRebuilt) {
  TempDir dir;
  archive_writer::Write(dir / "vr.zip", Kind::Zip, SetMembers(Model1Rows()));
  {
    std::ostringstream log;
    TGP_ROM::Images images;
    TGP_ROM::LoadTgpImages(dir.path(), images, log);
    ASSERT_TRUE(fs::exists(dir / "v60_data.bin")) << log.str();
  }
  // A cache whose record matches the archive is used as it is.
  {
    std::ostringstream log;
    TGP_ROM::Images images;
    TGP_ROM::LoadTgpImages(dir.path(), images, log);
    EXPECT_EQ(log.str(), "");
  }
  // A new archive with another first chip, given an old modification time: its change time
  // still tells it apart.
  auto members = SetMembers(Model1Rows());
  members[0].bytes.assign(members[0].bytes.size(), 0x5A);
  archive_writer::Write(dir / "vr.zip", Kind::Zip, members);
  fs::last_write_time(dir / "vr.zip",
                      fs::last_write_time(dir / "v60_data.bin") - std::chrono::hours(24));
  std::ostringstream log;
  TGP_ROM::Images images;
  TGP_ROM::LoadTgpImages(dir.path(), images, log);
  EXPECT_TRUE(Contains(log.str(),
                       "v60_data.bin may be out of date: vr.zip has changed since it "
                       "was built"))
      << log.str();
  EXPECT_TRUE(Contains(log.str(), "assembling v60_data.bin")) << log.str();
  EXPECT_EQ(images.V60Data.bytes[0], 0x5A);
  EXPECT_EQ(rom_set::ReadFile(dir / "v60_data.bin")[0], 0x5A);
}

// A set outside the data folder is recorded by its own path: its caches are used while it stays
// as it was, and built again once it is replaced.
TEST(ArchiveTest, CacheOfASetInTheRomsFolderFollowsThatSet) {
  TempDir dir, roms;
  archive_writer::Write(roms / "vr.7z", Kind::SevenZip, SetMembers(Model1Rows()));
  const auto load = [&] {
    std::ostringstream log;
    TGP_ROM::Images images;
    TGP_ROM::LoadTgpImages(dir.path(), dir.path(), images, log, roms.path());
    return log.str();
  };
  EXPECT_TRUE(Contains(load(), "assembling v60_data.bin"));
  EXPECT_EQ(load(), "");
  archive_writer::Write(roms / "vr.7z", Kind::SevenZip, SetMembers(Model1Rows()));
  const std::string log = load();
  EXPECT_TRUE(Contains(log, "vr.7z has changed since it was built")) << log;
  EXPECT_TRUE(Contains(log, "assembling v60_data.bin")) << log;
}

TEST(ArchiveTest, DamagedModel2ArchiveStopsTheLoadBeforeAnythingIsWritten) {
  TempDir dir;
  WriteSets(dir.path(), SetForm::Zip);
  fs::remove(dir / "vr.zip");
  CutInHalf(dir / "daytona.zip");
  const auto before = rom_set::Snapshot(dir.path());
  std::ostringstream log;
  TGP2_ROM::Images images;
  try {
    TGP2_ROM::LoadTgp2Images(dir.path(), images, log);
    FAIL() << "the load went through";
  } catch (const DataError& e) {
    EXPECT_EQ(e.exitCode(), 3);
    EXPECT_TRUE(Contains(e.what(), (dir / "daytona.zip").string())) << e.what();
  }
  EXPECT_EQ(rom_set::Snapshot(dir.path()), before);
}

TEST(ArchiveTest, DamagedModel1ArchiveOnlyWarns) {
  TempDir dir;
  archive_writer::Write(dir / "vr.zip", Kind::Zip, SetMembers(Model1Rows()));
  CutInHalf(dir / "vr.zip");
  std::ostringstream log;
  TGP_ROM::Images images;
  TGP_ROM::LoadTgpImages(dir.path(), images, log);
  const std::string text = log.str();
  EXPECT_TRUE(Contains(text, "warning: cannot read " + (dir / "vr.zip").string())) << text;
  EXPECT_TRUE(Contains(text, "; the Model 1 images V60Data, TgpModel, TgpData stay empty\n"))
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_FALSE(fs::exists(dir / "v60_data.bin"));
}

}  // namespace
