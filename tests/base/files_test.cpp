#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "base/data_error.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::DataError;
using facetry::Fault;
using testing_support::TempDir;

// A file read whole is a regular file within its bound; anything else is refused with its name
// and never waited on (a FIFO without a writer would hang an ordinary open).
TEST(ReadRegularFileTest, ReadsOnlyARegularFileWithinItsBound) {
  TempDir dir;
  testing_support::WriteBytes(dir / "eight", {'0', '1', '2', '3', '4', '5', '6', '7'});
  testing_support::WriteBytes(dir / "empty", {});
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "eight", dir / "link");
  struct Case {
    fs::path path;
    size_t bound;
    std::optional<Fault> fault;  // none: read whole
    const char* said;
  };
  const Case cases[] = {
      {dir / "eight", 8, {}, ""},
      {dir / "link", 8, {}, ""},
      {dir / "empty", 0, {}, ""},
      {dir / "eight", 7, Fault::BadData, "more than 7 bytes"},
      {dir / "fifo", 8, Fault::MissingInput, "a FIFO, not a regular file"},
      {dir / "folder", 8, Fault::MissingInput, "a folder, not a regular file"},
      {"/dev/null", 8, Fault::MissingInput, "a character device"},
      {dir / "missing", 8, Fault::MissingInput, "No such file"},
  };
  for (const Case& c : cases) {
    const std::string trace = c.path.string() + " within " + std::to_string(c.bound);
    try {
      const std::vector<uint8_t> bytes = facetry::files::ReadRegularFile(c.path, c.bound);
      EXPECT_FALSE(c.fault) << trace;
      EXPECT_EQ(bytes.size(), c.bound) << trace;
    } catch (const DataError& e) {
      ASSERT_TRUE(c.fault) << trace << ": " << e.what();
      EXPECT_EQ(e.fault(), *c.fault) << trace;
      EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
  }
}

}  // namespace
