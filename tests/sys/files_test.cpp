#include "sys/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "sys/mapping.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::DataError;
using facetry::Fault;
using testing_support::TempDir;

// Whatever stands at the path, ReadRegularFile answers at once: FIFOs and devices are never
// read (one without a writer would block, /dev/zero would fill the memory).
TEST(ReadRegularFileTest, ReadsBoundedFilesAndRefusesEverythingElseByName) {
  TempDir dir;
  testing_support::WriteBytes(dir.path() / "ten", std::vector<unsigned char>(10, 7));
  testing_support::WriteBytes(dir.path() / "empty", {});
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  fs::create_symlink("fifo", dir.path() / "to_fifo");
  fs::create_directory(dir.path() / "folder");
  struct Case {
    const char* name;
    uint64_t maxBytes;
    size_t size;  // when read
    Fault fault;  // otherwise
    const char* message;
  };
  const Case cases[] = {
      {"ten", 10, 10, {}, ""},
      {"empty", 0, 0, {}, ""},
      {"ten", 9, 0, Fault::BadData, "is 10 bytes, more than the 9"},
      {"fifo", 1 << 20, 0, Fault::MissingInput, "a FIFO, not a file"},
      {"to_fifo", 1 << 20, 0, Fault::MissingInput, "a FIFO, not a file"},
      {"zero", 1 << 20, 0, Fault::MissingInput, "a character device, not a file"},
      {"folder", 1 << 20, 0, Fault::MissingInput, "a folder, not a file"},
      {"absent", 1 << 20, 0, Fault::MissingInput, "is missing"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir.path() / c.name;
    try {
      const std::vector<uint8_t> bytes =
          facetry::files::ReadRegularFile(file, c.maxBytes, "the test file");
      EXPECT_EQ(bytes.size(), c.size) << c.name;
      EXPECT_EQ(*c.message, '\0') << c.name << " was read";
    } catch (const DataError& e) {
      EXPECT_EQ(e.fault(), c.fault) << c.name;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("the test file " + file.string()), std::string::npos)
          << e.what();
      EXPECT_EQ(e.place().file, file.string());
    }
  }
}

// A table rewritten on every run is left alone when it already holds the bytes: same inode, no
// new file. Anything else at its name (other bytes, another size, a link, a FIFO) is replaced
// whole, and a link's target is never written through.
TEST(WriteFileAtomicIfChangedTest, WritesOnlyWhatDiffersAndNeverThroughALink) {
  TempDir dir;
  const std::vector<uint8_t> table(3000, 0x5A);
  const fs::path file = dir.path() / "table.bin";
  const fs::path elsewhere = dir.path() / "elsewhere.bin";
  testing_support::WriteBytes(elsewhere, table);
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool written;
  };
  const Case cases[] = {
      {"absent", [] {}, true},
      {"the same bytes", [&] { testing_support::WriteBytes(file, table); }, false},
      {"one byte other",
       [&] {
         std::vector<uint8_t> other = table;
         other.back() ^= 1;
         testing_support::WriteBytes(file, other);
       },
       true},
      {"shorter", [&] { testing_support::WriteBytes(file, {0x5A}); }, true},
      {"a link to the same bytes", [&] { fs::create_symlink(elsewhere, file); }, true},
      // Looked at without blocking, then replaced.
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, true},
  };
  for (const Case& c : cases) {
    fs::remove(file);
    c.plant();
    struct stat before {};
    const bool existed = ::lstat(file.c_str(), &before) == 0;
    EXPECT_EQ(facetry::files::WriteFileAtomicIfChanged(file, table), c.written) << c.what;
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0) << c.what;
    EXPECT_TRUE(S_ISREG(after.st_mode)) << c.what;
    EXPECT_EQ(testing_support::ReadText(file), std::string(table.begin(), table.end())) << c.what;
    if (existed) {
      EXPECT_EQ(after.st_ino == before.st_ino, !c.written) << c.what;
    }
  }
  EXPECT_EQ(testing_support::ReadText(elsewhere), std::string(table.begin(), table.end()));
}

// syncfs reports the errors of writing back only from Linux 5.8 on: a batch relies on it there
// alone.
TEST(SyncAllTest, ReportsWriteBackErrorsFromLinux58On) {
  const std::pair<const char*, bool> cases[] = {
      {"5.8.0", true},           {"5.10.0-28-amd64", true}, {"6.1.0", true}, {"10.0", true},
      {"5.7.19-generic", false}, {"4.19.0", false},         {"5", false},    {"", false},
      {"x5.9", false},
  };
  for (const auto& [release, reports] : cases)
    EXPECT_EQ(facetry::files::SyncAllReportsErrors(release), reports) << release;
}

}  // namespace

// Every system call of reading an input and of closing an output has its step in the hook, and
// fails as the call would: with the file named and the exit code of its kind, nothing left over.
TEST(StepFailureTest, TheReadsAndClosesFailWithTheFileNamed) {
  using facetry::files::Step;
  TempDir dir;
  const fs::path input = dir / "input.bin";
  testing_support::WriteBytes(input, std::vector<uint8_t>(3 * 4096 + 100, 7));
  struct Case {
    Step step;
    std::function<void()> work;
    Fault fault;
  };
  const Case cases[] = {
      {Step::Open, [&] { facetry::files::ReadRegularFile(input, 1 << 20); }, Fault::MissingInput},
      {Step::Open, [&] { facetry::files::ReadOnlyFile file(input); }, Fault::MissingInput},
      {Step::Open, [&] { facetry::files::MappedBytes(1 << 16).PlaceFile(input); },
       Fault::MissingInput},
      {Step::Map, [&] { facetry::files::MappedBytes(1 << 16).PlaceFile(input); },
       Fault::MissingInput},
      // The tail past the last whole page is read, not mapped.
      {Step::Read, [&] { facetry::files::MappedBytes(1 << 16).PlaceFile(input); },
       Fault::MissingInput},
      {Step::Read,
       [&] {
         facetry::files::ReadOnlyFile file(input);
         std::vector<uint8_t> bytes(10);
         file.ReadAt(5, bytes);
       },
       Fault::MissingInput},
      {Step::Close,
       [&] {
         facetry::files::AtomicFile file(dir / "out.bin");
         file.Write(std::string_view("bytes"));
         file.Commit();
       },
       Fault::WriteFailed},
  };
  for (const Case& c : cases) {
    facetry::files::SetFaultHook(
        [&](Step step, const fs::path&) { return step == c.step ? EIO : 0; });
    try {
      c.work();
      ADD_FAILURE() << "step " << int(c.step) << " did not fail";
    } catch (const DataError& e) {
      EXPECT_EQ(e.fault(), c.fault) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault == Fault::WriteFailed ? "out.bin" : "input.bin"),
                std::string::npos)
          << e.what();
    }
    facetry::files::SetFaultHook(nullptr);
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
  }
  size_t names = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++names;
  EXPECT_EQ(names, 1u) << "no temporary file is left";
}
