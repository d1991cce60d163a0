#include "base/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/data_error.h"

namespace facetry::files {
namespace {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

std::function<void(const fs::path&)>& WrittenReport() {
  static std::function<void(const fs::path&)> report;
  return report;
}

File OpenForReading(const fs::path& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file)
    throw DataError(Fault::MissingInput,
                    "cannot open " + path.string() + ": " + std::strerror(errno),
                    {.file = path.string()});
  return file;
}

// Names the file the user asked for, not its temporary name.
[[noreturn]] void WriteFailure(const fs::path& path, const char* what, int error = errno) {
  throw DataError(Fault::WriteFailed,
                  std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(error),
                  {.file = path.string()});
}

}  // namespace

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

int64_t FileSize(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return -1;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

std::vector<uint8_t> ReadWholeFile(const fs::path& path) {
  File file = OpenForReading(path);
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  if (std::ferror(file.get())) throw DataError(Fault::MissingInput, "cannot read " + path.string());
  return bytes;
}

size_t ReadPrefix(const fs::path& path, std::span<uint8_t> buffer) {
  File file = OpenForReading(path);
  const size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
  if (std::ferror(file.get())) throw DataError(Fault::MissingInput, "cannot read " + path.string());
  return got;
}

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
  temporary_ = target_;
  temporary_ += ".tmp-" + std::to_string(::getpid());
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (!file_) WriteFailure(target_, "create a temporary file for");
}

AtomicFile::~AtomicFile() {
  if (file_) {
    std::fclose(file_);
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
}

void AtomicFile::Write(std::span<const uint8_t> bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    WriteFailure(target_, "write");
}

void AtomicFile::Write(std::string_view text) {
  Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void AtomicFile::Commit() {
  std::FILE* file = file_;
  file_ = nullptr;
  const bool flushed = std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
  int failure = flushed ? 0 : errno;
  const bool closed = std::fclose(file) == 0;
  if (flushed && !closed) failure = errno;
  std::error_code error;
  if (!flushed || !closed) {
    fs::remove(temporary_, error);
    WriteFailure(target_, "write", failure);
  }
  fs::rename(temporary_, target_, error);
  if (error) {
    const int renameFailure = error.value();
    fs::remove(temporary_, error);
    WriteFailure(target_, "rename a temporary file onto", renameFailure);
  }
  if (const auto& report = WrittenReport()) report(target_);
}

WrittenFiles::WrittenFiles(std::function<void(const fs::path&)> report) {
  WrittenReport() = std::move(report);
}

WrittenFiles::~WrittenFiles() {
  WrittenReport() = nullptr;
}

void WriteFileAtomic(const fs::path& target, std::span<const uint8_t> bytes) {
  AtomicFile file(target);
  file.Write(bytes);
  file.Commit();
}

void WriteFileAtomic(const fs::path& target, std::string_view text) {
  AtomicFile file(target);
  file.Write(text);
  file.Commit();
}

}  // namespace facetry::files
