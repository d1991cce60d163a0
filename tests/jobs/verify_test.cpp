// `facetry verify` and runs on archived sets: each chip status, the exit codes, the JSON, and
// the start-up from a zip given with --roms.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/format.h"
#include "jobs/jobs.h"
#include "rom/archive_writer.h"
#include "rom/cache_record.h"
#include "rom/images.h"
#include "rom/rom_set.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using archive_writer::Kind;
using facetry::ChipRow;
using facetry::ChipStatus;
using testing_support::ReadText;
using testing_support::RunFacetry;
using testing_support::TempDir;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// A chip that passes for its known good dump: synthetic bytes with the dump's CRC32.
std::vector<uint8_t> GoodChip(const facetry::ChipName& chip, uint32_t n) {
  auto bytes = rom_set::ChipBytes(chip.primary(), n);
  archive_writer::ForceCrc(bytes, *chip.crc32);
  return bytes;
}

std::vector<archive_writer::Member> GoodMembers(
    const std::vector<const std::vector<ChipRow>*>& images) {
  std::vector<archive_writer::Member> members;
  for (const auto* rows : images)
    for (const ChipRow& row : *rows)
      for (const auto& chip : row.chips)
        members.push_back({chip.primary(), GoodChip(chip, facetry::ChipLength(row, chip))});
  return members;
}

const std::vector<const std::vector<ChipRow>*> kVr = {
    &TGP_ROM::V60DataRows(), &TGP_ROM::TgpModelRows(), &TGP_ROM::TgpDataRows()};
const std::vector<const std::vector<ChipRow>*> kDaytona = {
    &TGP2_ROM::Tgp2ModelRows(), &TGP2_ROM::Tgp2DataRows(), &TGP2_ROM::Tgp2TexturesRows()};

// A vr.zip in a roms folder with one chip in each state; the data folder holds nothing.
struct MixedSet {
  TempDir dir, roms;
  MixedSet() {
    auto members = GoodMembers(kVr);
    std::vector<archive_writer::Member> kept;
    for (auto& member : members) {
      if (member.name == "epr-14883.15") member.bytes[7] ^= 1;  // wrong CRC32
      if (member.name == "mpr-14890.26") member.bytes.resize(1000);
      if (member.name == "mpr-14891.27") continue;  // missing
      if (member.name == "mpr-14897.33") member.name = "ic33.bin";
      kept.push_back(std::move(member));
    }
    archive_writer::Write(roms / "vr.zip", Kind::Zip, kept);
  }
};

TEST(VerifyTest, EachChipStatus) {
  MixedSet set;
  const auto report = facetry::app::Verify(set.dir.path(), set.roms.path());
  ASSERT_EQ(report.sets.size(), 2u);
  const auto& vr = report.sets[0];
  EXPECT_EQ(vr.form, facetry::SetForm::Zip);
  EXPECT_EQ(vr.source, (set.roms / "vr.zip").string());

  struct Case {
    const char* chip;
    ChipStatus status;
    const char* foundAs;
    int64_t length;
    std::optional<uint32_t> crc;
  };
  const Case cases[] = {
      {"epr-14882.14", ChipStatus::Good, "", 0x80000, 0x547d75ad},
      {"epr-14883.15", ChipStatus::WrongCrc, "", 0x80000, facetry::Crc32([] {
         auto bytes = GoodChip({{"epr-14883.15"}, 0x6bfad8b1}, 0x80000);
         bytes[7] ^= 1;
         return bytes;
       }())},
      {"mpr-14890.26", ChipStatus::WrongLength, "", 1000, std::nullopt},
      {"mpr-14891.27", ChipStatus::Missing, "", -1, std::nullopt},
      {"mpr-14897.33", ChipStatus::Renamed, "ic33.bin", 0x200000, 0x74873195},
      {"mpr-14901.42", ChipStatus::Good, "", 0x80000, 0x175b7a9a},
  };
  for (const Case& c : cases) {
    const auto verdict = std::find_if(vr.chips.begin(), vr.chips.end(),
                                      [&](const auto& v) { return v.chip == c.chip; });
    ASSERT_NE(verdict, vr.chips.end()) << c.chip;
    EXPECT_EQ(verdict->status, c.status) << c.chip;
    EXPECT_EQ(verdict->foundAs, c.foundAs) << c.chip;
    EXPECT_EQ(verdict->foundLength, c.length) << c.chip;
    EXPECT_EQ(verdict->foundCrc, c.crc) << c.chip;
  }
  EXPECT_EQ(vr.good(), 11);

  std::ostringstream text;
  facetry::app::PrintReport(report, text);
  const std::string out = text.str();
  const std::vector<std::string> lines = {
      "vr: " + (set.roms / "vr.zip").string() + "\n",
      "  epr-14882.14: good\n",
      "  epr-14883.15: wrong checksum: expected CRC32 6bfad8b1, found " + Hex8(*cases[1].crc) +
          "\n",
      "  mpr-14890.26: wrong length: expected 2097152 bytes, found 1000\n",
      "  mpr-14891.27: not found\n",
      "  mpr-14897.33: good, found under another name: ic33.bin\n",
      "vr: 11 of 14 chips good\n",
      "daytona: not found (no daytona/, daytona.zip or daytona.7z)\n",
      "daytona: 0 of 18 chips good\n",
      // Without any of the files a running game writes, their absence is no fault.
      "  tgp2_palette.bin: not there: a running game writes it, no ROM set holds it\n",
      "  texture0_1a.bmp: not there: a running game writes it, no ROM set holds it\n",
  };
  for (const std::string& line : lines)
    EXPECT_TRUE(Contains(out, line)) << out << "\nlacks: " << line;
  EXPECT_EQ(report.exitCode(), 3);
}

TEST(VerifyTest, JsonHoldsTheSameReport) {
  MixedSet set;
  const auto run = RunFacetry(
      {"verify", "--dir", set.dir.path().string(), "--roms", set.roms.path().string(), "--json"});
  EXPECT_EQ(run.exitCode, 3) << run.output;
  // Standard output holds the document alone; the notice that the running game's files are not
  // there goes to standard error.
  const std::string& json = run.standardOutput;
  ASSERT_FALSE(json.empty());
  EXPECT_EQ(json.front(), '{');
  EXPECT_EQ(json.substr(json.size() - 2), "}\n");
  EXPECT_EQ(std::count(json.begin(), json.end(), '{'), std::count(json.begin(), json.end(), '}'));
  EXPECT_EQ(std::count(json.begin(), json.end(), '['), std::count(json.begin(), json.end(), ']'));
  for (const std::string& part : std::vector<std::string>{
           std::string("{\"set\": \"vr\", \"form\": \"zip\", \"source\": \"") +
               (set.roms / "vr.zip").string() +
               "\", \"parent\": null, \"not_read\": [], \"good\": 11, \"chips_total\": 14",
           std::string("{\"chip\": \"mpr-14897.33\", \"status\": \"renamed\", \"expected_length\": "
                       "2097152, \"length\": 2097152, \"expected_crc32\": \"74873195\", "
                       "\"crc32\": \"74873195\", \"found_as\": \"ic33.bin\"}"),
           std::string("{\"chip\": \"mpr-14891.27\", \"status\": \"not_found\""),
           std::string("{\"chip\": \"mpr-14890.26\", \"status\": \"wrong_length\""),
           std::string("{\"chip\": \"epr-14883.15\", \"status\": \"wrong_crc32\""),
           std::string("{\"set\": \"daytona\", \"form\": \"none\", \"source\": null"),
           std::string("{\"chip\": \"mpr-16769.26\", \"status\": \"not_found\""),
           std::string(
               "{\"file\": \"tgp2_palette.bin\", \"status\": \"not_there\", \"length\": -1, "
               "\"expected_length\": 16384}"),
           std::string("\"exit_code\": 3\n}"),
       })
    EXPECT_TRUE(Contains(json, part)) << json << "\nlacks: " << part;
}

// Names on disk may hold any byte; the JSON stays valid UTF-8: well-formed sequences as they
// are, every other byte as U+FFFD.
TEST(VerifyTest, JsonStringsAreValidUtf8WhateverTheNamesHold) {
  struct Case {
    std::string text, json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c\n", R"("a\"b\\c\u000a")"},
      {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"x\xFFy", R"("x\ufffdy")"},
      {"cut \xE2\x82", R"("cut \ufffd\ufffd")"},
      {"\x80", R"("\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                      // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(facetry::JsonString(c.text), c.json) << c.json;

  TempDir parent;
  const fs::path dir = parent / "set\xFF\xFE";
  fs::create_directories(dir / "vr");  // named in the JSON as the place of the vr set
  const auto run = RunFacetry({"verify", "--dir", dir.string(), "--json"});
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_FALSE(Contains(run.standardOutput, "\xFF")) << run.standardOutput;
  EXPECT_TRUE(Contains(run.standardOutput, "set\\ufffd\\ufffd")) << run.standardOutput;
}

TEST(VerifyTest, SaysWhichPlaceIsReadWhenASetIsInSeveral) {
  MixedSet set;
  fs::create_directories(set.dir / "vr");
  const auto run =
      RunFacetry({"verify", "--dir", set.dir.path().string(), "--roms", set.roms.path().string()});
  EXPECT_EQ(run.exitCode, 2) << run.output;  // the empty folder wins: every chip is missing
  EXPECT_TRUE(Contains(run.output,
                       "vr: " + (set.dir / "vr" / "").string() +
                           "\n  also there, not read: " + (set.roms / "vr.zip").string() + "\n"))
      << run.output;

  // The data folder named again as the roms folder (under another spelling) is one place.
  const auto same = RunFacetry(
      {"verify", "--dir", set.roms.path().string(), "--roms", (set.roms / "." / "").string()});
  EXPECT_FALSE(Contains(same.output, "also there")) << same.output;
}

// The demo's tables and sheets with both sets made good dumps; then one thing at a time goes
// missing or bad.
TEST(VerifyTest, ExitCodes) {
  TempDir dir;
  ASSERT_EQ(RunFacetry({"demo", dir.path().string()}).exitCode, 0);
  // The demo's chips are no known dumps: said once a set, after its chips.
  auto run = RunFacetry({"verify", "--dir", dir.path().string()});
  EXPECT_EQ(run.exitCode, 3) << run.output;
  for (const auto& [set, chips] : {std::pair{"vr", 14}, std::pair{"daytona", 18}})
    EXPECT_TRUE(Contains(run.output, std::string(set) + ": 0 of " + std::to_string(chips) +
                                         " chips good\n" + set +
                                         ": no chip matches a known dump: a set made by "
                                         "`facetry demo`, or another revision\n"))
        << run.output;
  EXPECT_FALSE(Contains(run.output, "wrong length")) << run.output;

  fs::create_directories(dir / "vr");
  for (const auto& member : GoodMembers(kVr))
    rom_set::WriteFile(dir / "vr" / member.name, member.bytes);
  for (const auto& member : GoodMembers(kDaytona))
    rom_set::WriteFile(dir / "daytona" / member.name, member.bytes);
  const auto verify = [&] { return RunFacetry({"verify", "--dir", dir.path().string()}); };

  // The two program chips of daytona are 512 KiB dumps.
  EXPECT_EQ(fs::file_size(dir / "daytona" / "epr-16724a.6"), 0x80000u);
  EXPECT_EQ(fs::file_size(dir / "daytona" / "epr-16725a.7"), 0x80000u);
  run = verify();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(Contains(run.output, "known dump")) << run.output;
  EXPECT_TRUE(Contains(run.output, "vr: 14 of 14 chips good\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "daytona: 18 of 18 chips good\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "  texture0_0.bmp: good (512 x 512 texels)\n")) << run.output;
  // The demo's texture table is a supplied one: it stands in for a texture chip that is not there,
  // and without it that chip is missing.
  EXPECT_TRUE(Contains(run.output,
                       "  tgp2_textures.bin: good (16777216 bytes), read in place of "
                       "the Tgp2Textures chips\n"))
      << run.output;
  const auto textureChip = rom_set::ReadFile(dir / "daytona" / "mpr-16770.27");
  fs::remove(dir / "daytona" / "mpr-16770.27");
  run = verify();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(
      Contains(run.output, "  mpr-16770.27: not found; tgp2_textures.bin stands in for it\n"))
      << run.output;
  const auto table = rom_set::ReadFile(dir / "tgp2_textures.bin");
  fs::remove(dir / "tgp2_textures.bin");
  run = verify();
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_TRUE(Contains(run.output, "  mpr-16770.27: not found\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "tgp2_textures.bin")) << run.output;
  rom_set::WriteFile(dir / "daytona" / "mpr-16770.27", textureChip);
  rom_set::WriteFile(dir / "tgp2_textures.bin", table);

  const auto sheet = rom_set::ReadFile(dir / "texture2_0a.bmp");
  fs::remove(dir / "texture2_0a.bmp");
  run = verify();
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_TRUE(Contains(run.output, "  texture2_0a.bmp: missing\n")) << run.output;

  // A sheet cut off is bad, and bad wins over missing.
  rom_set::WriteFile(dir / "texture2_0a.bmp", {sheet.begin(), sheet.end() - 10});
  fs::remove(dir / "daytona" / "mpr-16808.8");
  run = verify();
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_TRUE(Contains(run.output, "  texture2_0a.bmp: bad: sheet ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "is cut off")) << run.output;

  rom_set::WriteFile(dir / "texture2_0a.bmp", sheet);
  rom_set::WriteFile(dir / "tgp2_palette.bin", std::vector<uint8_t>(100));
  run = verify();
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_TRUE(
      Contains(run.output, "  tgp2_palette.bin: wrong size: expected 16384 bytes, found 100"))
      << run.output;
}

// The demo set with its daytona/ folder moved into a zip in a roms folder.
class ArchiveRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunFacetry({"demo", dir_.path().string()}).exitCode, 0);
    std::vector<archive_writer::Member> members;
    for (const auto& entry : fs::directory_iterator(dir_ / "daytona"))
      members.push_back({entry.path().filename().string(), rom_set::ReadFile(entry.path())});
    archive_writer::Write(roms_ / "daytona.zip", Kind::Zip, members);
    fs::rename(dir_ / "daytona", folder_ / "daytona");
  }
  TempDir dir_, roms_, folder_;
};

TEST_F(ArchiveRunTest, StartUpFromAZipGivesTheSameObjectAsFromTheFolder) {
  const auto fromZip =
      RunFacetry({"--dir", dir_.path().string(), "--roms", roms_.path().string(), "--no-window"});
  ASSERT_EQ(fromZip.exitCode, 0) << fromZip.output;
  const std::string obj = ReadText(dir_ / "obj_daytona_0283FBB4.obj");
  EXPECT_FALSE(obj.empty());
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    if (entry.path().extension() == ".bin" &&
        entry.path().filename().string().rfind("tgp2_", 0) == 0 &&
        entry.path().filename() != "tgp2_textures.bin" &&
        entry.path().filename() != "tgp2_palette.bin")
      fs::remove(entry.path());  // the caches: the folder run builds its own
  fs::remove(dir_ / "obj_daytona_0283FBB4.obj");
  fs::rename(folder_ / "daytona", dir_ / "daytona");
  const auto fromFolder = RunFacetry({"--dir", dir_.path().string(), "--no-window"});
  ASSERT_EQ(fromFolder.exitCode, 0) << fromFolder.output;
  EXPECT_EQ(ReadText(dir_ / "obj_daytona_0283FBB4.obj"), obj);
}

// The texture ROM from the zip's chips, with no table beside it, gives the model the supplied
// table gives; it is then cached with a record entry.
TEST_F(ArchiveRunTest, TheTextureRomFromTheZipAloneGivesTheSameObject) {
  TempDir table;
  ASSERT_EQ(RunFacetry({"demo", table.path().string()}).exitCode, 0);
  ASSERT_EQ(RunFacetry({"--dir", table.path().string(), "--no-window"}).exitCode, 0);
  fs::remove(dir_ / "tgp2_textures.bin");
  const auto run =
      RunFacetry({"--dir", dir_.path().string(), "--roms", roms_.path().string(), "--no-window"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "assembling tgp2_textures.bin from 4 chip files")) << run.output;
  EXPECT_EQ(ReadText(dir_ / "obj_daytona_0283FBB4.obj"),
            ReadText(table / "obj_daytona_0283FBB4.obj"));
  EXPECT_NE(facetry::ReadCacheRecord(dir_.path()).Find("tgp2_textures.bin"), nullptr);
}

TEST_F(ArchiveRunTest, DamagedZipStopsTheRunWithExit3AndWritesNothing) {
  fs::resize_file(roms_ / "daytona.zip", fs::file_size(roms_ / "daytona.zip") - 100);
  const auto before = rom_set::Snapshot(dir_.path());
  const auto run =
      RunFacetry({"--dir", dir_.path().string(), "--roms", roms_.path().string(), "--no-window"});
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_TRUE(Contains(run.output, "cannot read " + (roms_ / "daytona.zip").string()))
      << run.output;
  EXPECT_EQ(rom_set::Snapshot(dir_.path()), before);
}

}  // namespace
