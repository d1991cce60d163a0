/*
 * Reads input files under a size bound and writes outputs so that a target name shows either its
 * old contents or the complete new ones. A write goes to a randomly named temporary file beside
 * the target, is synced, is renamed over the target, and then the folder is synced, in that order.
 * CommitAll applies the same order to a batch. Failures are thrown as DataError, apart from the
 * probing functions, which answer with a value. Two process-wide slots, the fault hook and the
 * written-file report, are shared by the whole program.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#include "base/data_error.h"

namespace facetry::files {
namespace {

// TemporaryPathFor builds names with this mark and IsTemporaryName recognises them. The folder
// repair finds what an interrupted run left by that test, so after a change here older leftovers
// are no longer recognised.
constexpr std::string_view kTemporaryMark = ".facetry-tmp-";
// Must be even: RandomDigits draws half as many bytes and writes two digits for each, 8 bytes for
// 16 digits.
constexpr size_t kRandomDigits = 16;

// Drops the result of fclose, which loses nothing for a handle opened for reading.
struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

// A static inside the function is built on first use, so the hook can be set or asked during
// start-up whatever the order of initialisation. Empty means that no fault is injected.
FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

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

// Takes the error as a value because clean-up before the call, such as close, may overwrite errno.
[[noreturn]] void WriteFailure(const fs::path& path, const char* what, int error) {
  throw DataError(Fault::WriteFailed,
                  std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(error),
                  {.file = path.string()});
}

// A step that fails with the injected errno, or with its own.
bool Failed(Step step, const fs::path& path, int result, int& error) {
  // errno is saved first, since the hook may change it. The real call has already run by now, so
  // an injected fault reports failure even for a step that took effect.
  error = errno;
  if (const int injected = InjectedFault(step, path)) {
    error = injected;
    return true;
  }
  return result < 0;
}

std::string RandomDigits() {
  uint8_t bytes[kRandomDigits / 2];
  // A short or failed getrandom discards what it gave, and all the bytes are drawn again from
  // random_device.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(device());
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Follows links, and gives -1 for a folder or an unreadable entry too, so -1 does not prove that
// the name is free.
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
  // fread returns 0 both at the end and on an error; only ferror tells a complete file from a
  // broken read.
  if (std::ferror(file.get())) throw DataError(Fault::MissingInput, "cannot read " + path.string());
  return bytes;
}

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Owns one descriptor. A move leaves -1 behind, so the descriptor is closed exactly once.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

DataError TooLarge(const std::string& name, const fs::path& path, uint64_t size,
                   uint64_t maxBytes) {
  return DataError(Fault::BadData,
                   name + " is " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(maxBytes) + " it can be",
                   {.file = path.string(), .value = static_cast<int64_t>(size)});
}

// Opens `path` as ReadRegularFile does and checks it; `size` gets its size.
Descriptor OpenRegular(const fs::path& path, uint64_t maxBytes, const std::string& name,
                       uint64_t& size) {
  auto missing = [&](const std::string& why) {
    return DataError(Fault::MissingInput, "cannot read " + name + ": " + why,
                     {.file = path.string()});
  };
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0 && errno == ENOENT)
    throw DataError(Fault::MissingInput, name + " is missing", {.file = path.string()});
  if (file.fd < 0) throw missing(std::strerror(errno));
  struct stat info;
  // Asks the open descriptor, not the path: the file checked here is the one read later, even if
  // the name is replaced in between.
  if (::fstat(file.fd, &info) != 0) throw missing(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw missing(std::string(KindOf(info.st_mode)) + ", not a file");
  size = static_cast<uint64_t>(info.st_size);
  if (size > maxBytes) throw TooLarge(name, path, size, maxBytes);
  return file;
}

std::string NameOf(const fs::path& path, const std::string& what) {
  return what.empty() ? path.string() : what + " " + path.string();
}

}  // namespace

// The descriptor is closed at once. Having opened the file also shows that it can be read, which
// its size alone would not.
uint64_t CheckRegularFile(const fs::path& path, uint64_t maxBytes, const std::string& what) {
  uint64_t size = 0;
  OpenRegular(path, maxBytes, NameOf(path, what), size);
  return size;
}

std::vector<uint8_t> ReadRegularFile(const fs::path& path, uint64_t maxBytes,
                                     const std::string& what) {
  const std::string name = NameOf(path, what);
  uint64_t size = 0;
  // For a file of 10 bytes the buffer holds 11: the first read fills 10, the second finds the end
  // in the spare byte, and the buffer is cut back to 10.
  const Descriptor file = OpenRegular(path, maxBytes, name, size);
  // One byte past the size: the read that finds the end needs no second buffer. A file that grows
  // while it is read is read up to one byte past the bound, and refused.
  std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (done > maxBytes) throw TooLarge(name, path, done, maxBytes);
      // The check above keeps the subtraction from wrapping, and the buffer never exceeds maxBytes
      // + 1. With a bound of 12 and 11 bytes read, it grows to 11 + 1 + 1 = 13; a thirteenth byte
      // is then refused.
      bytes.resize(done + std::min<uint64_t>(uint64_t{1} << 16, maxBytes - done) + 1);
    }
    ssize_t got = ::read(file.fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (const int injected = InjectedFault(Step::Read, path)) got = -1, errno = injected;
    if (got < 0)
      throw DataError(Fault::MissingInput, "cannot read " + name + ": " + std::strerror(errno),
                      {.file = path.string()});
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// A file shorter than the buffer is no error; the caller must use the returned count, as the rest
// of the buffer is not written.
size_t ReadPrefix(const fs::path& path, std::span<uint8_t> buffer) {
  File file = OpenForReading(path);
  const size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
  if (std::ferror(file.get())) throw DataError(Fault::MissingInput, "cannot read " + path.string());
  return got;
}

std::string InputState::Describe() const {
  switch (kind) {
    case File:
      return std::to_string(size) + " bytes";
    case Absent:
      return "missing";
    case NotAFile:
      return "not a file (a folder or other special entry)";
    case LinkLoop:
      return "a loop of symbolic links";
    case Unreadable:
      return std::string("unreadable: ") + std::strerror(error);
  }
  return "";
}

// Returns the outcome instead of throwing, so that a caller can describe the state of an input
// with Describe.
InputState ProbeInput(const fs::path& path) {
  InputState state;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    state.error = errno;
    // A dangling link is as good as missing; a link loop and a path through a file are not.
    state.kind = errno == ENOENT    ? InputState::Absent
                 : errno == ELOOP   ? InputState::LinkLoop
                 : errno == ENOTDIR ? InputState::Absent
                                    : InputState::Unreadable;
    return state;
  }
  // Tested before the open below, which has no O_NONBLOCK and would wait on a FIFO without a
  // writer.
  if (!S_ISREG(info.st_mode)) {
    state.kind = InputState::NotAFile;
    return state;
  }
  // stat succeeds without read permission on the file; only opening it shows that it can be read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    state.kind = InputState::Unreadable;
    state.error = errno;
    return state;
  }
  ::close(fd);
  state.kind = InputState::File;
  state.size = static_cast<int64_t>(info.st_size);
  return state;
}

bool IsTemporaryName(std::string_view name) {
  // The last mark counts, because a target's own name may contain one.
  // "a.png.facetry-tmp-0123456789abcdef" passes; a name that starts with its last mark has no
  // target before it and fails, as do upper-case digits.
  const size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  const std::string_view digits = name.substr(mark + kTemporaryMark.size());
  if (digits.size() != kRandomDigits) return false;
  for (char c : digits)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

fs::path TemporaryPathFor(const fs::path& target) {
  fs::path path = target;
  // Appended to the name, not joined as a folder: the temporary stays beside the target, since
  // rename cannot cross file systems.
  path += std::string(kTemporaryMark) + RandomDigits();
  return path;
}

// Returns -1 with errno set instead of throwing, so that the caller can try another name on
// EEXIST.
int CreateExclusive(const fs::path& path) {
  if (const int injected = InjectedFault(Step::Create, path)) {
    errno = injected;
    return -1;
  }
  // O_EXCL refuses any existing entry, a link included; O_NOFOLLOW says so once more.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
}

// Makes renames in the folder durable; syncing a file does not by itself secure its new name. An
// empty path, the parent of a bare file name, stands for the current folder.
void SyncFolder(const fs::path& folder) {
  const fs::path name = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = 0;
  if (fd < 0) WriteFailure(name, "open folder", errno);
  const int result = ::fsync(fd);
  const bool failed = Failed(Step::SyncFolder, name, result, error);
  ::close(fd);
  // Some file systems cannot sync a folder at all; there is nothing more to do on them.
  if (failed && error != EINVAL && error != ENOTSUP) WriteFailure(name, "sync folder", error);
}

// Flushes the whole file system that holds the folder, and unlike SyncFolder lets no error pass.
void SyncFileSystem(const fs::path& folder) {
  const fs::path name = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = 0;
  if (fd < 0) WriteFailure(name, "open folder", errno);
  const int result = ::syncfs(fd);
  const bool failed = Failed(Step::Sync, name, result, error);
  ::close(fd);
  if (failed) WriteFailure(name, "make durable what was written in", error);
}

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
  // A clash with an existing name is as unlikely as guessing the digits; try a few times anyway.
  for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
    temporary_ = TemporaryPathFor(target_);
    fd_ = CreateExclusive(temporary_);
    // Another name helps only against a clash; a full disk or a missing folder would fail the same
    // way again.
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    WriteFailure(target_, "create a temporary file for", error);
  }
}

// temporary_ stays set until Rename succeeds, so an abandoned or failed write removes its file
// here and the target is not touched.
AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::Write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) throw std::logic_error("write to a finished file " + target_.string());
  // New bytes undo an earlier Sync, so that Finish syncs again.
  synced_ = false;
  written_ += bytes.size();
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    int error = 0;
    if (Failed(Step::Write, temporary_, written < 0 ? -1 : 0, error))
      WriteFailure(target_, "write", error);
    // A write that takes nothing sets no error and would repeat forever, so it is reported as a
    // full disk.
    if (written == 0) WriteFailure(target_, "write", ENOSPC);
    // write may take only part: of 10 bytes with 4 taken, the remaining 6 go round again.
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
}

// The file keeps ownership, so the caller must not close it; -1 once closed.
int AtomicFile::Descriptor() const {
  return fd_;
}

void AtomicFile::StartWriteback() {
  // A failure here shows again, and is reported, when the file is synced.
  if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void AtomicFile::Sync() {
  if (fd_ < 0) throw std::logic_error("sync of a finished file " + target_.string());
  int error = 0;
  if (Failed(Step::Sync, temporary_, ::fsync(fd_), error)) WriteFailure(target_, "write", error);
  synced_ = true;
}

void AtomicFile::Write(std::string_view text) {
  Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Gives up the descriptor but keeps the temporary file, so a large batch need not hold one open
// per file. Finish or Rename must still follow.
void AtomicFile::Close() {
  if (fd_ < 0) return;
  // A small file is left to the one sync that follows the batch: handing each to the disk on its
  // own costs more than it saves. A large one is on its way while the batch goes on.
  if (!synced_ && written_ >= kEarlyWriteback) StartWriteback();
  const int result = ::close(fd_);
  // Cleared before the throw, as the number may be reused after close and the destructor would
  // then close another file.
  fd_ = -1;
  if (result != 0) WriteFailure(target_, "write", errno);
}

void AtomicFile::Finish() {
  if (fd_ < 0) {
    // Already synced, or already renamed: nothing is left to do, which lets Rename call Finish
    // again after CommitAll has.
    if (synced_ || temporary_.empty()) return;
    // Closed by Close(): synced through a descriptor of its own. An fsync on any descriptor of
    // the file makes it durable and reports a writeback error no one has seen.
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int error = 0;
    const bool failed = fd < 0 || Failed(Step::Sync, temporary_, ::fsync(fd), error);
    if (fd < 0) error = errno;
    if (fd >= 0) ::close(fd);
    if (failed) WriteFailure(target_, "write", error);
    synced_ = true;
    return;
  }
  int error = 0;
  const bool synced = synced_ || !Failed(Step::Sync, temporary_, ::fsync(fd_), error);
  const bool closed = ::close(fd_) == 0;
  // A failed sync keeps its own error; the one from close counts only when the sync went well.
  if (!closed && synced) error = errno;
  fd_ = -1;
  if (!synced || !closed) WriteFailure(target_, "write", error);
  synced_ = true;
}

void AtomicFile::Rename() {
  // The contents must be durable before the name changes, or a crash could leave the target's name
  // on incomplete data.
  Finish();
  int error = 0;
  if (Failed(Step::Rename, target_, ::rename(temporary_.c_str(), target_.c_str()), error))
    WriteFailure(target_, "rename a temporary file onto", error);
  // The temporary name is gone now; empty tells the destructor to remove nothing.
  temporary_.clear();
}

void AtomicFile::Commit(bool listed) {
  Rename();
  SyncFolder(target_.parent_path());
  if (listed) ReportWritten(target_);
}

// Every file is synced before the first rename, so a full disk leaves all targets as they were. A
// failing rename does not undo those before it. Each folder is synced once, and files are reported
// only after all of that succeeded.
void CommitAll(std::span<AtomicFile* const> files) {
  for (AtomicFile* file : files) file->Finish();
  std::vector<fs::path> folders;
  for (AtomicFile* file : files) {
    file->Rename();
    const fs::path folder = file->target().parent_path();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  for (const fs::path& folder : folders) SyncFolder(folder);
  for (AtomicFile* file : files) ReportWritten(file->target());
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

// Any doubt answers false, which costs only a rewrite: a link, a different size, a read error, or
// a file that shrinks meanwhile. An empty file matches empty bytes without a read.
bool HoldsExactly(const fs::path& target, std::span<const uint8_t> bytes) {
  // Without blocking: a FIFO or device planted at the name is only looked at, then replaced.
  const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
              static_cast<uint64_t>(status.st_size) == bytes.size();
  std::vector<uint8_t> buffer(same ? std::min<size_t>(bytes.size(), size_t{1} << 20) : 0);
  for (size_t done = 0; same && done < bytes.size();) {
    const ssize_t got = ::read(fd, buffer.data(), std::min(buffer.size(), bytes.size() - done));
    same = got > 0 && std::memcmp(buffer.data(), bytes.data() + done, size_t(got)) == 0;
    if (same) done += size_t(got);
  }
  ::close(fd);
  return same;
}

// Returns whether it wrote. An unchanged file keeps its modification time and is not reported as
// written.
bool WriteFileAtomicIfChanged(const fs::path& target, std::span<const uint8_t> bytes) {
  if (HoldsExactly(target, bytes)) return false;
  WriteFileAtomic(target, bytes);
  return true;
}

WrittenFiles::WrittenFiles(std::function<void(const fs::path&)> report) {
  WrittenReport() = std::move(report);
}

// Clears the slot rather than restoring an earlier report, which is why two must not overlap.
WrittenFiles::~WrittenFiles() {
  WrittenReport() = nullptr;
}

void ReportWritten(const fs::path& file) {
  if (const auto& report = WrittenReport()) report(file);
}

void SetFaultHook(FaultHook hook) {
  Hook() = std::move(hook);
}

// 0 means no fault; any other value is taken as the errno of the failed step.
int InjectedFault(Step step, const fs::path& path) {
  return Hook() ? Hook()(step, path) : 0;
}

}  // namespace facetry::files
