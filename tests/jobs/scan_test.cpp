// `facetry scan` and `facetry --all` on a data folder whose Model 2 set holds several objects
// planted among random bytes (and one bad object), against `--address` for each object alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "demo/planted_set.h"
#include "export/object_files.h"
#include "jobs/session.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::RunFacetry;
using testing_support::TempDir;

// The planted data folder is built once and shared by the suite. Tests that export successfully
// send their output to a TempDir of their own, so one test's object files cannot satisfy another's
// checks.
class ScanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    set_ = new demo::PlantedSet(demo::BuildPlantedSet());
    const auto written = RunFacetry({"demo", Dir().string()});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    // This has to follow the demo command, which refuses a folder that already holds a set unless
    // it is given --force.
    demo::WriteModel2Files(Dir(), *set_->demo.images);
  }
  static void TearDownTestSuite() {
    delete set_;
    delete folder_;
  }
  static const fs::path& Dir() { return folder_->path(); }
  static const demo::PlantedSet& Set() { return *set_; }
  // Both pointers are null until SetUpTestSuite has run, so Dir() and Set() may be called only
  // while the suite is active.
  static TempDir* folder_;
  static demo::PlantedSet* set_;
};
TempDir* ScanTest::folder_ = nullptr;
demo::PlantedSet* ScanTest::set_ = nullptr;

// Gives eight hex digits without a prefix, as in file names and scan output; checks on messages
// add the 0x themselves.
std::string Address(int32_t address) {
  return modOBJ::AddressText(address);
}

TEST_F(ScanTest, ListsEveryObjectAsLinesOrJson) {
  const auto lines = RunFacetry({"scan", "--dir", Dir().string()});
  ASSERT_EQ(lines.exitCode, 0) << lines.output;
  // Both strings collect ten characters per object, such as "0283FBB4: ", so one comparison checks
  // the addresses, their order and their number, and fails if the bad object is listed.
  std::string expected;
  for (const int32_t address : Set().good) expected += Address(address) + ": ";
  std::string found;
  std::istringstream in(lines.standardOutput);
  // An object line has its first ": " at index 8, right after the address. Other lines, such as
  // the closing count, are passed over.
  for (std::string line; std::getline(in, line);)
    if (line.find(": ") == 8) found += line.substr(0, 10);
  EXPECT_EQ(found, expected) << lines.standardOutput;
  EXPECT_NE(lines.standardOutput.find(
                "0283FBB4: 65 polygons (39 quads, 26 triangles), 6 textures, box (-6, 0, -6) to"),
            std::string::npos)
      << lines.standardOutput;
  EXPECT_NE(lines.standardOutput.find("4 objects found in Tgp2Data"), std::string::npos);

  const auto json = RunFacetry({"scan", "--dir", Dir().string(), "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.output;
  EXPECT_TRUE(json.standardOutput.starts_with("{\n  \"objects\": [")) << json.standardOutput;
  // Here only the presence of each good object is checked; its order and the absence of others are
  // left to the line format above.
  for (const int32_t address : Set().good)
    EXPECT_NE(json.standardOutput.find("{\"address\": \"" + Address(address) + "\", \"quads\": "),
              std::string::npos)
        << json.standardOutput;

  const auto missing = RunFacetry({"scan", "--dir", (Dir() / "nowhere").string()});
  EXPECT_EQ(missing.exitCode, 2) << missing.output;
}

// The MTL names its textures by absolute path in the output folder; the rest must be equal.
std::string WithoutFolder(std::string text, const fs::path& folder) {
  const std::string path = fs::absolute(folder).lexically_normal().string();
  // The search restarts at the beginning after each erase, and it ends because the text gets
  // shorter every time.
  for (size_t at; (at = text.find(path)) != std::string::npos;) text.erase(at, path.size());
  return text;
}

TEST_F(ScanTest, AllWritesEachObjectAsAddressWritesItAlone) {
  TempDir all;
  const auto run = RunFacetry({"--dir", Dir().string(), "--out", all.path().string(), "--all",
                               "--no-window", "--format", "both"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Nothing is refused although the set holds a bad object: --all exports what the scan finds, and
  // the scan does not list that one.
  EXPECT_NE(run.standardError.find("4 objects: 4 exported, 0 empty, 0 refused"), std::string::npos)
      << run.standardError;
  // Each texture is cut and written once, however many objects use it.
  std::set<std::string> pngs;
  std::istringstream in(run.standardOutput);
  for (std::string line; std::getline(in, line);)
    if (line.ends_with(".png")) {
      // The set's insert reports false for a line it already holds, which is how a PNG written
      // twice shows up.
      EXPECT_TRUE(pngs.insert(line).second) << line << " twice";
    }
  EXPECT_EQ(pngs.size(), 6u);

  for (const int32_t address : Set().good) {
    SCOPED_TRACE(Address(address));
    // A new folder for each address makes the single run write all its files itself, with none
    // left from the object before.
    TempDir alone;
    const auto one = RunFacetry({"--dir", Dir().string(), "--out", alone.path().string(),
                                 "--address", Address(address), "--no-window", "--format", "both"});
    ASSERT_EQ(one.exitCode, 0) << one.output;
    const std::string name = "obj_daytona_" + Address(address);
    // The OBJ and GLB are compared byte for byte; only the MTL carries the output folder's path
    // and needs it removed first.
    EXPECT_EQ(ReadText(all / (name + ".obj")), ReadText(alone / (name + ".obj")));
    EXPECT_EQ(WithoutFolder(ReadText(all / (name + ".mtl")), all.path()),
              WithoutFolder(ReadText(alone / (name + ".mtl")), alone.path()));
    EXPECT_EQ(ReadText(all / (name + ".glb")), ReadText(alone / (name + ".glb")));
  }
}

// A bad object among good ones: refused with its place, none of its files left (an earlier
// run's included), the others exported, exit 3.
TEST_F(ScanTest, ABadObjectIsRefusedAndTheOthersAreExported) {
  TempDir out;
  const std::string bad = "obj_daytona_" + Address(Set().bad);
  // This stands for the earlier run's file. Without it, the check that no OBJ remains would pass
  // even if a refusal deleted nothing.
  testing_support::WriteBytes(out / (bad + ".obj"), {'o', '\n'});
  // The bad address sits between two good ones, so the export of the last one shows that the run
  // carries on after a refusal.
  const auto run = RunFacetry({"--dir", Dir().string(), "--out", out.path().string(), "--no-window",
                               "--address", Address(Set().good[0]), "--address", Address(Set().bad),
                               "--address", Address(Set().good[1])});
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(run.standardError.find("refused Model 2 object 0x" + Address(Set().bad) +
                                   ", polygon 3: texture-header step L is 2 or more"),
            std::string::npos)
      << run.standardError;
  EXPECT_NE(run.standardError.find("3 objects: 2 exported, 0 empty, 1 refused"), std::string::npos)
      << run.standardError;
  EXPECT_FALSE(fs::exists(out / (bad + ".obj")));
  EXPECT_FALSE(fs::exists(out / (bad + ".mtl")));
  for (const int32_t address : {Set().good[0], Set().good[1]})
    EXPECT_TRUE(fs::is_regular_file(out / ("obj_daytona_" + Address(address) + ".obj")));

  // Asking for all objects and for a single address at once is a usage error, hence exit 1 rather
  // than the 3 of a refused object.
  EXPECT_EQ(RunFacetry({"--dir", Dir().string(), "--all", "--address", "0283FBB4", "--no-window"})
                .exitCode,
            1);
}

// The viewer's limit counts the polygons of the whole run: the first object past it is said
// once, and it and the later ones are exported but not kept for the screen.
TEST_F(ScanTest, TheScenesLimitCountsTheRunAndCutsNoExport) {
  TempDir out;
  // The session is used in-process because the test has to lower the scene's limit before the
  // export and look at the kept objects afterwards, which a separate program run would not allow.
  facetry::Session session(Dir(), out.path());
  std::ostringstream log;
  facetry::LoadImages(session, log);
  // This must be a reference: the export works on the session's own buckets, so a limit set on a
  // copy would have no effect.
  Render::Buckets& scene = session.run.buckets;
  scene.polygonLimit = 70;  // the first object's 65 polygons fit; with the next one's 12, no more
  const std::vector<int32_t>& good = Set().good;
  // The first object fits, the second passes the limit and the third comes later; with fewer than
  // three, the claim that the warning is not repeated would go untested.
  ASSERT_GE(good.size(), 3u);
  const facetry::ExportSummary summary = facetry::ExportModel2(session, good, log);
  EXPECT_EQ(summary.exported, int32_t(good.size()));
  for (const int32_t address : good)
    EXPECT_TRUE(fs::is_regular_file(out / ("obj_daytona_" + Address(address) + ".obj")));
  // 65 polygons are within 70, but 65 + 12 = 77 is not, so the first object alone stays in the
  // scene while the files of all of them exist.
  ASSERT_EQ(scene.objects.size(), 1u);
  EXPECT_EQ(scene.objects[0].address, good[0]);
  const std::string text = log.str();
  const std::string warning = "warning: Model 2 object 0x" + Address(good[1]) +
                              ": the viewer reaches its limit of 70 polygons: this object and "
                              "every later one are exported but not drawn";
  EXPECT_NE(text.find(warning), std::string::npos) << text;
  // Equal first and last positions mean a single occurrence. They would also be equal if the text
  // were absent, which the check before this one rules out.
  EXPECT_EQ(text.find("the viewer reaches"), text.rfind("the viewer reaches")) << "said once";
}

}  // namespace
