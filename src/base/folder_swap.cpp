#include "base/folder_swap.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/data_error.h"
#include "base/files.h"

namespace facetry::files {
namespace {

[[noreturn]] void Failure(const std::string& what, const fs::path& path, int error) {
  throw DataError(Fault::WriteFailed,
                  "cannot " + what + " " + path.string() + ": " + std::strerror(error),
                  {.file = path.string()});
}

bool Present(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool RealFolder(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void Rename(const fs::path& from, const fs::path& to) {
  int error = InjectedFault(Step::Rename, to);
  if (!error && ::rename(from.c_str(), to.c_str()) != 0) error = errno;
  if (error) Failure("rename " + from.filename().string() + " onto", to, error);
}

// The files of a folder that holds nothing but regular files of member names and member
// subfolders ("3d/": the name with a slash) holding the same; "" when it does, else what it holds
// that does not belong. Names below the folder are given with their subfolder ("3d/a.js"); a
// subfolder is listed after its files, so that the list can be removed in its order.
std::string Members(const fs::path& folder, const std::function<bool(std::string_view)>& isMember,
                    std::vector<fs::path>& members, const std::string& prefix = "") {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind;
    const std::string name = prefix + it->path().filename().string();
    if (prefix.empty() && !it->is_symlink(kind) && it->is_directory(kind) && isMember(name + "/")) {
      if (std::string inner = Members(it->path(), isMember, members, name + "/"); !inner.empty())
        return inner;
      members.push_back(it->path());
      continue;
    }
    if (it->is_symlink(kind) || !it->is_regular_file(kind) || !isMember(name))
      return "it holds " + name + ", which this program does not write there";
    members.push_back(it->path());
  }
  if (error) return "it cannot be listed: " + error.message();
  return "";
}

// Files are unlinked, member subfolders (listed after their files) removed.
void RemoveMembers(const fs::path& folder, const std::vector<fs::path>& members) {
  for (const fs::path& member : members) {
    int error = InjectedFault(Step::Remove, member);
    if (!error && (RealFolder(member) ? ::rmdir(member.c_str()) : ::unlink(member.c_str())) != 0 &&
        errno != ENOENT)
      error = errno;
    if (error) Failure("remove", member, error);
  }
  int error = InjectedFault(Step::Remove, folder);
  if (!error && ::rmdir(folder.c_str()) != 0 && errno != ENOENT) error = errno;
  if (error) Failure("remove", folder, error);
}

}  // namespace

std::string ForeignContent(const fs::path& folder,
                           const std::function<bool(std::string_view)>& isMember) {
  if (!Present(folder)) return "";
  if (!RealFolder(folder)) return "it is not a folder";
  std::vector<fs::path> members;
  return Members(folder, isMember, members);
}

fs::path BuildingFolderFor(const fs::path& target) {
  return TemporaryPathFor(target);
}

void SwapFolderIn(const fs::path& built, const fs::path& target, std::ostream& log, bool exchange) {
  const fs::path parent = target.parent_path();
  if (!Present(target)) {
    Rename(built, target);
    SyncFolder(parent);
    return;
  }
  int error = InjectedFault(Step::Rename, target);
  if (!error && exchange &&
      ::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    // The old contents now stand under the temporary name.
    SyncFolder(parent);
  } else {
    if (!error) error = exchange ? errno : EINVAL;
    // Only a file system that cannot exchange takes the two renames; any other failure stops.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
      Failure("put " + built.filename().string() + " in the place of", target, error);
    // Between the two renames the target is missing: the repair then takes whichever of the
    // two complete folders it finds.
    const fs::path aside = TemporaryPathFor(target);
    Rename(target, aside);
    try {
      Rename(built, target);
    } catch (const DataError&) {
      Rename(aside, target);
      throw;
    }
    SyncFolder(parent);
    Rename(aside, built);  // `built` is free again: the old contents go where the new ones were
    SyncFolder(parent);
  }
  // The old contents were checked as members before the new folder was built.
  std::vector<fs::path> members;
  Members(
      built, [](std::string_view) { return true; }, members);
  try {
    RemoveMembers(built, members);
  } catch (const DataError& e) {
    log << "warning: " << e.what() << "; the next start removes it\n";
  }
}

void RepairSwappedFolder(const SwappedFolder& folder, std::ostream& log) {
  const fs::path parent = folder.target.parent_path();
  const std::string prefix = folder.target.filename().string() + ".";
  const size_t length = TemporaryPathFor(folder.target).filename().string().size();
  std::vector<fs::path> leftovers;
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsTemporaryName(name) && name.size() == length && name.starts_with(prefix))
      leftovers.push_back(it->path());
  }
  if (error) Failure("list folder", parent, error.value());
  std::sort(leftovers.begin(), leftovers.end());
  size_t removed = 0;
  for (const fs::path& leftover : leftovers) {
    std::vector<fs::path> members;
    std::string problem =
        RealFolder(leftover) ? Members(leftover, folder.isMember, members) : "it is not a folder";
    if (!problem.empty()) {
      log << "warning: " << leftover.string() << " is not a folder this program left (" << problem
          << "); it is left as it is\n";
      continue;
    }
    if (!Present(folder.target) && Present(leftover / folder.completion)) {
      Rename(leftover, folder.target);
      SyncFolder(parent);
      log << "notice: " << folder.target.string()
          << " was put in place again from what an interrupted run left\n";
      continue;
    }
    RemoveMembers(leftover, members);
    ++removed;
  }
  if (removed)
    log << "notice: removed " << removed << " unfinished or replaced folder"
        << (removed == 1 ? "" : "s") << " of " << folder.target.string()
        << " left by an interrupted run\n";
}

}  // namespace facetry::files
