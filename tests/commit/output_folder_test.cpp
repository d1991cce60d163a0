#include "commit/output_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/data_error.h"
#include "jobs/jobs.h"
#include "support/kill_at_step.h"
#include "sys/files.h"
#include "test_support.h"

using facetry::app::IsOutputName;

namespace {

namespace fs = std::filesystem;
using facetry::DataError;
using facetry::files::FileGroup;
using facetry::files::Step;
using testing_support::ReadText;
using testing_support::TempDir;

// Every entry of a folder with its content ("<folder>" for a folder).
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] =
        entry.is_directory() ? "<folder>" : ReadText(entry.path());
  return files;
}

void Put(const fs::path& file, const std::string& text) {
  testing_support::WriteBytes(file, {text.begin(), text.end()});
}

// Clears the hook when a test ends, however it ends.
struct HookGuard {
  explicit HookGuard(facetry::files::FaultHook hook) {
    facetry::files::SetFaultHook(std::move(hook));
  }
  ~HookGuard() { facetry::files::SetFaultHook(nullptr); }
};

TEST(TemporaryNameTest, OnlyThisProgramsPatternIsRecognised) {
  const std::pair<const char*, bool> cases[] = {
      {"tgp2_model.bin.facetry-tmp-0123456789abcdef", true},
      {"obj_daytona_0283FBB4.obj.facetry-tmp-fedcba9876543210", true},
      {"tgp2_model.bin.tmp-1234", false},  // what an earlier version left: not ours to remove
      {"tgp2_model.bin.facetry-tmp-0123456789ABCDEF", false},
      {"tgp2_model.bin.facetry-tmp-0123456789abcde", false},
      {"tgp2_model.bin.facetry-tmp-0123456789abcdef0", false},
      {".facetry-tmp-0123456789abcdef", false},
      {"tgp2_model.bin", false},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(facetry::files::IsTemporaryName(name), expected) << name;
  const fs::path a = facetry::files::TemporaryPathFor("dir/x.obj");
  EXPECT_TRUE(facetry::files::IsTemporaryName(a.filename().string())) << a;
  EXPECT_EQ(a.parent_path(), fs::path("dir"));
  EXPECT_NE(a, facetry::files::TemporaryPathFor("dir/x.obj"));
}

// Nothing standing at a temporary name is written through: a link there is never followed, and
// the name is not predictable in the first place.
TEST(AtomicFileTest, NeverWritesThroughWhatIsPlantedBesideTheTarget) {
  TempDir dir;
  Put(dir / "victim", "precious");
  // Every name the earlier scheme would have used for this process, and a link at the target.
  fs::create_symlink(dir / "victim", dir / ("out.bin.tmp-" + std::to_string(::getpid())));
  fs::create_symlink(dir / "victim", dir / "out.bin");
  facetry::files::WriteFileAtomic(dir / "out.bin", std::string_view("new"));
  EXPECT_EQ(ReadText(dir / "victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(dir / "out.bin"));  // the link is replaced, not followed
  EXPECT_EQ(ReadText(dir / "out.bin"), "new");
  // An exclusive create refuses a link even at a fresh name.
  const fs::path planted = dir / "planted";
  fs::create_symlink(dir / "victim", planted);
  EXPECT_EQ(facetry::files::CreateExclusive(planted), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadText(dir / "victim"), "precious");
}

using Files = std::map<std::string, std::string>;

// Eight upper-case hexadecimal digits, as object file names hold them.
std::string AddressDigits(size_t k) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08zX", k);
  return digits;
}

// An object's files: a group commits only names the repair may act on.
const std::string kObj = "obj_vr_00000001.obj";
const std::string kMtl = "obj_vr_00000001.mtl";
const std::string kGlb = "obj_vr_00000001.glb";

// A folder holding an old pair, and a group that replaces it.
class GroupTest : public ::testing::Test {
 protected:
  GroupTest() { PutOldPair(); }
  // The folder holds the old pair and nothing else.
  void PutOldPair() {
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    Put(dir / kObj, "old obj");
    Put(dir / kMtl, "old mtl");
  }
  void CommitNewPair() {
    FileGroup group(IsOutputName);
    group.Add(dir / kObj).Write(std::string_view("new obj"));
    group.Add(dir / kMtl).Write(std::string_view("new mtl"));
    group.Commit();
  }

  TempDir dir;
};

TEST_F(GroupTest, CommitReplacesBothAndLeavesNothingElse) {
  CommitNewPair();
  EXPECT_EQ(Contents(dir.path()),
            (std::map<std::string, std::string>{{kMtl, "new mtl"}, {kObj, "new obj"}}));
}

// What a group does to the old pair: replace it, or remove it (an object that has no faces any
// more; the .glb named with it was never there).
struct GroupChange {
  const char* name;
  void (*commit)(const fs::path& dir);
  std::map<std::string, std::string> after;
};

// Objects 2 and 3 and a texture they name, new beside the old pair of object 1.
const std::string kObj2 = "obj_vr_00000002.obj", kMtl2 = "obj_vr_00000002.mtl";
const std::string kObj3 = "obj_vr_00000003.obj", kMtl3 = "obj_vr_00000003.mtl";
const std::string kPng = "T_00001000.png";

const GroupChange kGroupChanges[] = {
    {"Replace",
     [](const fs::path& dir) {
       FileGroup group(IsOutputName);
       group.Add(dir / kObj).Write(std::string_view("new obj"));
       group.Add(dir / kMtl).Write(std::string_view("new mtl"));
       group.Commit();
     },
     {{kMtl, "new mtl"}, {kObj, "new obj"}}},
    {"Remove",
     [](const fs::path& dir) {
       FileGroup group(IsOutputName);
       group.Remove(dir / kObj);
       group.Remove(dir / kMtl);
       group.Remove(dir / kGlb);
       group.Commit();
     },
     {}},
    // A batch of several objects, one of them replacing the old pair, enough files for the one
    // sync of the file system: all of it stands, or none.
    {"Batch",
     [](const fs::path& dir) {
       facetry::files::CommitBatch batch(IsOutputName);
       auto png = std::make_unique<facetry::files::AtomicFile>(dir / kPng);
       png->Write(std::string_view("png"));
       batch.Add(std::move(png));
       for (const auto& [obj, mtl] : {std::pair{kObj, kMtl}, {kObj2, kMtl2}, {kObj3, kMtl3}}) {
         FileGroup group(IsOutputName);
         group.Add(dir / obj).Write("new " + obj);
         group.Add(dir / mtl).Write("new " + mtl);
         batch.Add(group);
       }
       batch.Commit();
     },
     {{kObj, "new " + kObj},
      {kMtl, "new " + kMtl},
      {kObj2, "new " + kObj2},
      {kMtl2, "new " + kMtl2},
      {kObj3, "new " + kObj3},
      {kMtl3, "new " + kMtl3},
      {kPng, "png"}}},
};

class GroupStepTest : public GroupTest, public ::testing::WithParamInterface<GroupChange> {
 protected:
  void Commit() { GetParam().commit(dir.path()); }
  // After the next start's repair the folder holds exactly the old pair or exactly the new state.
  void ExpectOldOrNewAfterRepair(const std::string& trace) {
    std::ostringstream log;
    facetry::files::RecoverFolder(dir.path(), IsOutputName, log);
    const auto files = Contents(dir.path());
    const std::map<std::string, std::string> old = {{kMtl, "old mtl"}, {kObj, "old obj"}};
    EXPECT_TRUE(files == old || files == GetParam().after)
        << trace << "\n"
        << log.str() << testing::PrintToString(files);
    // A second repair finds nothing to do.
    std::ostringstream again;
    facetry::files::RecoverFolder(dir.path(), IsOutputName, again);
    EXPECT_EQ(again.str(), "") << trace;
  }
  // The number of faultable steps of a successful commit.
  int CountSteps() {
    int steps = 0;
    {
      HookGuard hook([&](Step, const fs::path&) { return ++steps, 0; });
      Commit();
    }
    EXPECT_EQ(Contents(dir.path()), GetParam().after);
    PutOldPair();
    return steps;
  }
};

// Each step fails in turn (no space, an I/O error): the commit either fails and leaves the old
// pair, or completes; never a mix, and never a temporary file after the next start.
TEST_P(GroupStepTest, AFailureAtAnyStepLeavesTheOldPairOrTheNewState) {
  const int steps = CountSteps();
  ASSERT_GE(steps, 6);
  for (int k = 1; k <= steps; ++k) {
    int step = 0;
    bool threw = false;
    {
      HookGuard hook([&](Step, const fs::path&) { return ++step == k ? ENOSPC : 0; });
      try {
        Commit();
      } catch (const DataError& e) {
        threw = true;
        EXPECT_EQ(e.fault(), facetry::Fault::WriteFailed);
      }
    }
    const std::string trace = "failure at step " + std::to_string(k);
    if (threw) {
      EXPECT_EQ(ReadText(dir / kObj), "old obj") << trace;
      EXPECT_EQ(ReadText(dir / kMtl), "old mtl") << trace;
    }
    ExpectOldOrNewAfterRepair(trace);
    PutOldPair();
  }
}

// The process is killed at each step in turn (a child ends itself there): the next start rolls
// the interrupted commit forward or back.
TEST_P(GroupStepTest, AKillAtAnyStepIsRepairedByTheNextStart) {
  const int steps = CountSteps();
  EXPECT_EQ(testing_support::KillAtEachStep(
                [&] { PutOldPair(); }, [&] { Commit(); },
                [&](int k) { ExpectOldOrNewAfterRepair("kill at step " + std::to_string(k)); }),
            steps);
}

INSTANTIATE_TEST_SUITE_P(Changes, GroupStepTest, ::testing::ValuesIn(kGroupChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Until the batch commits, the folder is as it was, while the batch answers for what it holds: a
// target staged twice keeps its later file, a staged removal hides the old file. The commit puts
// everything in place and lists each file once.
TEST_F(GroupTest, ABatchStagesUntilItCommits) {
  const Files before = Contents(dir.path());
  const auto inPlace = [&] {
    Files files = Contents(dir.path());
    std::erase_if(files, [](const auto& f) { return facetry::files::IsTemporaryName(f.first); });
    return files;
  };
  std::vector<std::string> listed;
  const facetry::files::WrittenFiles written(
      [&](const fs::path& file) { listed.push_back(file.filename().string()); });
  facetry::files::CommitBatch batch(IsOutputName);
  for (const char* text : {"first", "second"}) {
    FileGroup group(IsOutputName);
    group.Add(dir / kObj2).Write(std::string_view(text));
    group.Add(dir / kMtl2).Write(std::string_view(text));
    batch.Add(group);
  }
  FileGroup removal(IsOutputName);
  removal.Remove(dir / kObj);
  removal.Remove(dir / kMtl);
  batch.Add(removal);
  EXPECT_EQ(inPlace(), before);
  EXPECT_EQ(batch.groups(), 2u);  // the removal does not count
  EXPECT_TRUE(batch.Exists(dir / kObj2));
  EXPECT_FALSE(batch.Exists(dir / kObj));
  EXPECT_FALSE(batch.Exists(dir / kObj3));
  EXPECT_EQ(ReadText(batch.Readable(dir / kObj2)), "second");
  EXPECT_EQ(batch.Readable(dir / kObj3), dir / kObj3);
  batch.Commit();
  EXPECT_EQ(Contents(dir.path()), (Files{{kMtl2, "second"}, {kObj2, "second"}}));
  EXPECT_EQ(listed, (std::vector<std::string>{kObj2, kMtl2}));
  EXPECT_EQ(batch.groups(), 0u);
}

// The folder's listing answers for names the batch has not touched, and follows the batch's own
// commits: a file it put in place may be removed again later in the run, and one it removed is
// gone.
TEST_F(GroupTest, ABatchKnowsWhichRemovalsCanFindAFile) {
  facetry::files::CommitBatch batch(IsOutputName);
  EXPECT_TRUE(batch.MayExist(dir.path(), kObj));    // there before the batch
  EXPECT_FALSE(batch.MayExist(dir.path(), kObj2));  // never there
  Put(dir / kObj3, "made after the listing, by no batch");
  EXPECT_FALSE(batch.MayExist(dir.path(), kObj3));
  FileGroup group(IsOutputName);
  group.Add(dir / kObj2).Write(std::string_view("new"));
  group.Remove(dir / kObj);
  batch.Add(group);
  EXPECT_TRUE(batch.MayExist(dir.path(), kObj2));  // staged
  batch.Commit();
  EXPECT_TRUE(batch.MayExist(dir.path(), kObj2));  // put in place by the batch
  EXPECT_FALSE(batch.MayExist(dir.path(), kObj));  // removed by the batch
  FileGroup again(IsOutputName);
  again.Remove(dir / kObj2);
  batch.Add(again);
  batch.Commit();
  EXPECT_FALSE(fs::exists(dir / kObj2));
  EXPECT_FALSE(batch.MayExist(dir.path(), kObj2));
  // Another folder is listed anew.
  TempDir other;
  Put(other / kMtl, "x");
  EXPECT_TRUE(batch.MayExist(other.path(), kMtl));
  EXPECT_FALSE(batch.MayExist(other.path(), kObj));
}

// A file that already holds the bytes is kept, not written again, and listed at the commit; one
// the batch stages, or whose bytes differ, is not.
TEST_F(GroupTest, ABatchKeepsAFileThatAlreadyHoldsItsBytes) {
  std::vector<std::string> listed;
  const facetry::files::WrittenFiles written(
      [&](const fs::path& file) { listed.push_back(file.filename().string()); });
  facetry::files::CommitBatch batch(IsOutputName);
  EXPECT_TRUE(batch.Unchanged(dir.path(), kObj, "old obj"));
  EXPECT_FALSE(batch.Unchanged(dir.path(), kObj, "old obj, longer"));
  EXPECT_FALSE(batch.Unchanged(dir.path(), kObj, "new obj"));
  EXPECT_FALSE(batch.Unchanged(dir.path(), kObj2, ""));
  FileGroup group(IsOutputName);
  group.Keep(dir / kObj, "old obj");
  group.Add(dir / kMtl).Write(std::string_view("new mtl"));
  batch.Add(group);
  EXPECT_FALSE(batch.Unchanged(dir.path(), kMtl, "old mtl"));  // staged
  batch.Commit();
  EXPECT_EQ(Contents(dir.path()), (Files{{kMtl, "new mtl"}, {kObj, "old obj"}}));
  EXPECT_EQ(listed, (std::vector<std::string>{kObj, kMtl}));
  // Kept, then staged anew in the same batch: listed once, as the new file.
  listed.clear();
  FileGroup keep(IsOutputName), replace(IsOutputName);
  keep.Keep(dir / kObj, "old obj");
  replace.Add(dir / kObj).Write(std::string_view("newer obj"));
  batch.Add(keep);
  batch.Add(replace);
  batch.Commit();
  EXPECT_EQ(ReadText(dir / kObj), "newer obj");
  EXPECT_EQ(listed, (std::vector<std::string>{kObj}));
}

// A long batch commits by itself once it holds its most groups; one that is dropped leaves the
// folder as it was.
TEST_F(GroupTest, ABatchCommitsWhenFullAndLeavesNothingWhenDropped) {
  const Files before = Contents(dir.path());
  {
    facetry::files::CommitBatch batch(IsOutputName);
    FileGroup group(IsOutputName);
    group.Add(dir / kObj).Write(std::string_view("dropped"));
    batch.Add(group);
  }
  EXPECT_EQ(Contents(dir.path()), before);
  facetry::files::CommitBatch batch(IsOutputName);
  const size_t most = facetry::files::CommitBatch::kMostGroups;
  for (size_t k = 0; k < most; ++k) {
    FileGroup group(IsOutputName);
    group.Add(dir / ("obj_vr_" + AddressDigits(0x100 + k) + ".obj")).Write(std::string_view("x"));
    batch.Add(group);
  }
  EXPECT_EQ(batch.groups(), 0u);
  EXPECT_EQ(Contents(dir.path()).size(), before.size() + most);
}

// Only the temporary files of output names (and of commit records) are swept; the temporary
// names of anything else (a folder being swapped in, a screenshot) are left to their owners.
TEST_F(GroupTest, RepairRemovesLeftoversButNotOtherFiles) {
  const std::string digits = ".facetry-tmp-0123456789abcdef";
  Put(dir / ("tgp2_model.bin" + digits), "half a cache");
  Put(dir / (kObj + ".facetry-commit" + digits), "half a record");
  Put(dir / "tgp2_model.bin.tmp-4242", "not ours");
  Put(dir / ("catalog" + digits), "someone's");
  fs::create_symlink(dir / kObj, dir / ("shot.png" + digits));
  const std::string folderAtRecord = "obj_vr_0000000B.obj.facetry-commit";
  fs::create_directory(dir / folderAtRecord);  // not a record: left alone, with a warning
  std::ostringstream log;
  facetry::files::RecoverFolder(dir.path(), IsOutputName, log);
  EXPECT_TRUE(fs::is_directory(dir / folderAtRecord));
  EXPECT_FALSE(fs::exists(dir / ("tgp2_model.bin" + digits)));
  EXPECT_FALSE(fs::exists(dir / (kObj + ".facetry-commit" + digits)));
  EXPECT_TRUE(fs::exists(dir / "tgp2_model.bin.tmp-4242"));
  EXPECT_TRUE(fs::exists(dir / ("catalog" + digits)));
  EXPECT_TRUE(fs::is_symlink(dir / ("shot.png" + digits)));
  EXPECT_NE(log.str().find("removed 2 temporary files"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("warning: " + (dir / folderAtRecord).string() + " is not a commit"),
            std::string::npos)
      << log.str();
}

// Whatever stands at the name of a group's record (a file someone put there, a folder) is never
// written over nor removed: the record is named after another of the group's targets. A kill at
// any step still leaves the old pair or the new one, and the foreign entries as they were; with
// no free name at all the group stops before changing anything.
TEST_F(GroupTest, TheRecordIsNeverWrittenOverWhatStandsAtItsName) {
  const fs::path planted = dir / (kObj + ".facetry-commit");
  const std::string foreign = "facetry commit 1\n" + kObj + "\tuser.txt\t\nend\n";
  const auto prepare = [&] {
    PutOldPair();
    Put(planted, foreign);
    Put(dir / "user.txt", "precious");
  };
  const auto check = [&](const std::string& trace) {
    std::ostringstream log;
    facetry::files::RecoverFolder(dir.path(), IsOutputName, log);
    Files files = Contents(dir.path());
    EXPECT_EQ(files[planted.filename().string()], foreign) << trace;
    EXPECT_EQ(files["user.txt"], "precious") << trace;
    files.erase(planted.filename().string());
    files.erase("user.txt");
    const Files old = {{kMtl, "old mtl"}, {kObj, "old obj"}},
                now = {{kMtl, "new mtl"}, {kObj, "new obj"}};
    EXPECT_TRUE(files == old || files == now) << trace << "\n"
                                              << log.str() << testing::PrintToString(files);
  };
  prepare();
  CommitNewPair();
  check("commit");
  testing_support::KillAtEachStep(
      prepare, [&] { CommitNewPair(); },
      [&](int k) { check("kill at step " + std::to_string(k)); });
  prepare();
  fs::create_directory(dir / (kMtl + ".facetry-commit"));
  try {
    CommitNewPair();
    ADD_FAILURE() << "the group committed with no name for its record";
  } catch (const DataError& e) {
    EXPECT_EQ(e.exitCode(), 4);
    EXPECT_NE(std::string(e.what()).find("are taken"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadText(dir / kObj), "old obj");
  EXPECT_EQ(ReadText(planted), foreign);
  EXPECT_TRUE(fs::is_directory(dir / (kMtl + ".facetry-commit")));
}

// A file is unchanged only when it is a regular file of its own holding exactly the bytes: the
// look that spares a repeated run its writes, asked directly and through a batch.
TEST_F(GroupTest, OnlyAFileOfExactlyTheBytesIsUnchanged) {
  const std::string bytes = "v 1 2 3\nf 1 2 3\n";
  const fs::path file = dir / kObj3;
  const fs::path same = dir / "same.txt";
  Put(same, bytes);
  std::string last = bytes;
  last.back() = ' ';
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool unchanged;
  };
  const Case cases[] = {
      {"the same bytes", [&] { Put(file, bytes); }, true},
      {"longer, the bytes its beginning", [&] { Put(file, bytes + "#"); }, false},
      {"shorter", [&] { Put(file, bytes.substr(0, bytes.size() - 1)); }, false},
      {"the last byte other", [&] { Put(file, last); }, false},
      {"a link to the same bytes", [&] { fs::create_symlink(same, file); }, false},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, false},
      {"a folder", [&] { fs::create_directory(file); }, false},
      {"nothing", [] {}, false},
  };
  const std::span held(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  for (const Case& c : cases) {
    fs::remove_all(file);
    c.plant();
    EXPECT_EQ(facetry::files::HoldsExactly(file, held), c.unchanged) << c.what;
    facetry::files::CommitBatch batch(IsOutputName);
    EXPECT_EQ(batch.Unchanged(dir.path(), kObj3, bytes), c.unchanged) << c.what;
  }
}

// A kept file that another program changes before the commit is written after all: what the
// commit lists as written holds what the run wrote.
TEST_F(GroupTest, AKeptFileChangedBeforeTheCommitIsWrittenAfterAll) {
  for (const std::string changed : {"old obX", "another program's obj"}) {
    PutOldPair();
    std::vector<std::string> listed;
    const facetry::files::WrittenFiles written(
        [&](const fs::path& file) { listed.push_back(file.filename().string()); });
    facetry::files::CommitBatch batch(IsOutputName);
    ASSERT_TRUE(batch.Unchanged(dir.path(), kObj, "old obj"));
    FileGroup group(IsOutputName);
    group.Keep(dir / kObj, "old obj");
    group.Add(dir / kMtl).Write(std::string_view("new mtl"));
    batch.Add(group);
    Put(dir / kObj, changed);
    batch.Commit();
    EXPECT_EQ(Contents(dir.path()), (Files{{kMtl, "new mtl"}, {kObj, "old obj"}})) << changed;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{kMtl, kObj})) << changed;
  }
}

// A temporary name of `name` (its digits all `digit`).
std::string Tmp(const std::string& name, char digit) {
  return name + ".facetry-tmp-" + std::string(16, digit);
}

// A record as a commit writes it: per file its target, new file and backup.
std::string RecordOf(const std::vector<std::array<std::string, 3>>& files) {
  std::string text = "facetry commit 1\n";
  for (const auto& [target, staged, backup] : files)
    text += target + "\t" + staged + "\t" + backup + "\n";
  return text + "end\n";
}

struct RecordCase {
  const char* name;
  Files before;        // besides the record; "<folder>" makes a folder
  std::string record;  // its name
  std::string text;
  std::optional<Files> after;  // none: the folder is left as it was, the record too
  const char* said;            // in the log, or in the error
  int readError = 0;           // errno of reading the record: the repair stops
  bool huge = false;           // the record is one byte over the bound
};

std::vector<RecordCase> RecordCases() {
  const std::string O = kObj, M = kMtl, rO = O + ".facetry-commit";
  const std::string oNew = Tmp(O, '1'), mNew = Tmp(M, '1'), oOld = Tmp(O, '2'), mOld = Tmp(M, '2');
  const std::string pair = RecordOf({{O, oNew, oOld}, {M, mNew, mOld}});
  const Files oldPair = {{O, "old obj"}, {M, "old mtl"}},
              newPair = {{O, "new obj"}, {M, "new mtl"}};
  const std::string palette = "tgp2_palette.bin";
  return {
      // An interrupted commit of this program: every rename done, or not.
      {"AllRenamedStands",
       {{O, "new obj"}, {M, "new mtl"}, {oOld, "old obj"}, {mOld, "old mtl"}},
       rO,
       pair,
       newPair,
       "completely; that stands"},
      {"OneRenamedGoesBack",
       {{O, "new obj"}, {M, "old mtl"}, {mNew, "new mtl"}, {oOld, "old obj"}, {mOld, "old mtl"}},
       rO,
       pair,
       oldPair,
       "back as they were"},
      {"NoneRenamedGoesBack",
       {{O, "old obj"},
        {M, "old mtl"},
        {oNew, "new obj"},
        {mNew, "new mtl"},
        {oOld, "old obj"},
        {mOld, "old mtl"}},
       rO,
       pair,
       oldPair,
       "back as they were"},
      {"NewFilesGoOnRollBack",
       {{O, "new obj"}, {mNew, "new mtl"}},
       rO,
       RecordOf({{O, oNew, ""}, {M, mNew, ""}}),
       Files{},
       "back as they were"},
      {"AllRemovedStands",
       {{oOld, "old obj"}, {mOld, "old mtl"}},
       rO,
       RecordOf({{O, "", oOld}, {M, "", mOld}}),
       Files{},
       "completely; that stands"},
      {"OneRemovedComesBack",
       {{M, "old mtl"}, {oOld, "old obj"}, {mOld, "old mtl"}},
       rO,
       RecordOf({{O, "", oOld}, {M, "", mOld}}),
       oldPair,
       "back as they were"},
      // Cut off before its end (a power cut lost its bytes) while nothing it names has been
      // renamed: dropped, with the new files and backups its whole lines name.
      {"EmptyOfOurNamingGoes", oldPair, rO, "", oldPair, "unfinished commit record"},
      {"CutOffMidLineGoes",
       {{O, "old obj"}, {M, "old mtl"}, {oNew, "new obj"}, {oOld, "old obj"}},
       rO,
       pair.substr(0, pair.find(M) + 4),
       oldPair,
       "unfinished commit record"},
      {"CutOffAfterARenameStays",
       {{O, "new obj"}, {M, "old mtl"}, {oOld, "old obj"}},
       rO,
       pair.substr(0, pair.find(M) + 4),
       {},
       "not in the form"},
      {"CutOffOfAnotherNameStays", oldPair, "notes.facetry-commit", "", {}, "not in the form"},
      // Records this program did not write, planted or unpacked with a set: left alone.
      {"NamesAnInput",
       {{O, "old obj"}, {oNew, "new obj"}, {oOld, "old obj"}},
       rO,
       RecordOf({{O, oNew, oOld}, {"vr.txt", "vr.txt.facetry-tmp-0123456789abcdef", ""}}),
       {},
       "names vr.txt, which is not a file this program writes"},
      {"PlantsABackupOverATable",
       {{palette, "table"}, {Tmp(palette, '2'), "planted"}, {O, "old obj"}, {oNew, "new obj"}},
       rO,
       RecordOf({{O, oNew, ""}, {palette, Tmp(palette, '1'), Tmp(palette, '2')}}),
       {},
       "names tgp2_palette.bin"},
      {"ABackupIsAFolder",
       {{O, "new obj"}, {M, "old mtl"}, {mNew, "new mtl"}, {oOld, "<folder>"}, {mOld, "old mtl"}},
       rO,
       pair,
       {},
       "is not a file"},
      {"NamesAFileTwice",
       {{O, "old obj"}, {oNew, "new obj"}},
       rO,
       RecordOf({{O, oNew, ""}, {O, "", oOld}}),
       {},
       "twice"},
      {"NotNamedAfterItsFirstFile",
       {{O, "old obj"}, {oNew, "new obj"}},
       M + ".facetry-commit",
       RecordOf({{O, oNew, ""}}),
       {},
       "not named after"},
      {"TextAfterItsEnd",
       {{O, "old obj"}, {oNew, "new obj"}},
       rO,
       RecordOf({{O, oNew, ""}}) + "end\n",
       {},
       "not in the form"},
      {"AnotherProgramsName",
       {{O, "old obj"}, {"x.facetry-tmp-0123456789abcdef", "x"}},
       rO,
       RecordOf({{O, "x.facetry-tmp-0123456789abcdef", ""}}),
       {},
       "new file and backup"},
      {"TooLarge",
       {{O, "old obj"}},
       rO,
       RecordOf({{O, oNew, ""}}),
       {},
       "holds more than 4194304 bytes",
       0,
       true},
      // A record that cannot be read stops the run before anything changes: its backups are not
      // swept as leftovers, and the half-replaced pair waits for a start that can read it.
      {"Unreadable",
       {{O, "new obj"}, {M, "old mtl"}, {mNew, "new mtl"}, {oOld, "old obj"}, {mOld, "old mtl"}},
       rO,
       pair,
       {},
       "cannot read",
       EIO},
  };
}

class RecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, OnlyThisProgramsRecordsAreCarriedOut) {
  const RecordCase& c = GetParam();
  TempDir dir;
  Files before = c.before;
  before["vr.txt"] = "listing";  // an input, which no repair ever touches
  for (const auto& [name, text] : before)
    text == "<folder>" ? (void)fs::create_directory(dir / name) : Put(dir / name, text);
  Put(dir / c.record, c.text);
  if (c.huge) fs::resize_file(dir / c.record, facetry::files::kMostCommitRecordBytes + 1);
  const Files planted = Contents(dir.path());
  std::ostringstream log;
  std::string said;
  {
    HookGuard hook([&](Step step, const fs::path& path) {
      return step == Step::Read && path.filename() == c.record ? c.readError : 0;
    });
    try {
      facetry::files::RecoverFolder(dir.path(), IsOutputName, log);
      said = log.str();
      EXPECT_EQ(c.readError, 0) << said;
    } catch (const DataError& e) {
      said = e.what();
      EXPECT_NE(c.readError, 0) << said;
      EXPECT_EQ(e.fault(), facetry::Fault::WriteFailed);
      EXPECT_NE(said.find(c.record), std::string::npos) << said;
    }
  }
  EXPECT_NE(said.find(c.said), std::string::npos) << said;
  if (!c.after) {
    EXPECT_EQ(Contents(dir.path()), planted);
    return;
  }
  Files after = *c.after;
  after["vr.txt"] = "listing";
  EXPECT_EQ(Contents(dir.path()), after) << said;
  // The record itself disposes of every file it names: none is left to the sweep of leftovers.
  EXPECT_EQ(said.find("temporary file"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Records, RecordTest, ::testing::ValuesIn(RecordCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The interruption that matters most, cut at the real commit: killed before its last rename, the
// old pair comes back; killed after it, the new pair stands.
TEST_F(GroupTest, AKillBeforeTheLastRenameRollsBackAndAfterItRollsForward) {
  const fs::path record = dir / (kObj + ".facetry-commit");
  const std::tuple<Step, fs::path, Files> cases[] = {
      {Step::Rename, dir / kMtl, {{kMtl, "old mtl"}, {kObj, "old obj"}}},
      {Step::Remove, record, {{kMtl, "new mtl"}, {kObj, "new obj"}}},
  };
  for (const auto& [stepAt, pathAt, expected] : cases) {
    const Step killStep = stepAt;
    const fs::path killAt = pathAt;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      facetry::files::SetFaultHook([&](Step step, const fs::path& path) {
        if (step == killStep && path == killAt) ::_exit(0);
        return 0;
      });
      CommitNewPair();
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << killAt;
    ASSERT_TRUE(fs::exists(record)) << killAt;
    std::ostringstream log;
    facetry::files::RecoverFolder(dir.path(), IsOutputName, log);
    EXPECT_EQ(Contents(dir.path()), expected) << killAt << "\n" << log.str();
    PutOldPair();
  }
}

TEST(FolderLockTest, ASecondRunWaitsForTheFirst) {
  TempDir dir;
  int held[2], waits[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(waits), 0);
  // The first run is a child (a lock inherited through fork would be shared, not contended).
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    facetry::files::FolderLock lock(dir.path(), std::cerr);
    char c = 'x';
    if (::write(held[1], &c, 1) != 1) ::_exit(1);
    // It ends once the second run says that it waits (or, if that is never said, within a minute
    // so the case fails instead of hanging).
    pollfd told{waits[0], POLLIN, 0};
    if (::poll(&told, 1, 60000) == 1 && ::read(waits[0], &c, 1) != 1) ::_exit(1);
    Put(dir / "first", "done");
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  // The second run's log: the end of its first line tells the first run to end.
  struct Said : std::streambuf {
    std::string text;
    int tell = -1;
    int overflow(int ch) override {
      text += char(ch);
      if (ch == '\n' && std::count(text.begin(), text.end(), '\n') == 1 &&
          ::write(tell, "w", 1) != 1)
        text += "(the first run was not told)";
      return ch;
    }
  } said;
  said.tell = waits[1];
  {
    std::ostream log(&said);
    facetry::files::FolderLock second(dir.path(), log);
    EXPECT_EQ(ReadText(dir / "first"), "done");  // the first run had ended
  }
  int status = 0;
  ::waitpid(first, &status, 0);
  for (int fd : {held[0], held[1], waits[0], waits[1]}) ::close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(said.text.find("another facetry run is using"), std::string::npos) << said.text;
}

// A run that waits for the lock of a folder which the run before it removes (a fresh --out folder
// of a run that failed) locks, once the wait ends, the folder its path names: made again.
TEST(FolderLockTest, AWaitingRunLocksTheFolderItsPathNamesAfterTheWait) {
  TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directory(out);
  std::optional<facetry::files::FolderLock> first(std::in_place, out, std::cerr);
  // Told when the second run says that it waits.
  struct Said : std::streambuf {
    std::promise<void> said;
    bool once = false;
    int overflow(int c) override {
      if (!once) said.set_value();
      once = true;
      return c;
    }
  } said;
  std::future<void> waiting = said.said.get_future();
  bool lockedWhatIsNamed = false;
  std::thread second([&] {
    std::ostream log(&said);
    facetry::files::FolderLock lock(out, log);
    // Another open of the folder now named `out` finds it locked.
    const int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    lockedWhatIsNamed = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0) ::close(fd);
  });
  waiting.wait();
  fs::remove(out);
  first.reset();
  second.join();
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_TRUE(lockedWhatIsNamed);
}

// The steps around the commits that fail without a commit to roll back: each is reported with
// what it was doing, or passed where the program can go on without it.
TEST(StepFailureTest, EachStepOfTheFolderLayerFailsWithItsMessage) {
  TempDir dir;
  const auto failing = [](Step failed) {
    return [failed](Step step, const fs::path&) { return step == failed ? EIO : 0; };
  };
  struct Case {
    Step step;
    std::function<void()> work;
    const char* said;  // "" when the work goes on
  };
  const Case cases[] = {
      {Step::MakeFolder, [&] { facetry::files::CreateFolders(dir / "a" / "b"); },
       "cannot create folder"},
      {Step::Lock, [&] { facetry::files::FolderLock lock(dir.path(), std::cerr); },
       "cannot lock folder"},
      {Step::List, [&] { facetry::files::RecoverFolder(dir.path(), IsOutputName, std::cerr); },
       "cannot list folder"},
      // Without its listing, the batch answers that a file may be there, and the removal looks.
      {Step::List,
       [&] {
         facetry::files::CommitBatch batch(IsOutputName);
         EXPECT_TRUE(batch.MayExist(dir.path(), kObj));
       },
       ""},
  };
  for (const Case& c : cases) {
    std::string said;
    {
      HookGuard hook(failing(c.step));
      try {
        c.work();
      } catch (const DataError& e) {
        EXPECT_EQ(e.exitCode(), 4) << e.what();
        said = e.what();
      }
    }
    EXPECT_EQ(said.empty(), *c.said == '\0') << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0)
        << c.said << ": a folder made is removed again";
  }
}

// On a file system without hard links the backups are copies; a failure at any step of making
// them, as of the rest, leaves the old pair or the new one.
TEST_F(GroupTest, WithoutHardLinksBackupsAreCopiesAndEveryStepMayFail) {
  const auto noLinks = [](Step step) { return step == Step::Link ? EPERM : 0; };
  int steps = 0, creates = 0;
  {
    HookGuard hook([&](Step step, const fs::path&) {
      if (step == Step::Create) ++creates;
      return noLinks(step) ? noLinks(step) : (++steps, 0);
    });
    CommitNewPair();
  }
  EXPECT_EQ(Contents(dir.path()), (Files{{kMtl, "new mtl"}, {kObj, "new obj"}}));
  EXPECT_EQ(creates, 5) << "two files, two copies, one record";
  for (int k = 1; k <= steps; ++k) {
    PutOldPair();
    int step = 0;
    bool threw = false;
    {
      HookGuard hook([&](Step s, const fs::path&) {
        return noLinks(s) ? noLinks(s) : ++step == k ? ENOSPC : 0;
      });
      try {
        CommitNewPair();
      } catch (const DataError&) {
        threw = true;
      }
    }
    const std::string trace = "failure at step " + std::to_string(k);
    if (threw) {
      EXPECT_EQ(ReadText(dir / kObj), "old obj") << trace;
    }
    std::ostringstream log;
    facetry::files::RecoverFolder(dir.path(), IsOutputName, log);
    const Files files = Contents(dir.path());
    EXPECT_TRUE(files == (Files{{kMtl, "old mtl"}, {kObj, "old obj"}}) ||
                files == (Files{{kMtl, "new mtl"}, {kObj, "new obj"}}))
        << trace << "\n"
        << log.str() << testing::PrintToString(files);
  }
}

}  // namespace
