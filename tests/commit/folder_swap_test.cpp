// A folder replaced as one unit: the swap, and a kill at each of its steps (including while the
// new folder is being built) repaired by the next start into the whole old or the whole new one.
#include "commit/folder_swap.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "support/kill_at_step.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::TempDir;

using Contents = std::map<std::string, std::string>;

const Contents kOld = {{"index.html", "old page"}, {"a.png", "old a"}, {"b.png", "old b"}};
const Contents kNew = {{"index.html", "new page"}, {"a.png", "new a"}, {"c.png", "new c"}};

bool Member(std::string_view name) {
  if (facetry::files::IsTemporaryName(name)) name = name.substr(0, name.find(".facetry-tmp-"));
  return name == "index.html" || name.ends_with(".png");
}

Contents Read(const fs::path& folder) {
  Contents contents;
  for (const auto& entry : fs::directory_iterator(folder))
    contents[entry.path().filename().string()] = ReadText(entry.path());
  return contents;
}

// Writes `contents` into `folder` with the page last, as a catalogue is written.
void Fill(const fs::path& folder, const Contents& contents) {
  fs::create_directory(folder);
  for (const auto& [name, text] : contents)
    if (name != "index.html") facetry::files::WriteFileAtomic(folder / name, text);
  if (contents.count("index.html"))
    facetry::files::WriteFileAtomic(folder / "index.html", contents.at("index.html"));
}

struct SwapTest : ::testing::TestWithParam<bool> {
  TempDir dir;
  fs::path target() const { return dir / "catalog"; }
  facetry::files::SwappedFolder Swapped() const { return {target(), "index.html", Member}; }

  // Builds the new folder and swaps it in, as a run does.
  void Replace() {
    const fs::path built = facetry::files::BuildingFolderFor(target());
    Fill(built, kNew);
    std::ostringstream log;
    facetry::files::SwapFolderIn(built, target(), Member, log, GetParam());
  }
  // After the repair: the old or the new folder, whole, and nothing else beside it.
  void ExpectOldOrNew(const std::string& trace) {
    std::ostringstream log;
    facetry::files::RepairSwappedFolder(Swapped(), log);
    ASSERT_TRUE(fs::is_directory(target())) << trace;
    const Contents got = Read(target());
    EXPECT_TRUE(got == kOld || got == kNew) << trace;
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << trace << "\n" << log.str();
  }
  void PutOld() {
    fs::remove_all(target());
    Fill(target(), kOld);
  }
};

TEST_P(SwapTest, ReplacesTheFolderWholeAndLeavesNothingBeside) {
  Replace();  // into a place where there is none yet
  EXPECT_EQ(Read(target()), kNew);
  PutOld();
  Replace();
  EXPECT_EQ(Read(target()), kNew);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_P(SwapTest, AKillAtAnyStepLeavesTheOldOrTheNewFolderAfterTheRepair) {
  const int steps = testing_support::KillAtEachStep(
      [&] { PutOld(); }, [&] { Replace(); },
      [&](int k) { ExpectOldOrNew("kill at step " + std::to_string(k)); });
  EXPECT_GT(steps, 10) << "the building and the swap are steps too";
}

// Someone puts a file and a folder into the old folder while the new one is being built: the new
// folder takes its place all the same, and of the old contents only the files of member names
// go; what was put there stays, in the old folder beside, named in a warning.
TEST_P(SwapTest, WhatOthersPutIntoTheOldFolderIsNeverRemoved) {
  PutOld();
  const fs::path built = facetry::files::BuildingFolderFor(target());
  Fill(built, kNew);
  facetry::files::WriteFileAtomic(target() / "notes.txt", std::string_view("mine"));
  fs::create_directory(target() / "more");
  facetry::files::WriteFileAtomic(target() / "more" / "d.png", std::string_view("mine too"));
  std::ostringstream log;
  facetry::files::SwapFolderIn(built, target(), Member, log, GetParam());
  EXPECT_EQ(Read(target()), kNew);
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path() != target()) beside.push_back(entry.path());
  ASSERT_EQ(beside.size(), 1u) << log.str();
  EXPECT_EQ(ReadText(beside[0] / "notes.txt"), "mine");
  EXPECT_EQ(ReadText(beside[0] / "more" / "d.png"), "mine too");
  EXPECT_EQ(std::distance(fs::directory_iterator(beside[0]), fs::directory_iterator()), 2);
  for (const std::string& said :
       {std::string("notes.txt"), std::string("more"), beside[0].string()})
    EXPECT_NE(log.str().find(said), std::string::npos) << log.str();
}

INSTANTIATE_TEST_SUITE_P(Renames, SwapTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Exchange" : "TwoRenames"; });

TEST(SwapRepair, RestoresAMissingFolderFromACompleteOneAndLeavesForeignFoldersAlone) {
  TempDir dir;
  const fs::path target = dir / "catalog";
  const fs::path complete = target.string() + ".facetry-tmp-00000000000000aa";
  const fs::path half = target.string() + ".facetry-tmp-00000000000000bb";
  const fs::path foreign = target.string() + ".facetry-tmp-00000000000000cc";
  const fs::path link = target.string() + ".facetry-tmp-00000000000000dd";
  Fill(complete, kNew);
  Fill(half, {{"a.png", "half"}});
  Fill(foreign, {{"index.html", "a page"}, {"notes.txt", "someone's"}});
  fs::create_directory_symlink(complete, link);
  std::ostringstream log;
  facetry::files::RepairSwappedFolder({target, "index.html", Member}, log);
  EXPECT_EQ(Read(target), kNew);
  EXPECT_FALSE(fs::exists(complete));
  EXPECT_FALSE(fs::exists(half));
  EXPECT_EQ(ReadText(foreign / "notes.txt"), "someone's");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(log.str().find("notes.txt"), std::string::npos) << log.str();
  EXPECT_EQ(facetry::files::ForeignContent(foreign, Member).empty(), false);
  EXPECT_EQ(facetry::files::ForeignContent(target, Member), "");
}

}  // namespace
