#pragma once
// Shared benchmark helpers.
#include <filesystem>

namespace bench_support {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Peak resident set size of this process so far, in bytes.
long PeakRssBytes();

}  // namespace bench_support
