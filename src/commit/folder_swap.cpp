#include "commit/folder_swap.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/data_error.h"
#include "sys/files.h"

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
  int error = InjectedFault(Step::Rename, to, from);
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
  if (const int injected = InjectedFault(Step::List, folder))
    return std::string("it cannot be listed: ") + std::strerror(injected);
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

// Removes `path` (a file, or with `folder` an empty folder); 0 or the errno.
int Remove(const fs::path& path, bool folder) {
  if (const int injected = InjectedFault(Step::Remove, path)) return injected;
  const int result = folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  return result == 0 || errno == ENOENT ? 0 : errno;
}

// Removes the old contents of a swapped folder, now at `old`: each entry only when it is, as it
// is looked at just before its removal, a regular file of a member name. Anything else someone
// put there while the new folder was built stays where it is, in `old`, with a warning naming
// it; so does what cannot be removed.
void RemoveOldContents(const fs::path& old, const fs::path& target,
                       const std::function<bool(std::string_view)>& isMember, std::ostream& log) {
  std::vector<fs::path> entries;
  std::error_code listing;
  if (const int injected = InjectedFault(Step::List, old))
    listing.assign(injected, std::generic_category());
  for (fs::directory_iterator it(old, listing), end; !listing && it != end; it.increment(listing))
    entries.push_back(it->path());
  if (listing) {
    log << "warning: cannot list " << old.string() << ", the old " << target.string() << ": "
        << listing.message() << "; it is left as it is\n";
    return;
  }
  std::string kept, failed;
  for (const fs::path& entry : entries) {
    struct stat info;
    if (::lstat(entry.c_str(), &info) != 0 && errno == ENOENT) continue;
    const std::string name = entry.filename().string();
    if (S_ISDIR(info.st_mode) && isMember(name + "/")) {
      // A member subfolder goes whole when it holds members only; otherwise it stays.
      std::vector<fs::path> inner;
      if (!Members(entry, isMember, inner, name + "/").empty()) {
        kept += (kept.empty() ? "" : ", ") + name;
        continue;
      }
      try {
        RemoveMembers(entry, inner);
      } catch (const DataError& e) {
        failed += (failed.empty() ? "" : ", ") + name + " (" + e.what() + ")";
      }
    } else if (!S_ISREG(info.st_mode) || !isMember(name)) {
      kept += (kept.empty() ? "" : ", ") + name;
    } else if (const int error = Remove(entry, false)) {
      failed += (failed.empty() ? "" : ", ") + name + " (" + std::strerror(error) + ")";
    }
  }
  if (!kept.empty())
    log << "warning: " << target.string() << " held " << kept
        << ", which this program does not write there; the new " << target.filename().string()
        << " is in place, and they are left in " << old.string() << "\n";
  if (!failed.empty())
    log << "warning: cannot remove " << failed << " of the old " << target.string() << " in "
        << old.string() << "\n";
  if (kept.empty() && failed.empty()) {
    if (const int error = Remove(old, true))
      log << "warning: cannot remove " << old.string() << ", the old " << target.string() << ": "
          << std::strerror(error) << "\n";
  }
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

void SwapFolderIn(const fs::path& built, const fs::path& target,
                  const std::function<bool(std::string_view)>& isMember, std::ostream& log,
                  bool exchange) {
  const fs::path parent = target.parent_path();
  if (!Present(target)) {
    Rename(built, target);
    SyncFolder(parent);
    return;
  }
  int error = InjectedFault(Step::Rename, target, built);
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
  RemoveOldContents(built, target, isMember, log);
}

void RepairSwappedFolder(const SwappedFolder& folder, std::ostream& log) {
  const fs::path parent = folder.target.parent_path();
  const std::string prefix = folder.target.filename().string() + ".";
  const size_t length = TemporaryPathFor(folder.target).filename().string().size();
  std::vector<fs::path> leftovers;
  std::error_code error;
  if (const int injected = InjectedFault(Step::List, parent))
    Failure("list folder", parent, injected);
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
