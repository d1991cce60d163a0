// The clones of a set, as users keep them: split, merged and non-merged archives, read with
// --set, their caches kept apart from their parent's.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "demo/demo_set.h"
#include "demo/model1_encoder.h"
#include "demo/vr_demo.h"
#include "export/object_files.h"
#include "rom/archive_writer.h"
#include "rom/rom_set.h"
#include "rom/sets.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using archive_writer::Kind;
using archive_writer::Member;
using testing_support::ReadText;
using testing_support::RunFacetry;
using testing_support::TempDir;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const facetry::SetTable& Daytona93() {
  return *facetry::FindSetTable("daytona93");
}

// The geometry of an OBJ: its v, vt and f lines.
std::string Geometry(const fs::path& obj) {
  std::istringstream in(ReadText(obj));
  std::string line, kept;
  while (std::getline(in, line))
    if (line.starts_with("v ") || line.starts_with("vt ") || line.starts_with("f "))
      kept += line + "\n";
  return kept;
}

// The demo set, its daytona/ folder taken away: the tests put its chips and the clone's into
// archives of the layout they try. The clone's chips come from the demo images with a second
// object that only they hold.
class CloneTest : public testing::Test {
 protected:
  void SetUp() override {
    demo::WriteDemoSet(dir_.path());
    for (const auto& entry : fs::directory_iterator(dir_ / "daytona"))
      parent_.push_back({entry.path().filename().string(), rom_set::ReadFile(entry.path())});
    fs::remove_all(dir_ / "daytona");
    const demo::DemoImages clone = demo::BuildCloneImages();
    const TGP2_ROM::Images& images = *clone.images;
    for (auto& [name, bytes] : demo::SetChips(Daytona93(), images.List())) {
      const auto& own = Daytona93().own;
      (std::find(own.begin(), own.end(), name) != own.end() ? own_ : shared_)
          .push_back({name, std::move(bytes)});
    }
  }
  static std::vector<Member> Join(std::vector<Member> a, const std::vector<Member>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  testing_support::RunResult Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--dir", dir_.path().string(), "--no-window"});
    return RunFacetry(args);
  }
  // The clone exported both objects under its own name: the parent's, and the one only its own
  // chips hold, with the same shape.
  void ExpectCloneExport(const testing_support::RunResult& run) {
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output,
                         "daytona93 has chips of its own; every object the scan finds "
                         "is exported, as with --all"))
        << run.output;
    const std::string parent = Geometry(dir_ / "obj_daytona93_0283FBB4.obj");
    EXPECT_FALSE(parent.empty());
    EXPECT_EQ(Geometry(dir_ / "obj_daytona93_02900000.obj"), parent);
  }
  TempDir dir_;
  std::vector<Member> parent_, own_, shared_;  // daytona's chips; daytona93's own and the rest
};

// Split: the clone's zip holds only its own chips, the parent's zip the rest. The clone's caches
// are its own: the parent, run after it in the same folder, gets its own images again.
TEST_F(CloneTest, ASplitCloneReadsItsOwnZipThenItsParents) {
  archive_writer::Write(dir_ / "daytona.zip", Kind::Zip, parent_);
  archive_writer::Write(dir_ / "daytona93.zip", Kind::Zip, own_);
  ExpectCloneExport(Run({"--set", "daytona93"}));
  EXPECT_TRUE(fs::exists(dir_ / "daytona93_tgp2_data.bin"));
  EXPECT_TRUE(fs::exists(dir_ / "daytona93_tgp2_textures.bin"));

  const auto scan = [&](const std::string& set) {
    return RunFacetry({"scan", "--dir", dir_.path().string(), "--set", set}).standardOutput;
  };
  EXPECT_TRUE(Contains(scan("daytona"), "1 object found")) << scan("daytona");
  EXPECT_TRUE(Contains(scan("daytona93"), "2 objects found")) << scan("daytona93");
  const auto parent = Run({});
  ASSERT_EQ(parent.exitCode, 0) << parent.output;
  EXPECT_FALSE(Contains(parent.output, "as with --all")) << parent.output;
  EXPECT_FALSE(fs::exists(dir_ / "obj_daytona_02900000.obj"));
}

// Merged: the parent's archive (a 7z here) holds the clone's chips too; there is no clone
// archive at all.
TEST_F(CloneTest, AMergedParentArchiveHoldsTheClonesChips) {
  archive_writer::Write(dir_ / "daytona.7z", Kind::SevenZip, Join(parent_, own_));
  ExpectCloneExport(Run({"--set", "daytona93"}));
}

// Non-merged: the clone's zip holds every chip it needs, in a --roms folder, with no parent.
TEST_F(CloneTest, ANonMergedCloneZipIsEnoughAlone) {
  TempDir roms;
  archive_writer::Write(roms / "daytona93.zip", Kind::Zip, Join(own_, shared_));
  ExpectCloneExport(Run({"--set", "daytona93", "--roms", roms.path().string()}));
}

// A clone chip in neither archive is named with both places it was looked for in, and nothing
// is written.
TEST_F(CloneTest, AChipMissingFromBothArchivesIsNamedWithBoth) {
  archive_writer::Write(dir_ / "daytona.zip", Kind::Zip, parent_);
  std::vector<Member> own = own_;
  std::erase_if(own, [](const Member& m) { return m.name == "epr-16534a.6"; });
  archive_writer::Write(dir_ / "daytona93.zip", Kind::Zip, own);
  const auto run = Run({"--set", "daytona93"});
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_TRUE(Contains(run.output, (dir_ / "daytona93.zip").string() +
                                       ": epr-16534a.6: missing (1048576 bytes needed), and not "
                                       "in " +
                                       (dir_ / "daytona.zip").string() + " either"))
      << run.output;
  EXPECT_FALSE(fs::exists(dir_ / "daytona93_tgp2_data.bin"));

  fs::remove(dir_ / "daytona.zip");
  const auto none = Run({"--set", "daytonase"});
  EXPECT_EQ(none.exitCode, 2) << none.output;
  EXPECT_TRUE(Contains(none.output, "daytonase.zip or daytonase.7z, nor its parent's " +
                                        (dir_ / "daytona").string()))
      << none.output;
}

// verify names the clone's own chips, found in its archive, and says where the others are.
TEST_F(CloneTest, VerifyOfACloneNamesItsOwnChips) {
  archive_writer::Write(dir_ / "daytona.zip", Kind::Zip, parent_);
  archive_writer::Write(dir_ / "daytona93.zip", Kind::Zip, own_);
  const auto run = RunFacetry({"verify", "--dir", dir_.path().string(), "--set", "daytona93"});
  EXPECT_EQ(run.exitCode, 3) << run.output;  // the demo's chips are no known dumps
  const std::string parentZip = (dir_ / "daytona.zip").string();
  for (const std::string& line : std::vector<std::string>{
           "daytona93: " + (dir_ / "daytona93.zip").string() + ", then " + parentZip + "\n",
           "  epr-16534a.6: wrong checksum: expected CRC32 1bb0d72d, found ",
           "  mpr-16517.27: wrong checksum: expected CRC32 4705d3dd, found ",
           "  epr-16646.ic19: wrong checksum",
           "  mpr-16523.ic16: wrong checksum: expected CRC32 2f484d42, found ",
           " (in " + parentZip + ")\n",
           "daytona93: 0 of 18 chips good\n",
       })
    EXPECT_TRUE(Contains(run.output, line)) << run.output << "\nlacks: " << line;
  EXPECT_FALSE(Contains(run.output, "\nvr:")) << run.output;

  // Without --set: the two parents and every clone whose archive is there.
  const auto all = RunFacetry({"verify", "--dir", dir_.path().string()});
  for (const char* set : {"\nvr: ", "\ndaytona: ", "\ndaytona93: "})
    EXPECT_TRUE(Contains("\n" + all.output, set)) << all.output;
  EXPECT_FALSE(Contains(all.output, "daytonase")) << all.output;
}

// vformula, the Model 1 clone, replaces the V60Data pair that holds the object table. Its own
// chips, in a folder beside the parent's vr/, here empty one table entry: its export is vr's under
// its own name, that object alone missing, and its caches are its own.
TEST(VformulaTest, TheModel1CloneExportsThroughItsOwnObjectTable) {
  TempDir dir;
  demo::WriteDemoSet(dir.path());
  const demo::VrDemo clone = demo::BuildVrDemo();
  const auto shape = std::find_if(clone.tableObject.begin(), clone.tableObject.end(),
                                  [](int32_t object) { return object != 0; });
  ASSERT_NE(shape, clone.tableObject.end());
  const int32_t entry = static_cast<int32_t>(shape - clone.tableObject.begin());
  const std::string gone = modOBJ::AddressText(clone.objects[size_t(*shape)].placement.modelIndex);
  demo::WriteObjectTableEntry(*clone.images, entry, clone.objects[0].placement.modelIndex, entry);
  demo::WriteOwnChips(dir / "vformula", *facetry::FindSetTable("vformula"),
                      std::as_const(*clone.images).List());

  for (const char* set : {"vr", "vformula"}) {
    const auto run =
        RunFacetry({"model1", "--set", set, "--dir", dir.path().string(), "--no-window"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
  EXPECT_TRUE(fs::exists(dir / "vformula_v60_data.bin"));
  EXPECT_TRUE(fs::exists(dir / ("obj_vr_" + gone + ".obj")));
  EXPECT_FALSE(fs::exists(dir / ("obj_vformula_" + gone + ".obj")));
  int same = 0;
  for (const auto& file : fs::directory_iterator(dir.path())) {
    const std::string name = file.path().filename().string();
    if (!name.starts_with("obj_vr_") || !name.ends_with(".obj") || name.find(gone) != name.npos)
      continue;
    EXPECT_EQ(Geometry(dir / ("obj_vformula_" + name.substr(7))), Geometry(file.path())) << name;
    ++same;
  }
  EXPECT_GT(same, 10);
}

TEST(CloneSetTest, UnknownSetsAndTwoSetsOfOneBoardAreUsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--set", "nosuch", "--no-window"},
        {"--set", "daytona", "--set", "daytonas", "--no-window"},
        {"scan", "--set", "nosuch"},
        {"verify", "--set", "nosuch"}}) {
    const auto run = RunFacetry(args);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "--set: ")) << run.output;
  }
}

}  // namespace
