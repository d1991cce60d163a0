#pragma once
// File services. Inputs are opened read-only; outputs are written whole or not at all: bytes go
// to a temporary file beside the target, which is renamed over the target only when complete.
//
// A temporary file is named "<target name>.facetry-tmp-<16 hex digits>" with digits no one can
// predict, and is created exclusively without following links, so nothing planted in the folder
// can redirect a write. A name of that pattern left behind by an interrupted run is recognised
// and removed by the next start (see output_folder.h).
#include <cstdint>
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
// The whole of a regular file of at most `maxBytes` bytes, examined by its descriptor before
// any byte is read. A FIFO, device, socket or folder is refused without being read or waited
// for (it is opened without blocking): DataError(MissingInput) naming the file and what it is,
// as for a file that cannot be opened. A larger file: DataError(BadData) with its size and the
// bound. `what` starts the messages ("the palette picture"); empty: the path alone.
std::vector<uint8_t> ReadRegularFile(const fs::path& path, uint64_t maxBytes,
                                     const std::string& what = {});
// The checks of ReadRegularFile without the reading (for a file read later, or by the part):
// throws as it does, and returns the file's size.
uint64_t CheckRegularFile(const fs::path& path, uint64_t maxBytes, const std::string& what = {});
// Reads at most `buffer.size()` bytes from offset 0 into `buffer`; returns the count read.
// Throws DataError(MissingInput) when the file cannot be opened.
size_t ReadPrefix(const fs::path& path, std::span<uint8_t> buffer);

// What stands at an input's path, so that a message can say why a file cannot be used.
struct InputState {
  enum Kind {
    File,        // a regular file that can be opened for reading
    Absent,      // nothing of that name
    NotAFile,    // a folder, device, socket...
    LinkLoop,    // symbolic links that never end in a file
    Unreadable,  // exists but cannot be opened or examined (errno in `error`)
  };
  Kind kind = Absent;
  int64_t size = -1;  // File only
  int error = 0;
  // "missing", "a folder, not a file", "a loop of symbolic links", "unreadable: Permission
  // denied"...
  std::string Describe() const;
};
InputState ProbeInput(const fs::path& path);

// "<name>.facetry-tmp-<16 hex digits>" for some name: a temporary file of this program.
bool IsTemporaryName(std::string_view name);
// A fresh temporary name for `target`, in the target's folder.
fs::path TemporaryPathFor(const fs::path& target);
// Creates `path` exclusively (never through a link, never over an existing file) for reading and
// writing (a writer may map it to fill it in place);
// returns the descriptor, or -1 with errno set.
int CreateExclusive(const fs::path& path);
// Makes renames and removals in `folder` durable. Throws DataError(WriteFailed).
void SyncFolder(const fs::path& folder);
// Makes everything written to the file system that holds `folder` durable, in one call: for a
// batch of files this waits for the disk about once where syncing each file waits once a file.
// Throws DataError(WriteFailed). A failure to write back is reported only where
// SyncAllReportsErrors(); elsewhere files must be synced one by one.
void SyncFileSystem(const fs::path& folder);

// Writes `bytes` to `target` atomically. Throws DataError(WriteFailed).
void WriteFileAtomic(const fs::path& target, std::span<const uint8_t> bytes);
void WriteFileAtomic(const fs::path& target, std::string_view text);
// True when `target` is a regular file of its own (not a link) holding exactly `bytes`.
bool HoldsExactly(const fs::path& target, std::span<const uint8_t> bytes);
// WriteFileAtomic, unless the file already holds exactly these bytes: a table rewritten on every
// run would otherwise wait for the disk twice a run for nothing. Returns whether it wrote.
bool WriteFileAtomicIfChanged(const fs::path& target, std::span<const uint8_t> bytes);

// While one lives, every output file is reported to it once it is complete under its own name,
// so the command line can list what a run wrote, whichever room wrote it. At most one at a time.
class WrittenFiles {
 public:
  explicit WrittenFiles(std::function<void(const fs::path&)> report);
  ~WrittenFiles();
  WrittenFiles(const WrittenFiles&) = delete;
  WrittenFiles& operator=(const WrittenFiles&) = delete;
};
// Reports a file complete under its own name to the living WrittenFiles, if any.
void ReportWritten(const fs::path& file);

// A file being written under a temporary name. Commit() renames it over the target and syncs
// the folder; a file that is destroyed without Commit() removes its temporary file, leaving the
// target untouched.
class AtomicFile {
 public:
  explicit AtomicFile(fs::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::span<const uint8_t> bytes);
  void Write(std::string_view text);
  // `listed`: reported to the living WrittenFiles.
  void Commit(bool listed = true);
  // Commit() without the folder sync and the report, for CommitAll.
  void Rename();
  const fs::path& target() const { return target_; }
  // The temporary file's descriptor, for writers that map it rather than write to it.
  int Descriptor() const;
  // Hands what is written so far to the disk without waiting for it, so that a later Commit()
  // finds it there: files committed together then wait for the disk about once, not once each.
  void StartWriteback();
  // Makes what is written so far durable now, so that Commit() has only the rename left: a writer
  // on another thread can take the wait for the disk off the committing one. Throws
  // DataError(WriteFailed).
  void Sync();

  // Closes the descriptor (a large file's writeback started first), keeping the temporary file: a
  // batch of many files holds no descriptor for each. Nothing more can be written; Finish() then
  // syncs the file by its temporary name, unless Synced() said that a wider sync covered it.
  void Close();
  // A sync of the whole file system made the closed file durable (see SyncFileSystem).
  void Synced() { synced_ = true; }

  // For committing several files as one unit: Finish() makes the temporary file complete and
  // durable; Release() leaves it to the caller (the destructor no longer removes it).
  void Finish();
  const fs::path& temporary() const { return temporary_; }
  void Release() { temporary_.clear(); }

 private:
  fs::path target_;
  fs::path temporary_;
  int fd_ = -1;
  bool synced_ = false;   // nothing written since Sync() (or a sync covered it)
  uint64_t written_ = 0;  // bytes written through Write()
  static constexpr uint64_t kEarlyWriteback = 256 << 10;
};

// Commits `files` in order, syncing each folder once after all the renames rather than once a
// file. Every file is made durable before the first rename, so a failure there leaves every
// target as it was. Throws DataError(WriteFailed).
void CommitAll(std::span<AtomicFile* const> files);

// Failure injection for tests. When a hook is set, every system call of writing an output, of
// the commit and of the folder lock calls it first, and so do the opens, maps and reads of the
// inputs (ReadAll and the mapped images among them); a non-zero
// result is taken as the step's errno and the step fails with it. A hook may also end the
// process to stand for a kill at that step.
enum class Step {
  Create,      // a new file (its temporary name)
  Write,       // bytes into a file (its temporary name)
  Allocate,    // blocks claimed for a file (its temporary name)
  Map,         // a file mapped: shared, to be written through the mapping, or an input's pages
  Sync,        // one file made durable (its temporary name)
  SyncAll,     // the whole file system made durable (the folder that names it)
  Link,        // a hard link made (the new name)
  Rename,      // a rename (the path it goes to; a tracing hook is told where from)
  Remove,      // a file or an empty folder removed
  SyncFolder,  // a folder's names made durable
  MakeFolder,  // a folder created
  List,        // a folder listed
  Lock,        // a folder locked
  Read,        // bytes read from a file
  Open,        // a file opened for reading (its path)
  Close,       // a written file closed, which may report a failed write (its temporary name)
};
using FaultHook = std::function<int(Step step, const fs::path& path)>;
// A hook that is also told a rename's source (empty for the other steps), so that a test can
// trace what is made durable before it is put in place.
using TraceHook = std::function<int(Step step, const fs::path& path, const fs::path& source)>;
void SetFaultHook(FaultHook hook);
void SetFaultHook(TraceHook hook);
void SetFaultHook(std::nullptr_t);
// The hook's verdict for one step (0 when no hook is set): used by the steps outside this file.
int InjectedFault(Step step, const fs::path& path, const fs::path& source = {});

// Writes the whole of `bytes` to `fd` (at `offset`, or at its position when `offset` is
// negative), writing again after a short or interrupted write; the hook's Write step for `path`
// comes before each write. Returns 0, or the errno of the write that failed (ENOSPC for a write
// that took nothing).
int WriteAll(int fd, std::span<const uint8_t> bytes, const fs::path& path, int64_t offset = -1);
// Reads into `buffer` until it is full or the file ends (from `offset`, or from its position
// when `offset` is negative), reading again after a short or interrupted read; the hook's Read
// step for `path` comes before each read. Returns the count read, or -1 with errno set.
int64_t ReadAll(int fd, std::span<uint8_t> buffer, const fs::path& path, int64_t offset = -1);

// Whether a sync of the whole file system reports the errors of writing back what it syncs, as
// fsync does: Linux reports them from syncfs only since 5.8 (`release` as uname gives it).
bool SyncAllReportsErrors(std::string_view release);
// The same for the running kernel, asked once.
bool SyncAllReportsErrors();

}  // namespace facetry::files
