/*
 * Checks how ResolveFolders turns folders as given into those a job uses, and its two ways of
 * refusing: a DataError for a missing folder, an empty result and a logged message for an unusable
 * output name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "base/data_error.h"
#include "jobs/jobs.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::app::Folders;
using facetry::app::ResolveFolders;
using testing_support::TempDir;

// Resolved against the current folder, made normal; out is the data folder unless given.
TEST(FoldersTest, ResolvesAbsoluteAndNormalWithOutDefaultingToData) {
  TempDir dir;
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "roms");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  std::ostringstream log;
  const auto defaulted = ResolveFolders({"data/./", {}, "roms"}, log);
  const auto given = ResolveFolders({"data", "data/../out/x", {}}, log);
  // The current folder belongs to the whole process, so it is put back before the ASSERT, which
  // leaves the test on failure.
  fs::current_path(before);
  ASSERT_TRUE(defaulted && given) << log.str();
  // "data/./" normalises to "data/", and path equality tells that from "data"; the empty last part
  // adds the slash.
  EXPECT_EQ(defaulted->data, dir / "data" / "");
  EXPECT_EQ(defaulted->out, defaulted->data);
  EXPECT_EQ(defaulted->roms, "roms") << "the roms folder is named as given";
  EXPECT_EQ(given->out, dir / "out" / "x");
  EXPECT_FALSE(fs::exists(dir / "out")) << "resolving creates nothing";
}

TEST(FoldersTest, RefusesAMissingFolderOrAnOutputFolderNameWithALineBreak) {
  TempDir dir;
  std::ostringstream log;
  for (const Folders& missing :
       {Folders{dir / "none", {}, {}}, Folders{dir.path(), {}, dir / "none"}}) {
    try {
      ResolveFolders(missing, log);
      ADD_FAILURE() << "no error for " << missing.data << " " << missing.roms;
    } catch (const facetry::DataError& e) {
      EXPECT_EQ(e.fault(), facetry::Fault::MissingInput) << e.what();
    }
  }
  EXPECT_FALSE(ResolveFolders({dir.path(), dir / "a\nb", {}}, log));
  // The text sought is a backslash and an n: the log shows the break escaped.
  EXPECT_NE(log.str().find("a\\nb has a line break"), std::string::npos) << log.str();
}

}  // namespace
