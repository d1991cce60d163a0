// Every writer of the program puts in place only what is durable: traced through the fault
// hook, the source of each rename has been synced after its last write, by its own sync or by a
// sync of the whole file system.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commit/output_folder.h"
#include "jobs/jobs.h"
#include "support/durability_trace.h"
#include "sys/files.h"
#include "test_support.h"

using facetry::app::IsOutputName;

namespace {

namespace fs = std::filesystem;
using facetry::files::CommitBatch;
using facetry::files::FileGroup;
using testing_support::TempDir;

// A batch of `objects` objects of `files` files each (1 or 2), with an old file of each to
// replace, so that backups and the record take part.
void CommitObjects(const fs::path& dir, size_t objects, size_t files) {
  CommitBatch batch(IsOutputName);
  for (size_t k = 0; k < objects; ++k) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "obj_vr_%08zX", k);
    FileGroup group(IsOutputName);
    for (const char* type : {".obj", ".mtl"}) {
      if (type != std::string(".obj") && files == 1) break;
      testing_support::WriteBytes(dir / (stem + std::string(type)), {'o', 'l', 'd'});
      group.Add(dir / (stem + std::string(type))).Write(std::string_view("new"));
    }
    batch.Add(group);
  }
  batch.Commit();
}

struct Writer {
  const char* name;
  std::function<void(const fs::path& dir)> write;
  size_t leastRenames;
};

const Writer kWriters[] = {
    {"OneFile",
     [](const fs::path& dir) {
       facetry::files::WriteFileAtomic(dir / "cache_record.txt", std::string_view("x"));
     },
     1},
    // Files and the record: a few files are synced one by one, more by one sync of them all.
    {"GroupOfOne", [](const fs::path& dir) { CommitObjects(dir, 1, 1); }, 2},
    {"GroupOfFour", [](const fs::path& dir) { CommitObjects(dir, 2, 2); }, 5},
    {"BatchOfFive", [](const fs::path& dir) { CommitObjects(dir, 5, 1); }, 6},
    {"BatchOf300", [](const fs::path& dir) { CommitObjects(dir, 150, 2); }, 301},
    // A whole catalogue run: its caches and their record, the batches of its objects and
    // textures, the thumbnails and the page, and the swap of the catalogue folder.
    {"CatalogueRun",
     [](const fs::path& dir) {
       const auto demo = testing_support::RunFacetry({"demo", (dir / "data").string()});
       ASSERT_EQ(demo.exitCode, 0) << demo.output;
       facetry::app::CatalogOptions options;
       options.folders = {dir / "data", dir / "out", {}};
       options.size = 32;
       testing::internal::CaptureStdout();
       testing::internal::CaptureStderr();
       const int code = facetry::app::RunCatalog(options);
       const std::string said = testing::internal::GetCapturedStderr();
       testing::internal::GetCapturedStdout();
       EXPECT_EQ(code, 0) << said;
       EXPECT_TRUE(fs::exists(dir / "out" / "catalog" / "index.html")) << said;
       EXPECT_TRUE(fs::exists(dir / "out" / "tgp_model.bin")) << said;
     },
     20},
};

class DurabilityTest : public ::testing::TestWithParam<Writer> {};

TEST_P(DurabilityTest, EveryRenamePutsInPlaceOnlyWhatIsDurable) {
  TempDir dir;
  testing_support::DurabilityTrace* trace = nullptr;
  {
    testing_support::DurabilityTrace traced;
    trace = &traced;
    GetParam().write(dir.path());
    EXPECT_GE(trace->renames(), GetParam().leastRenames);
    EXPECT_TRUE(trace->problems().empty()) << testing::PrintToString(trace->problems());
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, DurabilityTest, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
