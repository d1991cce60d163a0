#include "commit/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/data_error.h"

namespace facetry::files {
namespace {

constexpr std::string_view kRecordSuffix = ".facetry-commit";
constexpr std::string_view kRecordHeader = "facetry commit 1";

// One file of a group, by name within the group's folder. `backup` is empty when the target did
// not exist before the commit; `staged` is empty when the group removes the target.
struct Entry {
  std::string target, staged, backup;
  bool removal() const { return staged.empty(); }
};

[[noreturn]] void Failure(const std::string& what, const fs::path& path, int error) {
  throw DataError(Fault::WriteFailed,
                  "cannot " + what + " " + path.string() + ": " + std::strerror(error));
}

bool Present(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

void Rename(const fs::path& from, const fs::path& to) {
  int error = InjectedFault(Step::Rename, to, from);
  if (!error && ::rename(from.c_str(), to.c_str()) != 0) error = errno;
  if (error) Failure("rename " + from.filename().string() + " onto", to, error);
}

void RemoveFile(const fs::path& path) {
  int error = InjectedFault(Step::Remove, path);
  if (!error && ::unlink(path.c_str()) != 0 && errno != ENOENT) error = errno;
  if (error) Failure("remove", path, error);
}

// Puts `from` at `to` unless something stands there already (EEXIST): the commit record is
// never written over a file it did not make.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (const int injected = InjectedFault(Step::Rename, to, from)) return injected;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system that cannot refuse in the rename: a new link refuses an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Copies a regular file into a new exclusive file (for file systems without hard links), synced.
// Returns 0, or the errno of the step that failed (the copy is then removed).
int CopyTo(const fs::path& from, const fs::path& to) {
  if (const int injected = InjectedFault(Step::Open, from)) return injected;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  const int out = CreateExclusive(to);
  int error = out < 0 ? errno : 0;
  uint8_t buffer[1 << 16];
  for (int64_t got = sizeof buffer; !error && got == int64_t{sizeof buffer};) {
    got = ReadAll(in, buffer, from);
    error = got < 0 ? errno : WriteAll(out, std::span(buffer, static_cast<size_t>(got)), to);
  }
  if (!error) error = InjectedFault(Step::Sync, to);
  if (!error && ::fsync(out) != 0) error = errno;
  ::close(in);
  if (out >= 0) {
    const int injected = InjectedFault(Step::Close, to);
    if (::close(out) != 0 && !error) error = errno;
    if (injected && !error) error = injected;
  }
  if (error && out >= 0) ::unlink(to.c_str());
  return error;
}

// Keeps the existing `target` under a temporary name; "" when there is none.
std::string Backup(const fs::path& target) {
  struct stat info;
  if (::lstat(target.c_str(), &info) != 0) {
    if (errno == ENOENT) return "";
    Failure("examine", target, errno);
  }
  if (S_ISDIR(info.st_mode)) Failure("write", target, EISDIR);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path backup = TemporaryPathFor(target);
    int error = InjectedFault(Step::Link, backup);
    if (!error && ::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, backup.c_str(), 0) != 0)
      error = errno;
    if (!error) return backup.filename().string();
    if (error == EEXIST) continue;
    const bool noLinks = error == EPERM || error == EXDEV || error == ENOTSUP || error == EMLINK;
    if (noLinks && S_ISREG(info.st_mode)) error = CopyTo(target, backup);
    if (!error) return backup.filename().string();
    if (error == EEXIST) continue;
    Failure("keep a copy of", target, error);
  }
  Failure("keep a copy of", target, EEXIST);
}

std::string RecordText(const std::vector<Entry>& entries) {
  std::string text = std::string(kRecordHeader) + "\n";
  for (const Entry& e : entries) text += e.target + "\t" + e.staged + "\t" + e.backup + "\n";
  return text + "end\n";
}

// A temporary name made for `target` (see files.h).
bool TemporaryOf(const std::string& name, const std::string& target) {
  return IsTemporaryName(name) && TemporaryPathFor(target).string().size() == name.size() &&
         name.starts_with(target + ".facetry-tmp-");
}

// Why `text`, found as the record `recordName`, is not a record this program wrote; "" when it
// is one, its files then in `entries`.
std::string RecordProblem(OutputNames names, const std::string& recordName, const std::string& text,
                          std::vector<Entry>& entries) {
  const std::string form = "it is not in the form this program writes";
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kRecordHeader) return form;
  while (std::getline(in, line) && line != "end") {
    Entry e;
    const size_t first = line.find('\t');
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) return form;
    e.target = line.substr(0, first);
    e.staged = line.substr(first + 1, second - first - 1);
    e.backup = line.substr(second + 1);
    if (!names(e.target))
      return "it names " + e.target + ", which is not a file this program writes";
    for (const Entry& other : entries)
      if (other.target == e.target) return "it names " + e.target + " twice";
    if ((!e.removal() && !TemporaryOf(e.staged, e.target)) ||
        (!e.backup.empty() && !TemporaryOf(e.backup, e.target)) ||
        (e.removal() && e.backup.empty()))
      return "its line for " + e.target + " does not name that file's new file and backup";
    entries.push_back(std::move(e));
  }
  // Exactly what a commit writes: nothing after "end", nothing missing before it.
  if (entries.empty() || RecordText(entries) != text) return form;
  if (recordName != CommitRecordPath(entries.front().target).string())
    return "it is not named after the first file it names";
  return "";
}

// Whether `text`, found as the record `recordName`, is the beginning of a record this program
// writes there, cut off before its end (or empty): a record whose bytes were lost in a power cut
// before they reached the disk. The entries of its whole lines go to `entries`.
bool CutOffRecord(OutputNames names, const std::string& recordName, const std::string& text,
                  std::vector<Entry>& entries) {
  if (!recordName.ends_with(kRecordSuffix) ||
      !names(std::string_view(recordName).substr(0, recordName.size() - kRecordSuffix.size())))
    return false;
  const std::string header = std::string(kRecordHeader) + "\n";
  if (text.size() < header.size()) return header.starts_with(text);
  if (!text.starts_with(header)) return false;
  const size_t whole = text.rfind('\n') + 1;
  std::vector<Entry> found;
  if (whole > header.size() &&
      !RecordProblem(names, recordName, text.substr(0, whole) + "end\n", found).empty())
    return false;
  entries = std::move(found);
  return true;
}

// Why the files `entries` name cannot be those of an interrupted commit; "" when they can be.
// A commit only ever leaves files (or links, where a target was one) at these names.
std::string FolderProblem(const fs::path& dir, const std::vector<Entry>& entries) {
  for (const Entry& e : entries)
    for (const std::string* name : {&e.target, &e.staged, &e.backup}) {
      struct stat info;
      if (name->empty() || ::lstat((dir / *name).c_str(), &info) != 0) continue;
      if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        return *name + " is not a file (a folder or other special entry)";
    }
  return "";
}

// Puts every target back as it was before the commit began: a target whose new file was
// already renamed onto it gets its backup back (or is removed when it had none).
void RollBack(const fs::path& dir, const std::vector<Entry>& entries) {
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    if (e->removal()) {
      if (!Present(dir / e->target) && Present(dir / e->backup))
        Rename(dir / e->backup, dir / e->target);
      else if (Present(dir / e->backup))
        RemoveFile(dir / e->backup);
    } else if (Present(dir / e->staged)) {
      RemoveFile(dir / e->staged);
      if (!e->backup.empty()) RemoveFile(dir / e->backup);
    } else if (!e->backup.empty()) {
      // A backup already gone was put back by an earlier attempt at this same repair.
      if (Present(dir / e->backup)) Rename(dir / e->backup, dir / e->target);
    } else {
      RemoveFile(dir / e->target);
    }
  }
  SyncFolder(dir);
}

void DropBackups(const fs::path& dir, const std::vector<Entry>& entries) {
  for (const Entry& e : entries)
    if (!e.backup.empty()) RemoveFile(dir / e.backup);
}

std::string Targets(const std::vector<Entry>& entries) {
  std::string names;
  for (const Entry& e : entries) names += (names.empty() ? "" : " and ") + e.target;
  return names;
}

// A temporary name of an output or of a commit record: the sweep of leftovers removes no other
// (the folder swap of a folder named here repairs its own, see folder_swap.h).
bool OwnTemporary(OutputNames names, std::string_view name) {
  name = name.substr(0, name.rfind(".facetry-tmp-"));
  if (name.ends_with(kRecordSuffix)) name.remove_suffix(kRecordSuffix.size());
  return names(name);
}

// A record found in the folder, read and judged before anything is changed.
struct FoundRecord {
  fs::path path;
  std::string text;
  std::vector<Entry> entries;
  std::string problem;  // why it is foreign; "" for a record of this program
  bool cutOff = false;  // of this program, but cut off before its end: nothing was done by it
};

// Nothing the entries name has been renamed or removed yet: every new file and every target it
// removes is still there.
bool NoneDone(const fs::path& dir, const std::vector<Entry>& entries) {
  return std::all_of(entries.begin(), entries.end(), [&](const Entry& e) {
    return Present(dir / (e.removal() ? e.target : e.staged));
  });
}

FoundRecord ReadRecord(OutputNames names, const fs::path& dir, const fs::path& path) {
  FoundRecord found{path, "", {}, ""};
  try {
    const std::vector<uint8_t> bytes = ReadRegularFile(path, kMostCommitRecordBytes);
    found.text.assign(bytes.begin(), bytes.end());
  } catch (const DataError& e) {
    if (e.fault() != Fault::BadData)
      throw DataError(Fault::WriteFailed,
                      std::string(e.what()) +
                          "; this commit record is needed to repair the folder, which is left "
                          "as it is",
                      {.file = path.string()});
    found.problem = "it holds more than " + std::to_string(kMostCommitRecordBytes) + " bytes";
    return found;
  }
  found.problem = RecordProblem(names, path.filename().string(), found.text, found.entries);
  if (!found.problem.empty()) {
    // A commit renames nothing before its record is whole on the disk: a cut-off record whose
    // files all stand as they were has done nothing, and is only dropped.
    std::vector<Entry> entries;
    if (CutOffRecord(names, path.filename().string(), found.text, entries) &&
        FolderProblem(dir, entries).empty() && NoneDone(dir, entries)) {
      found.entries = std::move(entries);
      found.problem.clear();
      found.cutOff = true;
    }
    return found;
  }
  found.problem = FolderProblem(dir, found.entries);
  return found;
}

// The temporary names a foreign record's text holds: spared from the sweep of leftovers, so
// that nothing a record names is lost before someone has looked at it.
void CollectNamed(const std::string& text, std::vector<std::string>& names) {
  size_t begin = 0;
  while (begin <= text.size()) {
    const size_t end = std::min(text.find_first_of("\t\n", begin), text.size());
    const std::string name = text.substr(begin, end - begin);
    if (IsTemporaryName(name)) names.push_back(name);
    begin = end + 1;
  }
}

void ResolveRecord(const fs::path& dir, const FoundRecord& record, std::ostream& log) {
  const std::vector<Entry>& entries = record.entries;
  if (record.cutOff) {
    // The targets stand as they were: the new files and backups of its whole lines go with it
    // (those of a line cut off are left to the sweep of leftovers).
    for (const Entry& e : entries)
      for (const std::string* name : {&e.staged, &e.backup})
        if (!name->empty()) RemoveFile(dir / *name);
    RemoveFile(record.path);
    SyncFolder(dir);
    log << "notice: removed " << record.path.string()
        << ", the unfinished commit record of an interrupted run that had changed nothing\n";
    return;
  }
  // Done: every new file renamed away from its temporary name, every removed target gone.
  const bool allRenamed = std::none_of(entries.begin(), entries.end(), [&](const Entry& e) {
    return Present(dir / (e.removal() ? e.target : e.staged));
  });
  if (allRenamed) {
    log << "notice: an interrupted run had replaced " << Targets(entries)
        << " completely; that stands\n";
  } else {
    RollBack(dir, entries);
    log << "notice: an interrupted run had begun to replace " << Targets(entries)
        << "; they are back as they were before it\n";
  }
  RemoveFile(record.path);
  SyncFolder(dir);
  if (allRenamed) DropBackups(dir, entries);
}

}  // namespace

namespace {

int Lock(int fd, const fs::path& dir, int how) {
  if (const int injected = InjectedFault(Step::Lock, dir)) return injected;
  return ::flock(fd, how) == 0 ? 0 : errno;
}

// Whether `dir` still names the folder open as `fd`.
bool StillNamed(int fd, const fs::path& dir) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::stat(dir.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

FolderLock::FolderLock(const fs::path& dir, std::ostream& log) {
  // The run waited for may have removed the folder (a fresh one it made, when it failed), or
  // another may stand at its name by then: the lock is taken again on what the path names.
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0 && !Present(dir)) CreateFolders(dir);
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) Failure("open folder", dir, errno);
    int error = Lock(fd_, dir, LOCK_EX | LOCK_NB);
    if (error == EWOULDBLOCK) {
      log << "notice: another facetry run is using " << dir.string() << "; waiting for it\n";
      error = Lock(fd_, dir, LOCK_EX);
    }
    if (!error && StillNamed(fd_, dir)) return;
    ::close(fd_);
    fd_ = -1;
    if (error || attempt == 8) Failure("lock folder", dir, error ? error : ENOENT);
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path CommitRecordPath(const fs::path& target) {
  fs::path record = target;
  record += kRecordSuffix;
  return record;
}

void RecoverFolder(const fs::path& dir, OutputNames names, std::ostream& log) {
  std::vector<fs::path> paths, leftovers;
  std::error_code error;
  if (const int injected = InjectedFault(Step::List, dir)) Failure("list folder", dir, injected);
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    // Only a plain file can be a record; anything else of that name is foreign, and a commit
    // takes another name for its record.
    if (name.ends_with(kRecordSuffix) && !it->is_symlink(kind) && it->is_regular_file(kind))
      paths.push_back(it->path());
    else if (name.ends_with(kRecordSuffix))
      log << "warning: " << it->path().string()
          << " is not a commit record this program wrote (it is not a file); it is left as it "
             "is\n";
    else if (IsTemporaryName(name) && OwnTemporary(names, name))
      leftovers.push_back(it->path());
  }
  if (error) Failure("list folder", dir, error.value());
  // Every record is read and judged before anything changes: one that cannot be read stops the
  // repair with the folder as it was, rather than sweeping away the backups it would name.
  std::sort(paths.begin(), paths.end());
  std::vector<FoundRecord> records;
  for (const fs::path& path : paths) records.push_back(ReadRecord(names, dir, path));
  std::vector<std::string> spared;
  for (const FoundRecord& record : records) {
    if (record.problem.empty()) {
      // Backups and new files named by a record are resolved before the rest is swept away.
      ResolveRecord(dir, record, log);
      continue;
    }
    log << "warning: " << record.path.string() << " is not a commit record this program wrote ("
        << record.problem << "); it is left as it is, and so are the files it names\n";
    CollectNamed(record.text, spared);
  }
  size_t removed = 0;
  for (const fs::path& leftover : leftovers) {
    std::error_code kind;
    if (fs::is_directory(fs::symlink_status(leftover, kind)) || !Present(leftover) ||
        std::find(spared.begin(), spared.end(), leftover.filename().string()) != spared.end())
      continue;
    RemoveFile(leftover);
    ++removed;
  }
  if (removed)
    log << "notice: removed " << removed << " temporary file" << (removed == 1 ? "" : "s")
        << " left in " << dir.string() << " by an interrupted run\n";
}

std::vector<fs::path> CreateFolders(const fs::path& dir) {
  std::vector<fs::path> missing;
  fs::path folder = fs::absolute(dir).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  for (; folder.has_relative_path(); folder = folder.parent_path()) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(folder, error))) break;
    missing.push_back(folder);
  }
  std::vector<fs::path> created;
  for (auto f = missing.rbegin(); f != missing.rend(); ++f) {
    int error = InjectedFault(Step::MakeFolder, *f);
    if (!error && ::mkdir(f->c_str(), 0777) == 0) {
      created.push_back(*f);
      continue;
    }
    if (!error) error = errno;
    std::error_code ignored;
    if (error == EEXIST && fs::is_directory(*f, ignored)) continue;  // made meanwhile: not ours
    RemoveCreatedFolders(created);
    throw DataError(Fault::WriteFailed,
                    "cannot create folder " + f->string() + ": " + std::strerror(error));
  }
  return created;
}

void RemoveCreatedFolders(const std::vector<fs::path>& created) {
  for (auto f = created.rbegin(); f != created.rend(); ++f) ::rmdir(f->c_str());
}

AtomicFile& FileGroup::Add(fs::path target) {
  files_.push_back(std::make_unique<AtomicFile>(std::move(target)));
  return *files_.back();
}

void FileGroup::Remove(fs::path target) {
  removals_.push_back(std::move(target));
}

void FileGroup::Keep(fs::path target, std::string_view bytes) {
  kept_.push_back({std::move(target), std::string(bytes)});
}

void FileGroup::Commit() {
  CommitBatch batch(names_);
  batch.Add(*this);
  batch.Commit();
}

CommitBatch::~CommitBatch() = default;

namespace {

// The record's name, free in `dir`: named after the first target whose record name nothing
// holds, that target then first. A record is never written over a file it did not make.
fs::path FreeRecordName(const fs::path& dir, std::vector<Entry>& entries) {
  for (auto e = entries.begin(); e != entries.end(); ++e) {
    const fs::path record = CommitRecordPath(dir / e->target);
    if (Present(record)) continue;
    std::rotate(entries.begin(), e, e + 1);
    return record;
  }
  throw DataError(Fault::WriteFailed,
                  "cannot replace " + Targets(entries) + " in " + dir.string() + ": " +
                      CommitRecordPath(entries.front().target).string() +
                      " and every other name of its commit record are taken; move them away");
}

// The folder and the name of a target as its path spells them, without taking the path apart:
// a batch stages thousands of targets.
std::string_view FolderPart(const fs::path& target) {
  const std::string& text = target.native();
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string_view() : std::string_view(text).substr(0, slash);
}

std::string_view NamePart(const fs::path& target) {
  const std::string& text = target.native();
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string_view(text)
                                    : std::string_view(text).substr(slash + 1);
}

}  // namespace

void CommitBatch::Stage(fs::path target, std::unique_ptr<AtomicFile> file) {
  if (staged_.empty())
    folder_ = FolderPart(target);
  else if (FolderPart(target) != folder_ &&
           target.parent_path() != staged_.front().target.parent_path())
    throw std::logic_error("a commit spans two folders: " + target.string());
  // A record the repair would take for foreign could never be acted on.
  if (!names_(NamePart(target)))
    throw std::logic_error("a commit names a file that is not an output name: " + target.string());
  if (file) file->Close();
  if (staged_.empty()) first_ = std::chrono::steady_clock::now();
  const auto [at, added] = index_.try_emplace(target.native(), staged_.size());
  if (added)
    staged_.push_back({std::move(target), std::move(file)});
  else
    staged_[at->second].file = std::move(file);  // the earlier file removes itself
}

void CommitBatch::Add(FileGroup& group) {
  // Only a group that writes counts: the removals of objects without polygons cost the commit
  // almost nothing, and a walk holds thousands of them.
  if (!group.files_.empty()) ++groups_;
  for (std::unique_ptr<AtomicFile>& file : group.files_) {
    fs::path target = file->target();
    Stage(std::move(target), std::move(file));
  }
  for (fs::path& target : group.removals_) Stage(std::move(target), nullptr);
  for (KeptFile& kept : group.kept_) {
    keptBytes_ += kept.bytes.size();
    kept_.push_back(std::move(kept));
  }
  group.files_.clear();
  group.removals_.clear();
  group.kept_.clear();
  if (groups_ >= kMostGroups || keptBytes_ >= kMostKeptBytes ||
      std::chrono::steady_clock::now() - first_ >= kMostWait)
    Commit();
}

void CommitBatch::Add(std::unique_ptr<AtomicFile> file) {
  fs::path target = file->target();
  Stage(std::move(target), std::move(file));
}

bool CommitBatch::MayExist(const fs::path& dir, std::string_view name) {
  if (!listed_ || *listed_ != dir.native()) {
    listed_.reset();
    present_.clear();
    DIR* folder =
        InjectedFault(Step::List, dir) ? nullptr : ::opendir(dir.empty() ? "." : dir.c_str());
    if (!folder) return true;  // the commit looks for itself
    while (const dirent* entry = ::readdir(folder)) present_.emplace(entry->d_name);
    ::closedir(folder);
    listed_ = dir.native();
  }
  if (present_.contains(name)) return true;
  std::string target = dir.native();  // as dir / name spells it, without taking it apart
  if (!target.empty() && target.back() != '/') target += '/';
  target += name;
  return index_.contains(target);
}

bool CommitBatch::Unchanged(const fs::path& dir, std::string_view name, std::string_view bytes) {
  if (!MayExist(dir, name)) return false;
  const fs::path target = dir / name;
  return !index_.contains(target.native()) &&
         HoldsExactly(target,
                      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

const CommitBatch::Staged* CommitBatch::Find(const fs::path& target) const {
  const auto at = index_.find(target.string());
  return at == index_.end() ? nullptr : &staged_[at->second];
}

bool CommitBatch::Exists(const fs::path& target) const {
  const Staged* staged = Find(target);
  return staged ? staged->file != nullptr : files::Exists(target);
}

fs::path CommitBatch::Readable(const fs::path& target) const {
  const Staged* staged = Find(target);
  return staged && staged->file ? staged->file->temporary() : target;
}

void CommitBatch::StageChangedKept() {
  for (const KeptFile& kept : kept_) {
    if (index_.contains(kept.target.native()) ||
        HoldsExactly(kept.target, std::span(reinterpret_cast<const uint8_t*>(kept.bytes.data()),
                                            kept.bytes.size())))
      continue;
    // Changed by someone else since it was found unchanged: written after all.
    auto file = std::make_unique<AtomicFile>(kept.target);
    file->Write(kept.bytes);
    Stage(kept.target, std::move(file));
  }
}

void CommitBatch::Commit() {
  StageChangedKept();
  // The batch is empty from here whatever happens; the files below remove themselves on a
  // failure before the record takes them over.
  std::vector<Staged> staged = std::move(staged_);
  // A file kept and then staged anew later in the batch is listed once, as the staged file.
  std::vector<KeptFile> kept = std::move(kept_);
  kept_.clear();
  keptBytes_ = 0;
  std::erase_if(kept, [&](const KeptFile& k) { return index_.contains(k.target.native()); });
  staged_.clear();
  index_.clear();
  groups_ = 0;
  std::vector<Entry> entries;
  std::vector<AtomicFile*> files;
  for (const Staged& s : staged) {
    if (!s.file && !Present(s.target)) continue;
    entries.push_back({std::string(NamePart(s.target)),
                       s.file ? std::string(NamePart(s.file->temporary())) : "", ""});
    if (s.file) files.push_back(s.file.get());
  }
  const auto listKept = [&] {
    for (const KeptFile& k : kept) ReportWritten(k.target);
  };
  if (entries.empty()) return listKept();
  const fs::path dir = staged.front().target.parent_path();
  // A sync of the whole file system costs about what one file's sync does (measured on ext4: 238
  // small files in 70 to 130 ms, against 400 to 1200 ms one by one), but it also waits for
  // whatever else was written there: a few files go one by one. Before Linux 5.8 it did not
  // report a failure to write back, so there every file is synced on its own.
  constexpr size_t kSyncedOneByOne = 4;
  const bool together = files.size() > kSyncedOneByOne && SyncAllReportsErrors();
  for (AtomicFile* file : files) {
    if (together) file->Synced();  // by the sync of the file system below
    file->Finish();
  }
  const fs::path record = FreeRecordName(dir, entries);
  bool placed = false;  // the record stands under its name
  try {
    for (Entry& e : entries) e.backup = Backup(dir / e.target);
    // The record is bookkeeping, not an output: it is not listed as written.
    const std::string text = RecordText(entries);
    if (text.size() > kMostCommitRecordBytes)
      throw DataError(Fault::WriteFailed, "too many files for one commit in " + dir.string());
    AtomicFile file(record);
    file.Write(text);
    if (together) {
      // One wait for the disk covers the new files, the backups and the record's bytes, all
      // before the record is renamed into place.
      SyncFileSystem(dir);
      file.Synced();
    }
    file.Finish();
    // The record's name is durable before any target changes.
    if (const int error = RenameNoReplace(file.temporary(), record))
      Failure("put the commit record in place as", record, error);
    file.Release();
    placed = true;
    SyncFolder(dir);
  } catch (...) {
    // Nothing has changed yet: the record goes first, so that it never names backups gone.
    if (placed) ::unlink(record.c_str());
    for (const Entry& e : entries)
      if (!e.backup.empty()) ::unlink((dir / e.backup).c_str());
    throw;
  }
  // From here the record owns the new files: a failure rolls back through it.
  for (AtomicFile* file : files) file->Release();
  try {
    for (const Entry& e : entries)
      e.removal() ? RemoveFile(dir / e.target) : Rename(dir / e.staged, dir / e.target);
    SyncFolder(dir);
  } catch (const DataError& error) {
    listed_.reset();  // what stands now is known to the folder alone
    try {
      RollBack(dir, entries);
      RemoveFile(record);
    } catch (const DataError& repair) {
      throw DataError(Fault::WriteFailed, std::string(error.what()) + "; then " + repair.what() +
                                              " (the next start repairs it)");
    }
    throw;
  }
  listKept();
  for (const Entry& e : entries)
    if (!e.removal()) ReportWritten(dir / e.target);
  if (listed_ && *listed_ == dir.native())
    for (const Entry& e : entries) {
      if (e.removal())
        present_.erase(e.target);
      else
        present_.insert(e.target);
    }
  // The new files stand; what is left is tidying, which the next start would also do. Its
  // removal is not waited for: a record found again after a power cut names files that all
  // stand, and the next start only drops it.
  try {
    RemoveFile(record);
    DropBackups(dir, entries);
  } catch (const DataError&) {
  }
}

}  // namespace facetry::files
