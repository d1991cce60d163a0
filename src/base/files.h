#pragma once
// File services. Inputs are opened read-only; outputs are written whole or not at all: bytes go
// to a temporary file beside the target, which is renamed over the target only when complete.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace facetry::files {

namespace fs = std::filesystem;

bool Exists(const fs::path& path);
// Size of a regular file, or -1 when there is none.
int64_t FileSize(const fs::path& path);
// Whole file; throws DataError(MissingInput) when it cannot be opened.
std::vector<uint8_t> ReadWholeFile(const fs::path& path);
// Reads at most `buffer.size()` bytes from offset 0 into `buffer`; returns the count read.
// Throws DataError(MissingInput) when the file cannot be opened.
size_t ReadPrefix(const fs::path& path, std::span<uint8_t> buffer);

// Writes `bytes` to `target` atomically. Throws DataError(WriteFailed).
void WriteFileAtomic(const fs::path& target, std::span<const uint8_t> bytes);
void WriteFileAtomic(const fs::path& target, std::string_view text);

// While one lives, every output file is reported to it once it is complete under its own name,
// so the command line can list what a run wrote, whichever room wrote it. At most one at a time.
class WrittenFiles {
 public:
  explicit WrittenFiles(std::function<void(const fs::path&)> report);
  ~WrittenFiles();
  WrittenFiles(const WrittenFiles&) = delete;
  WrittenFiles& operator=(const WrittenFiles&) = delete;
};

// A file being written under a temporary name. Commit() renames it over the target; a file
// that is destroyed without Commit() removes its temporary file, leaving the target untouched.
class AtomicFile {
 public:
  explicit AtomicFile(fs::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::span<const uint8_t> bytes);
  void Write(std::string_view text);
  void Commit();
  const fs::path& target() const { return target_; }

 private:
  fs::path target_;
  fs::path temporary_;
  std::FILE* file_ = nullptr;
};

}  // namespace facetry::files
