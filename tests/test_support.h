#pragma once
// Shared test helpers: running the facetry executable, reading and writing whole files.
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

using support::TempDir;

struct RunResult {
  int exitCode = -1;
  std::string output;          // stdout and stderr together, in the order they came
  std::string standardOutput;  // each stream on its own
  std::string standardError;
};

// Runs the facetry executable with `args` (no shell involved).
RunResult RunFacetry(const std::vector<std::string>& args);

std::string ReadText(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

}  // namespace testing_support
