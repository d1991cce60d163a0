#include "base/output_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <string>

#include "base/data_error.h"
#include "base/files.h"
#include "test_support.h"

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

// A folder holding an old pair, and a group that replaces it.
class GroupTest : public ::testing::Test {
 protected:
  GroupTest() { PutOldPair(); }
  void PutOldPair() {
    Put(dir / "a.obj", "old obj");
    Put(dir / "a.mtl", "old mtl");
  }
  void CommitNewPair() {
    FileGroup group;
    group.Add(dir / "a.obj").Write(std::string_view("new obj"));
    group.Add(dir / "a.mtl").Write(std::string_view("new mtl"));
    group.Commit();
  }

  TempDir dir;
};

TEST_F(GroupTest, CommitReplacesBothAndLeavesNothingElse) {
  CommitNewPair();
  EXPECT_EQ(Contents(dir.path()),
            (std::map<std::string, std::string>{{"a.mtl", "new mtl"}, {"a.obj", "new obj"}}));
}

// What a group does to the old pair: replace it, or remove it (an object that has no faces any
// more; the .glb named with it was never there).
struct GroupChange {
  const char* name;
  void (*commit)(const fs::path& dir);
  std::map<std::string, std::string> after;
};

const GroupChange kGroupChanges[] = {
    {"Replace",
     [](const fs::path& dir) {
       FileGroup group;
       group.Add(dir / "a.obj").Write(std::string_view("new obj"));
       group.Add(dir / "a.mtl").Write(std::string_view("new mtl"));
       group.Commit();
     },
     {{"a.mtl", "new mtl"}, {"a.obj", "new obj"}}},
    {"Remove",
     [](const fs::path& dir) {
       FileGroup group;
       group.Remove(dir / "a.obj");
       group.Remove(dir / "a.mtl");
       group.Remove(dir / "a.glb");
       group.Commit();
     },
     {}},
};

class GroupStepTest : public GroupTest, public ::testing::WithParamInterface<GroupChange> {
 protected:
  void Commit() { GetParam().commit(dir.path()); }
  // After the next start's repair the folder holds exactly the old pair or exactly the new state.
  void ExpectOldOrNewAfterRepair(const std::string& trace) {
    std::ostringstream log;
    facetry::files::RecoverFolder(dir.path(), log);
    const auto files = Contents(dir.path());
    const std::map<std::string, std::string> old = {{"a.mtl", "old mtl"}, {"a.obj", "old obj"}};
    EXPECT_TRUE(files == old || files == GetParam().after) << trace << "\n" << log.str();
    // A second repair finds nothing to do.
    std::ostringstream again;
    facetry::files::RecoverFolder(dir.path(), again);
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
      EXPECT_EQ(ReadText(dir / "a.obj"), "old obj") << trace;
      EXPECT_EQ(ReadText(dir / "a.mtl"), "old mtl") << trace;
    }
    ExpectOldOrNewAfterRepair(trace);
    PutOldPair();
  }
}

// The process is killed at each step in turn (a child ends itself there): the next start rolls
// the interrupted commit forward or back.
TEST_P(GroupStepTest, AKillAtAnyStepIsRepairedByTheNextStart) {
  const int steps = CountSteps();
  for (int k = 1; k <= steps; ++k) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int step = 0;
      facetry::files::SetFaultHook([&](Step, const fs::path&) {
        if (++step == k) ::_exit(0);
        return 0;
      });
      Commit();
      ::_exit(1);  // the kill never came
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << k;
    ExpectOldOrNewAfterRepair("kill at step " + std::to_string(k));
    PutOldPair();
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, GroupStepTest, ::testing::ValuesIn(kGroupChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GroupTest, RepairRemovesLeftoversButNotOtherFiles) {
  Put(dir / "tgp2_model.bin.facetry-tmp-0123456789abcdef", "half a cache");
  Put(dir / "tgp2_model.bin.tmp-4242", "not ours");
  fs::create_directory(dir / "b.obj.facetry-commit");  // not a record: left alone
  std::ostringstream log;
  facetry::files::RecoverFolder(dir.path(), log);
  EXPECT_TRUE(fs::is_directory(dir / "b.obj.facetry-commit"));
  EXPECT_FALSE(fs::exists(dir / "tgp2_model.bin.facetry-tmp-0123456789abcdef"));
  EXPECT_TRUE(fs::exists(dir / "tgp2_model.bin.tmp-4242"));
  EXPECT_NE(log.str().find("removed 1 temporary file"), std::string::npos) << log.str();
}

// A record is only acted on when it names files of its own group in its own folder.
TEST_F(GroupTest, ARecordNamingOtherFilesIsDroppedUntouched) {
  Put(dir / "victim", "precious");
  Put(dir / "a.obj.facetry-commit",
      "facetry commit 1\n../victim\tvictim.facetry-tmp-0123456789abcdef\t\nend\n");
  std::ostringstream log;
  facetry::files::RecoverFolder(dir.path(), log);
  EXPECT_EQ(ReadText(dir / "victim"), "precious");
  EXPECT_FALSE(fs::exists(dir / "a.obj.facetry-commit"));
  EXPECT_NE(log.str().find("not a commit record"), std::string::npos) << log.str();
}

TEST(FolderLockTest, ASecondRunWaitsForTheFirst) {
  TempDir dir;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The first run is a child (a lock inherited through fork would be shared, not contended).
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    facetry::files::FolderLock lock(dir.path(), std::cerr);
    const char held = 'x';
    if (::write(pipeFds[1], &held, 1) != 1) ::_exit(1);
    ::usleep(300 * 1000);
    Put(dir / "first", "done");
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(pipeFds[0], &held, 1), 1);
  std::ostringstream log;
  {
    facetry::files::FolderLock second(dir.path(), log);
    EXPECT_EQ(ReadText(dir / "first"), "done");  // the first run had ended
  }
  int status = 0;
  ::waitpid(first, &status, 0);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_NE(log.str().find("another facetry run is using"), std::string::npos) << log.str();
}

}  // namespace
