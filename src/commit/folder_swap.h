#pragma once
// A folder replaced as one unit: its new contents are built in a folder of a temporary name
// beside it, then the two are exchanged in one rename, so a reader sees the whole old folder or
// the whole new one, never a mix.
//
//   1. BuildingFolderFor(target) names the new folder ("<target>.facetry-tmp-<16 hex>"); the
//      caller fills it, writes its completion file (e.g. index.html) last and syncs every file;
//   2. SwapFolderIn exchanges it with the target (or renames it into place when there is none
//      yet), syncs the parent, then removes the old contents from the temporary name: only the
//      regular files of member names, each looked at as it is removed. Whatever else someone
//      put into the folder meanwhile stays there, with a warning naming it.
//
// After a kill, RepairSwappedFolder at the next start finishes the job: a target that is there
// stays and every temporary folder of its name is removed; a target that is missing (a kill
// between the two renames on a file system that cannot exchange) is taken from a temporary
// folder that holds the completion file. A temporary folder is only touched when it is a real
// folder holding nothing but regular files whose names `isMember` accepts, and subfolders whose
// name with a slash it accepts ("3d/") holding the same (named "3d/a.js"); anything else is
// left as it is, with a warning.
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace facetry::files {

// A fresh name for the folder that is to replace `target`, beside it. The folder is not made.
std::filesystem::path BuildingFolderFor(const std::filesystem::path& target);

// Puts `built` in the place of `target`. With `exchange` (the default) the two swap in one
// rename where the file system can; false, or a file system that cannot, takes two renames
// (the old one aside, the new one in). Throws DataError(WriteFailed) with `target` as it was
// when a rename fails; what is left of the old contents afterwards (names `isMember` refuses,
// files that cannot be removed) is only a warning.
void SwapFolderIn(const std::filesystem::path& built, const std::filesystem::path& target,
                  const std::function<bool(std::string_view)>& isMember, std::ostream& log,
                  bool exchange = true);

// Why `folder` cannot be replaced or removed as this program's own: "" when it is a real folder
// holding nothing but member files and member subfolders as above (or is not there at all).
std::string ForeignContent(const std::filesystem::path& folder,
                           const std::function<bool(std::string_view)>& isMember);

struct SwappedFolder {
  std::filesystem::path target;
  std::string completion;                          // the file written last: "index.html"
  std::function<bool(std::string_view)> isMember;  // the names the folder may hold
};

// Call holding the folder lock of the target's parent, before the target is read or written.
// Throws DataError(WriteFailed) when a rename or removal fails.
void RepairSwappedFolder(const SwappedFolder& folder, std::ostream& log);

}  // namespace facetry::files
