#pragma once
// Shared test helpers: a temporary folder per test and running the facetry executable.
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

// Runs the facetry executable with `args` (no shell involved). Each `environment` entry
// "NAME=value" sets a variable for the child, a bare "NAME" removes it.
RunResult RunFacetry(const std::vector<std::string>& args,
                     const std::vector<std::string>& environment = {});

std::string ReadText(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

}  // namespace testing_support
