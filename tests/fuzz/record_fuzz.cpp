// Fuzz target for the two records a run reads back: the commit record and the cache record. The
// input is a record's text, then optionally a NUL byte and one byte per name the text holds,
// saying what to plant at that name beside the record (nothing, a file, a folder, or a link to a
// file outside the folder). The repair then runs over the folder, and must:
//   - never fail (nothing planted can make a start stop for good);
//   - never touch what stands outside the folder, nor any name that is not a temporary name, a
//     record or an output name (the inputs vr.txt and tgp2_palette.bin are always there);
//   - leave a record it does not act on as it was, with every name the record holds;
//   - otherwise leave no record and no temporary file, and find nothing to do a second time.
// Planted folders and links at a record's or temporary name are not files of this program and
// may stay.
// The same text, as a cache record, must read without failing, and what is read must survive
// being written and read again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commit/output_folder.h"
#include "export/object_files.h"
#include "rom/cache_record.h"
#include "rom/images.h"
#include "support/temp_dir.h"
#include "sys/files.h"

namespace {

// What the program counts as its outputs (the ROM side's names and the export's).
bool IsOutputName(std::string_view name) {
  return facetry::IsRomOutputName(name) || modOBJ::IsExportName(name);
}

namespace fs = std::filesystem;

constexpr size_t kMostNames = 16;
constexpr std::string_view kRecordSuffix = ".facetry-commit";

void Put(const fs::path& file, const std::string& text);

struct Workspace {
  support::TempDir folder;
  fs::path out = folder.path() / "out";
  fs::path cache = folder.path() / "cache";
  fs::path victim = folder.path() / "victim";
  Workspace() {
    fs::create_directory(out);
    fs::create_directory(cache);
    Put(victim, "victim");
  }
};

Workspace& Work() {
  static Workspace work;
  return work;
}

// Plain system calls: the target spends most of its time on small files, and streams would
// double it.
void Put(const fs::path& file, const std::string& text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::close(fd);
}

std::string Read(const fs::path& file) {
  std::string text;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return text;
}

// Every entry of a folder: its kind and content ("file:...", "link:...", "folder").
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::file_status status = entry.symlink_status();
    std::string& what = entries[entry.path().filename().string()];
    if (fs::is_symlink(status))
      what = "link:" + fs::read_symlink(entry.path()).string();
    else if (fs::is_directory(status))
      what = "folder";
    else
      what = "file:" + Read(entry.path());
  }
  return entries;
}

bool PlainName(const std::string& name) {
  return !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// The names the text holds, split at tabs and line breaks.
std::vector<std::string> Names(const std::string& text) {
  std::vector<std::string> names;
  size_t begin = 0;
  while (begin <= text.size() && names.size() < kMostNames) {
    const size_t end = std::min(text.find_first_of("\t\n", begin), text.size());
    const std::string name = text.substr(begin, end - begin);
    if (PlainName(name)) names.push_back(name);
    begin = end + 1;
  }
  return names;
}

// Files that only this program's names may change.
bool Guarded(const std::string& name) {
  return !facetry::files::IsTemporaryName(name) && !name.ends_with(kRecordSuffix) &&
         !IsOutputName(name);
}

void CheckCacheRecord(const std::string& text) {
  const fs::path& dir = Work().cache;
  Put(dir / facetry::kCacheRecordFile, text);
  const facetry::CacheRecord record = facetry::ReadCacheRecord(dir);
  const std::string written = facetry::CacheRecordText(record);
  Put(dir / facetry::kCacheRecordFile, written);
  if (facetry::CacheRecordText(facetry::ReadCacheRecord(dir)) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string text = input.substr(0, nul);
  const std::string plan = nul == std::string::npos ? "" : input.substr(nul + 1);
  Workspace& work = Work();
  try {
    CheckCacheRecord(text);

    for (const auto& entry : fs::directory_iterator(work.out)) fs::remove_all(entry.path());
    Put(work.out / "vr.txt", "listing");
    Put(work.out / "tgp2_palette.bin", "table");
    // The record is named after the first file it names, as a commit names it. Nothing is
    // planted at its name, so that the text is what the repair reads there.
    const size_t line = text.find('\n');
    std::string first = line == std::string::npos ? "" : text.substr(line + 1);
    first = first.substr(0, first.find_first_of("\t\n"));
    const std::string recordName = (PlainName(first) ? first : std::string("obj_vr_00000000.obj")) +
                                   std::string(kRecordSuffix);
    const std::vector<std::string> names = Names(text);
    for (size_t i = 0; i < names.size(); ++i) {
      const fs::path path = work.out / names[i];
      if (names[i] == recordName || fs::exists(fs::symlink_status(path))) continue;
      switch ((i < plan.size() ? static_cast<uint8_t>(plan[i]) : 1) % 4) {
        case 1:
          Put(path, "planted " + names[i]);
          break;
        case 2:
          fs::create_directory(path);
          break;
        case 3:
          fs::create_symlink(work.victim, path);
          break;
      }
    }
    if (!fs::exists(fs::symlink_status(work.out / recordName))) Put(work.out / recordName, text);

    const auto before = Snapshot(work.out);
    std::ostringstream log;
    facetry::files::RecoverFolder(work.out, IsOutputName, log);
    const auto after = Snapshot(work.out);
    if (Read(work.victim) != "victim") std::abort();
    for (const auto& [name, what] : before)
      if (Guarded(name) && (!after.contains(name) || after.at(name) != what)) std::abort();
    const bool foreign = log.str().find("warning: ") != std::string::npos;
    // A foreign record is left as it was, with every name it holds (and nothing else is planted).
    if (foreign && after != before) std::abort();
    // A record acted on is gone, and so is every temporary file.
    for (const auto& [name, what] : after)
      if (!foreign && what.starts_with("file:") &&
          (name.ends_with(kRecordSuffix) || facetry::files::IsTemporaryName(name)))
        std::abort();
    std::ostringstream again;
    facetry::files::RecoverFolder(work.out, IsOutputName, again);
    if (Snapshot(work.out) != after) std::abort();
    if (!foreign && !again.str().empty()) std::abort();
  } catch (...) {
    std::abort();
  }
  return 0;
}
