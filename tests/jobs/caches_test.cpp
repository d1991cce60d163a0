// The caches a user already has: caches alone, without their chips or a record entry, stand in
// for the set; a cache that cannot stand in and has no chips to be built again from stops the
// run before any earlier export is touched; a run with `--out` reads the caches of the output
// folder, else those of the data folder, and writes none into the data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rom/archive_writer.h"
#include "rom/rom_set.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::RunFacetry;
using testing_support::TempDir;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every exported object file of `dir` with its bytes.
std::map<std::string, std::string> Exports(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("obj_"))
      files[entry.path().filename().string()] = ReadText(entry.path());
  return files;
}

// The Model 2 start-up or the Model 1 job on the demo set, once to make the caches and exports.
struct Command {
  const char* name;
  std::vector<std::string> args;  // after --dir D
  const char* chips;              // the set folder the caches stand in for
  std::vector<const char*> caches;
};

const Command kStartUp{"start-up", {"--no-window"}, "daytona", {"tgp2_model.bin", "tgp2_data.bin"}};
const Command kModel1{"model1", {"model1", "--no-window"}, "vr", {"v60_data.bin", "tgp_model.bin"}};

testing_support::RunResult RunCommand(const Command& command, const fs::path& dir) {
  std::vector<std::string> args = {"--dir", dir.string()};
  if (command.args.front() == std::string("model1")) args.insert(args.begin(), "model1");
  for (const std::string& arg : command.args)
    if (arg != "model1") args.push_back(arg);
  return RunFacetry(args);
}

void MakeExported(const Command& command, const fs::path& dir) {
  ASSERT_EQ(RunFacetry({"demo", dir.string()}).exitCode, 0);
  const auto first = RunCommand(command, dir);
  ASSERT_EQ(first.exitCode, 0) << first.output;
}

TEST(CachesTest, CachesAloneWithoutARecordEntryAreUsedWithANotice) {
  for (const Command& command : {kStartUp, kModel1}) {
    SCOPED_TRACE(command.name);
    TempDir dir;
    MakeExported(command, dir.path());
    const auto before = Exports(dir.path());
    ASSERT_FALSE(before.empty());
    fs::remove_all(dir / command.chips);
    fs::remove(dir / "cache_record.txt");
    const auto run = RunCommand(command, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* cache : command.caches)
      EXPECT_TRUE(Contains(run.output, (dir / cache).string() +
                                           " has no entry in cache_record.txt and there are no "
                                           "chips to check it against; it is used unchecked"))
          << run.output;
    EXPECT_EQ(Exports(dir.path()), before);
  }
}

// A stored zip of vr/ in which one chip's bytes no longer match the CRC its member records.
void BadCrcZip(const fs::path& dir) {
  std::vector<archive_writer::Member> members;
  for (const auto& entry : fs::directory_iterator(dir / "vr"))
    members.push_back({entry.path().filename().string(), rom_set::ReadFile(entry.path())});
  fs::remove_all(dir / "vr");
  archive_writer::Write(dir / "vr.zip", archive_writer::Kind::ZipStored, members);
  std::vector<uint8_t> zip = rom_set::ReadFile(dir / "vr.zip");
  // A chip of TgpModel, an image the walk reads.
  const auto bad = std::find_if(members.begin(), members.end(),
                                [](const auto& m) { return m.name == "mpr-14890.26"; });
  ASSERT_NE(bad, members.end());
  const std::vector<uint8_t>& chip = bad->bytes;
  const auto at = std::search(zip.begin(), zip.end(), chip.begin(), chip.begin() + 256);
  ASSERT_NE(at, zip.end());
  at[1000] ^= 0x5A;
  rom_set::WriteFile(dir / "vr.zip", zip);
}

TEST(CachesTest, ACacheThatCannotStandInForMissingChipsStopsTheRunAndKeepsEveryExport) {
  struct Case {
    const char* name;
    const Command& command;
    std::function<void(const fs::path&)> damage;
    int exitCode;
    std::string says;
  };
  const auto flip = [](const fs::path& file) {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(0x1234);
    io.put('\x5A');
  };
  const Case cases[] = {
      {"Model 2 cache damaged", kStartUp,
       [&](const fs::path& d) {
         flip(d / "tgp2_model.bin");
         fs::remove_all(d / "daytona");
       },
       2, "tgp2_model.bin does not match its checksum"},
      {"Model 1 cache damaged", kModel1,
       [&](const fs::path& d) {
         flip(d / "tgp_model.bin");
         fs::remove_all(d / "vr");
       },
       2, "tgp_model.bin does not match its checksum"},
      {"Model 1 cache cut short", kModel1,
       [](const fs::path& d) {
         fs::resize_file(d / "v60_data.bin", 1000);
         fs::remove_all(d / "vr");
       },
       2, "v60_data.bin"},
      {"Model 1 set a zip with a bad CRC, no caches", kModel1,
       [](const fs::path& d) {
         for (const char* cache : {"v60_data.bin", "tgp_model.bin", "tgp_data.bin"})
           fs::remove(d / cache);
         BadCrcZip(d);
       },
       3, "vr.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeExported(c.command, dir.path());
    const auto before = Exports(dir.path());
    ASSERT_FALSE(before.empty());
    c.damage(dir.path());
    const bool model1 = c.command.chips == std::string("vr");
    const auto colours = model1 ? ReadText(dir / "tgp_color.bin") : "";
    const auto run = RunCommand(c.command, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE(Contains(run.standardError, c.says)) << run.output;
    EXPECT_FALSE(Contains(run.output, "objects:")) << "no walk: " << run.output;
    EXPECT_EQ(Exports(dir.path()), before);
    if (model1) {
      EXPECT_EQ(ReadText(dir / "tgp_color.bin"), colours);
    }
  }
}

// Caches an earlier run without --out left in the data folder stand in for chips moved away in
// a run with --out, which reads them there and writes nothing into the data folder.
TEST(CachesTest, WithOutTheCachesOfTheDataFolderAreReadAndLeftAsTheyAre) {
  for (const Command& command : {kStartUp, kModel1}) {
    SCOPED_TRACE(command.name);
    TempDir dir, out;
    MakeExported(command, dir.path());
    const auto exported = Exports(dir.path());
    fs::remove_all(dir / command.chips);
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.is_regular_file())
        before[entry.path().filename().string()] = ReadText(entry.path());
    std::vector<std::string> args = {"--dir", dir.path().string(), "--out", out.path().string(),
                                     "--no-window"};
    if (command.args.front() == std::string("model1")) args.insert(args.begin(), "model1");
    const auto run = RunFacetry(args);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(Contains(run.output, "notice")) << run.output;
    // The same objects (the exact MTL names its textures in the folder it is in).
    for (const auto& [name, bytes] : exported) {
      if (name.ends_with(".obj")) {
        EXPECT_EQ(ReadText(out / name), bytes) << name;
      }
    }
    for (const char* cache : command.caches) EXPECT_FALSE(fs::exists(out / cache)) << cache;
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.is_regular_file()) after[entry.path().filename().string()] = ReadText(entry.path());
    EXPECT_EQ(after, before);
  }
}

// Every cache of the data folder is made wrong: a run with --out sets them aside, builds its
// own from the chips and leaves the data folder's as they are.
TEST(CachesTest, WithOutAWrongCacheOfTheDataFolderIsSetAsideAndLeftAsItIs) {
  TempDir dir, out;
  MakeExported(kModel1, dir.path());
  const auto exported = Exports(dir.path());
  std::map<std::string, std::string> caches;
  for (const char* cache :
       {"v60_data.bin", "tgp_model.bin", "tgp_data.bin", "tgp_color.bin", "tgp_palette.bin"}) {
    caches[cache] = ReadText(dir / cache);
    std::ofstream(dir / cache, std::ios::binary | std::ios::trunc)
        << std::string(caches[cache].size(), '\x33');
  }
  const auto run = RunFacetry(
      {"model1", "--dir", dir.path().string(), "--out", out.path().string(), "--no-window"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Exports(out.path()), exported);
  for (const auto& [cache, bytes] : caches) {
    EXPECT_EQ(ReadText(out / cache), bytes) << cache;
    EXPECT_EQ(ReadText(dir / cache), std::string(bytes.size(), '\x33')) << cache;
  }
}

}  // namespace
