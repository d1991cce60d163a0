#pragma once
// Shared test helpers: running the facetry executable, reading and writing whole files.
#include <filesystem>
#include <functional>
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

// Runs the facetry executable with `args` (no shell involved). `inChild`, when given, runs in
// the child process just before the program starts (with the program's process id).
RunResult RunFacetry(const std::vector<std::string>& args,
                     const std::function<void()>& inChild = nullptr);

std::string ReadText(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

}  // namespace testing_support
