#pragma once
// The folder a run writes into: one run at a time, several files committed as one unit, and the
// repair of whatever an interrupted run left behind.
//
// A group of files (an OBJ and its MTL), or a batch of many groups (CommitBatch), is committed
// with an intent record:
//   1. every file is written completely under a temporary name and synced (a batch's files with
//      one sync of the file system);
//   2. each existing target is kept as a backup (a hard link, or a copy where links are not
//      possible) under a temporary name;
//   3. the record "<first target>.facetry-commit", naming each target, its new file and its
//      backup, is written and synced, then renamed into place (never over an existing file: the
//      target whose record name is free goes first), and the folder is synced;
//   4. the new files are renamed over their targets and the folder is synced;
//   5. the record is removed, then the backups.
// A target the group removes instead has no new file: step 4 unlinks it (a record line with an
// empty new-file name), and a roll-back puts it back from its backup.
// An error in step 4 rolls back at once. After a kill, the next start finds the record: when
// every rename of step 4 had happened the new group stands and the backups are dropped
// (rolled forward); otherwise every target is restored from its backup (rolled back). Either
// way the folder holds the whole old group or the whole new one, never a mix.
//
// A record may have been planted, or unpacked from a downloaded set, so the repair trusts none:
// it acts on a record only when it is exactly what a commit writes, named after its first
// target, and every name in it is an output name (OutputNames) of this folder, its new file or
// its backup, none of them a folder. Any other record is foreign: it is left as it is, with the
// temporary files it names, and a warning. A record of this naming that is only the beginning of
// one (a power cut lost its end) while every file it names stands untouched has done nothing: it
// is removed. Anything but a file at a record's name is foreign too.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sys/files.h"

namespace facetry::files {

// Whether a name in a folder is one a run writes: the only names a commit record may have the
// repair act on, the only leftovers it sweeps, the only targets a commit takes. The rooms that
// write the files know their names; a commit only asks. Inputs are never among them.
using OutputNames = bool (*)(std::string_view name);

// Holds the data folder for as long as it lives: another run on the same folder waits (saying
// so on `log`) until this one ends, so that one run's repair never touches another's files.
class FolderLock {
 public:
  FolderLock(const fs::path& dir, std::ostream& log);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// Rolls every interrupted group commit in `dir` forward or back, then removes the temporary
// files an interrupted run left, each with a notice on `log`. Call it holding the FolderLock
// and before writing anything into `dir` or checking the inputs found there. Throws
// DataError(WriteFailed) when the folder cannot be repaired, and, before changing anything,
// when a commit record cannot be read.
void RecoverFolder(const fs::path& dir, OutputNames names, std::ostream& log);

// The most bytes a commit record may hold: a record of this program is a line per file, so this
// leaves room for groups of tens of thousands of files; anything larger is foreign.
inline constexpr size_t kMostCommitRecordBytes = 4 << 20;

// Creates `dir` and whichever of its parents are missing; returns the folders it made,
// outermost first. Throws DataError(WriteFailed).
std::vector<fs::path> CreateFolders(const fs::path& dir);
// Removes what CreateFolders made, innermost first, as far as each folder is empty: a run that
// stops before writing leaves no folder of its own behind.
void RemoveCreatedFolders(const std::vector<fs::path>& created);

// A file left as it is because it holds the bytes a commit would write there.
struct KeptFile {
  fs::path target;
  std::string bytes;
};

// Files written under temporary names and committed as one unit. All targets lie in one folder.
class FileGroup {
 public:
  explicit FileGroup(OutputNames names) : names_(names) {}
  AtomicFile& Add(fs::path target);
  // The group also removes `target`, if it exists when the group commits.
  void Remove(fs::path target);
  // The group leaves `target` as it is, for it already holds `bytes`, what the group would write
  // there (see CommitBatch::Unchanged); it is listed as written when the group commits all the
  // same. The commit looks at it again, and writes the bytes after all when it has changed.
  void Keep(fs::path target, std::string_view bytes);
  // Throws DataError(WriteFailed), leaving every target as it was.
  void Commit();

 private:
  friend class CommitBatch;
  std::vector<std::unique_ptr<AtomicFile>> files_;
  std::vector<fs::path> removals_;
  std::vector<KeptFile> kept_;
  OutputNames names_;
};

// Many groups (the objects of a run, and the textures they name) committed as one unit: each is
// staged when it is ready, written whole under temporary names, and at Commit() the batch waits
// for the disk once rather than once a group: one sync of the file system for every staged
// file, one record covering every rename, one folder sync after them (steps 1 to 5 above, for
// the whole batch). After a kill, the next start finds each group's files all old or all new,
// as for one group. All targets lie in one folder.
//
// A long batch commits by itself as it goes, so that a kill loses little work: when
// kMostGroups groups that write files are staged, or when a group is staged kMostWait after the
// batch's first. A batch destroyed without Commit() drops what it holds (the targets stay as they
// were).
class CommitBatch {
 public:
  static constexpr size_t kMostGroups = 256;
  // The kept files' bytes held for the look at the commit.
  static constexpr size_t kMostKeptBytes = 64 << 20;
  static constexpr std::chrono::milliseconds kMostWait{2000};

  explicit CommitBatch(OutputNames names) : names_(names) {}
  ~CommitBatch();
  CommitBatch(const CommitBatch&) = delete;
  CommitBatch& operator=(const CommitBatch&) = delete;

  // Takes the group's files and removals (the group is left empty), and commits the batch when it
  // is full; a target staged earlier in the batch is replaced. Throws DataError(WriteFailed) as
  // Commit() does.
  void Add(FileGroup& group);
  // Stages one finished file outside any group (a texture that objects of the batch name); it
  // does not count towards kMostGroups.
  void Add(std::unique_ptr<AtomicFile> file);
  // Whether `target` will be there once the batch commits: staged as a file, or not staged for
  // removal and there now.
  bool Exists(const fs::path& target) const;
  // False when a removal of `name` in `dir` would find nothing: the batch stages no such file and
  // the folder held none when the batch first looked (it lists the folder once, and keeps the
  // listing up to date with its own commits; the folder is locked against other runs). A walk
  // asks this for thousands of empty objects, and a listing answers without a call per name.
  bool MayExist(const fs::path& dir, std::string_view name);
  // Whether the file `name` in `dir` already holds exactly `bytes`, and the batch stages nothing
  // for it: then it need not be written again. A repeated run replaces no file it would only
  // copy, and spares the disk the new file, its rename and the old file's removal.
  bool Unchanged(const fs::path& dir, std::string_view name, std::string_view bytes);
  // Where the bytes `target` will have can be read now: its temporary file while it is staged.
  fs::path Readable(const fs::path& target) const;
  // Groups that write a file, staged since the last commit.
  size_t groups() const { return groups_; }
  // Makes every staged file durable and puts it in place (and removes the staged removals),
  // reporting each file to the living WrittenFiles. Throws DataError(WriteFailed), leaving every
  // target as it was; either way the batch is empty afterwards.
  void Commit();

 private:
  struct Staged {
    fs::path target;
    std::unique_ptr<AtomicFile> file;  // null: the target is removed
  };
  void Stage(fs::path target, std::unique_ptr<AtomicFile> file);
  void StageChangedKept();
  const Staged* Find(const fs::path& target) const;

  std::vector<Staged> staged_;
  std::unordered_map<std::string, size_t> index_;  // target -> its place in staged_
  std::string folder_;                             // of the staged targets, as their paths spell it
  std::vector<KeptFile> kept_;  // left as they were, listed as written at the commit
  size_t keptBytes_ = 0;
  // The names in the folder listed_, once MayExist has listed it.
  struct NameHash : std::hash<std::string_view> {
    using is_transparent = void;
  };
  std::optional<std::string> listed_;
  std::unordered_set<std::string, NameHash, std::equal_to<>> present_;
  size_t groups_ = 0;
  std::chrono::steady_clock::time_point first_;
  OutputNames names_;
};

// The record's name for a group whose first target is `target`.
fs::path CommitRecordPath(const fs::path& target);

}  // namespace facetry::files
