/*
 * Fills one temporary folder with regular files, a FIFO, links and a subfolder, then calls
 * ReadRegularFile with a size limit for each row of a table. A row with an empty message must
 * return bytes; the others must throw a DataError whose fault, text and place fit the row.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/data_error.h"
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
  // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  // The relative target resolves against the folder that holds the link, so this reaches the FIFO
  // made above.
  fs::create_symlink("fifo", dir.path() / "to_fifo");
  fs::create_directory(dir.path() / "folder");
  struct Case {
    const char* name;
    uint64_t maxBytes;
    size_t size;  // when read
    Fault fault;  // otherwise
    const char* message;
  };
  // The limit is inclusive: ten bytes pass with 10 and fail with 9, and an empty file passes even
  // with 0.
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
      // Refused rows carry size 0, so an empty result would pass the size check; this one catches
      // it.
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

}  // namespace
