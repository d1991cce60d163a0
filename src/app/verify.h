#pragma once
// `facetry verify`: where each ROM set is, whether each chip is a good dump, and whether the
// table files and the sheets are there with the right size; as lines for people or as one JSON
// document for scripts.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders.h"
#include "rom/chip_check.h"
#include "rom/set_source.h"

namespace facetry::app {

struct VerifyOptions {
  Folders folders;  // out: not used, verify writes nothing
  bool json = false;
  std::vector<std::string> sets;  // the sets to check; empty: vr, daytona and the clones found
};

// NotThere: a file a running game writes, absent as all of them are, which is no fault: the
// models are then written untextured.
enum class FileStatus { Good, Missing, Bad, NotThere };

struct FileVerdict {
  std::string file;  // name in the data folder
  FileStatus status = FileStatus::Missing;
  int64_t expectedLength = -1;  // tables
  int64_t foundLength = -1;
  int32_t width = 0, height = 0;  // sheets
  std::string problem{};          // Bad: why
  std::string standsFor{};        // a supplied file read in place of the chips of this image
};

struct SetVerdict {
  std::string name;  // "vr"
  SetForm form = SetForm::None;
  std::string source{};                // the folder or archive read; the expected folder when none
  std::vector<std::string> notRead{};  // other places that hold the set, after the one read
  std::vector<ChipVerdict> chips{};
  std::string parent{};  // a clone's parent set
  bool found = false;    // the set, or for a clone its parent's, is there
  int good() const;
  // Chips were checked and none is a known good dump: a synthetic set or another revision.
  bool NoKnownDump() const;
};

struct VerifyReport {
  std::vector<SetVerdict> sets;
  std::vector<FileVerdict> tables;
  std::vector<FileVerdict> sheets;
  // 0: all good; 2: something is missing; 3: something is bad (wins over missing).
  int exitCode() const;
};

// `sets` names the sets to check; empty: vr and daytona, and every clone whose own folder or
// archive is there.
VerifyReport Verify(const std::filesystem::path& dir, const std::filesystem::path& roms,
                    const std::vector<std::string>& sets = {});
void PrintReport(const VerifyReport& report, std::ostream& out);
void PrintJson(const VerifyReport& report, std::ostream& out);

// The command: prints the report on `out` and returns its exit code.
int RunVerify(const VerifyOptions& options, std::ostream& out);

}  // namespace facetry::app
