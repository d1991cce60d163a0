/*
 * Reads input files and replaces output files atomically, with system errors turned into DataError
 * by the outer functions. Reading goes from an open helper to ReadAll, whose short count means the
 * end of the file; writing goes through AtomicFile, which creates a temporary file, fills it,
 * syncs and closes it, renames it over the target and then syncs the folder. The members fd_,
 * temporary_ and synced_ tell Finish() what is still to be done, so Sync() and Close() are
 * optional steps before it. Two process-wide callbacks, the fault hook and the report of written
 * files, live in function-local statics and are consulted along the way.
 */
#include "sys/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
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

constexpr std::string_view kTemporaryMark = ".facetry-tmp-";
// Must stay even, as RandomDigits() makes two digits from each byte. IsTemporaryName() requires
// exactly this count, so a change here also stops it from recognising temporary files left with
// the former length.
constexpr size_t kRandomDigits = 16;

TraceHook& Hook() {
  static TraceHook hook;
  return hook;
}

std::function<void(const fs::path&)>& WrittenReport() {
  static std::function<void(const fs::path&)> report;
  return report;
}

// Owns one descriptor and closes it once: a move leaves -1 in the source, and -1 is the empty
// state that the destructor skips.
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

Descriptor OpenForReading(const fs::path& path) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0)
    throw DataError(Fault::MissingInput,
                    "cannot open " + path.string() + ": " + std::strerror(errno),
                    {.file = path.string()});
  return file;
}

// Takes the error as an argument so that errno is read at the call, before the message is built by
// calls that may change it.
[[noreturn]] void CannotRead(const fs::path& path, int error) {
  throw DataError(Fault::MissingInput, "cannot read " + path.string() + ": " + std::strerror(error),
                  {.file = path.string()});
}

[[noreturn]] void WriteFailure(const fs::path& path, const char* what, int error) {
  throw DataError(Fault::WriteFailed,
                  std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(error),
                  {.file = path.string()});
}

// Makes the call of a step unless the hook fails the step first; 0, or the step's errno.
template <class Call>
int Run(Step step, const fs::path& path, Call call, const fs::path& source = {}) {
  // An injected error skips the real call altogether, so the step has no effect, just as if the
  // system had refused it. Otherwise errno is read straight after the call, before anything can
  // overwrite it.
  if (const int injected = InjectedFault(step, path, source)) return injected;
  return call() < 0 ? errno : 0;
}

// Closes a written file (the descriptor is gone either way, and `fd` is -1); 0, or the errno of a
// close that reports a failed write, or the hook's.
int CloseWritten(int& fd, const fs::path& path) {
  const int injected = InjectedFault(Step::Close, path);
  // The real close runs even when the hook fails the step, so an injected fault leaks no
  // descriptor. The injected error then takes precedence over the result of the close.
  const int result = ::close(std::exchange(fd, -1));
  return injected ? injected : result != 0 ? errno : 0;
}

std::string RandomDigits() {
  uint8_t bytes[kRandomDigits / 2];
  // A failed or short getrandom is not topped up: every byte is drawn again from random_device.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(device());
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // High half first, so the byte 0xa7 becomes "a7". Letters are lower case, the only case
  // IsTemporaryName() accepts.
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace

bool Exists(const fs::path& path) {
  // The error_code overload does not throw; a path that cannot be examined counts as not existing.
  // Links are followed, so a dangling one gives false too.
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
  const Descriptor file = OpenForReading(path);
  std::vector<uint8_t> bytes;
  // Grows by 64 KiB until a read leaves room in the buffer, which marks the end. A file of exactly
  // 65536 bytes fills the first buffer, so a second round grows it to 131072, reads 0 bytes and
  // cuts it back to 65536. There is no upper bound on the size here.
  for (size_t done = 0;;) {
    bytes.resize(done + (size_t{1} << 16));
    const int64_t got = ReadAll(file.fd, std::span(bytes).subspan(done), path);
    if (got < 0) CannotRead(path, errno);
    done += static_cast<size_t>(got);
    if (done < bytes.size()) {
      bytes.resize(done);
      return bytes;
    }
  }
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

// The size is the one fstat gave or, for a file that grew during the read, the bytes read so far.
// The error is returned rather than thrown, so the throw stays visible at the caller.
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
  Descriptor file{-1};
  // An injected error leaves the descriptor at -1 with errno set, so the checks below treat it as
  // they would a failed open.
  if (const int injected = InjectedFault(Step::Open, path))
    errno = injected;
  else
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file.fd < 0 && errno == ENOENT)
    throw DataError(Fault::MissingInput, name + " is missing", {.file = path.string()});
  if (file.fd < 0) throw missing(std::strerror(errno));
  struct stat info;
  // Examines the open descriptor rather than the path: if the name is given to another file
  // meanwhile, the checks still apply to the file that will be read.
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

uint64_t CheckRegularFile(const fs::path& path, uint64_t maxBytes, const std::string& what) {
  uint64_t size = 0;
  // The returned Descriptor is a temporary, closed at the end of this statement. The size is thus
  // a snapshot, and the file may change before it is read later.
  OpenRegular(path, maxBytes, NameOf(path, what), size);
  return size;
}

std::vector<uint8_t> ReadRegularFile(const fs::path& path, uint64_t maxBytes,
                                     const std::string& what) {
  const std::string name = NameOf(path, what);
  uint64_t size = 0;
  const Descriptor file = OpenRegular(path, maxBytes, name, size);
  // One byte past the size: the read that finds the end needs no second buffer. A file that grows
  // while it is read is read up to one byte past the bound, and refused.
  std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
  for (size_t done = 0;;) {
    const int64_t got = ReadAll(file.fd, std::span(bytes).subspan(done), path);
    if (got < 0)
      throw DataError(Fault::MissingInput, "cannot read " + name + ": " + std::strerror(errno),
                      {.file = path.string()});
    done += static_cast<size_t>(got);
    if (done < bytes.size()) {
      bytes.resize(done);
      return bytes;
    }
    // Must come before the resize, where maxBytes - done would wrap around if done were larger.
    // With a size of 10 and a bound of 12, the buffer starts at 11; if the file has grown and
    // fills it, the buffer becomes 11 + 1 + 1 = 13. A read that ends at 12 is accepted, while one
    // that reaches 13 is refused.
    if (done > maxBytes) throw TooLarge(name, path, done, maxBytes);
    bytes.resize(done + std::min<uint64_t>(uint64_t{1} << 16, maxBytes - done) + 1);
  }
}

size_t ReadPrefix(const fs::path& path, std::span<uint8_t> buffer) {
  const Descriptor file = OpenForReading(path);
  // A file shorter than the buffer is no error: the count is smaller and the rest of the buffer is
  // left as it was.
  const int64_t got = ReadAll(file.fd, buffer, path);
  if (got < 0) CannotRead(path, errno);
  return static_cast<size_t>(got);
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

InputState ProbeInput(const fs::path& path) {
  InputState state;
  struct stat info;
  // stat follows links and opens nothing, so a FIFO is turned away below before the open, which
  // has no O_NONBLOCK and would wait for a writer.
  if (::stat(path.c_str(), &info) != 0) {
    state.error = errno;
    // A dangling link is as good as missing; a link loop and a path through a file are not.
    state.kind = errno == ENOENT    ? InputState::Absent
                 : errno == ELOOP   ? InputState::LinkLoop
                 : errno == ENOTDIR ? InputState::Absent
                                    : InputState::Unreadable;
    return state;
  }
  if (!S_ISREG(info.st_mode)) {
    state.kind = InputState::NotAFile;
    return state;
  }
  const int injected = InjectedFault(Step::Open, path);
  // The comma expression sets errno and yields -1, so an injected fault takes the same branch as a
  // real failure. The open itself is the test of whether the file can be read; the descriptor is
  // closed again without reading.
  const int fd =
      injected ? (errno = injected, -1) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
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
  // Searches from the end because the target's own name may contain the mark; what follows the
  // last one must be the digits alone. A mark at position 0 is refused, since no target name
  // stands before it.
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
  // += appends to the file name without a separator, where /= would make a path below the target.
  // Staying in the same folder lets the later rename work, as rename cannot cross file systems.
  path += std::string(kTemporaryMark) + RandomDigits();
  return path;
}

int WriteAll(int fd, std::span<const uint8_t> bytes, const fs::path& path, int64_t offset) {
  // Each round drops what was taken: if 10 bytes at offset 100 are cut short after 4, the next
  // round writes 6 bytes at 104. An empty span returns 0 without asking the hook.
  while (!bytes.empty()) {
    ssize_t written = -1;
    if (const int injected = InjectedFault(Step::Write, path))
      errno = injected;
    else
      written = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                           : ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    // Goes back through the hook, so a hook that returns EINTR is asked again; one that returned
    // it every time would keep this loop going.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // Trying again after a write that took nothing could loop forever, so it ends as a full disk.
    if (written == 0) return ENOSPC;
    bytes = bytes.subspan(static_cast<size_t>(written));
    if (offset >= 0) offset += written;
  }
  return 0;
}

int64_t ReadAll(int fd, std::span<uint8_t> buffer, const fs::path& path, int64_t offset) {
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t got = -1;
    if (const int injected = InjectedFault(Step::Read, path))
      errno = injected;
    else
      got = offset < 0 ? ::read(fd, buffer.data() + done, buffer.size() - done)
                       : ::pread(fd, buffer.data() + done, buffer.size() - done,
                                 static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    // Bytes read before the failure stay in the buffer, but their count is not returned.
    if (got < 0) return -1;
    // Apart from an error, the end of the file is the one way to return less than the buffer
    // holds. ReadWholeFile(), ReadRegularFile() and HoldsExactly() rely on this to know they are
    // done.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool SyncAllReportsErrors(std::string_view release) {
  int major = 0, minor = 0;
  size_t at = 0;
  // Reads digits at the shared position and moves it on; false when there are none. The limit on
  // value stops it at six digits, well before an int could overflow.
  const auto number = [&](int& value) {
    const size_t begin = at;
    while (at < release.size() && release[at] >= '0' && release[at] <= '9' && value < 100000)
      value = value * 10 + (release[at++] - '0');
    return at > begin;
  };
  if (!number(major)) return false;
  if (at < release.size() && release[at] == '.') ++at;
  // The result is ignored because a missing minor number simply stays 0. "5.15.0-91-generic" gives
  // 5 and 15, so true; "5.4.0" gives false; "6" gives true on the major number alone.
  number(minor);
  return major > 5 || (major == 5 && minor >= 8);
}

bool SyncAllReportsErrors() {
  // A failed uname gives false, and that answer too is kept for the rest of the process. False is
  // the cautious side: it sends callers to syncing files one by one.
  static const bool reports = [] {
    struct utsname name {};
    return ::uname(&name) == 0 && SyncAllReportsErrors(name.release);
  }();
  return reports;
}

int CreateExclusive(const fs::path& path) {
  // Sets errno as a failed open would, so the caller cannot tell the two apart; an injected EEXIST
  // makes AtomicFile try another name.
  if (const int injected = InjectedFault(Step::Create, path)) {
    errno = injected;
    return -1;
  }
  // O_EXCL refuses any existing entry, a link included; O_NOFOLLOW says so once more.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
}

void SyncFolder(const fs::path& folder) {
  // parent_path() of a bare name such as "out.bin" is empty, which open would reject; the folder
  // meant is the current one.
  const fs::path name = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) WriteFailure(name, "open folder", errno);
  const int error = Run(Step::SyncFolder, name, [&] { return ::fsync(fd); });
  ::close(fd);
  // Some file systems cannot sync a folder at all; there is nothing more to do on them.
  if (error && error != EINVAL && error != ENOTSUP) WriteFailure(name, "sync folder", error);
}

void SyncFileSystem(const fs::path& folder) {
  const fs::path name = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) WriteFailure(name, "open folder", errno);
  // The descriptor merely selects the file system. Unlike in SyncFolder(), no error is tolerated
  // here, because the contents of files depend on this call and not just their names.
  const int error = Run(Step::SyncAll, name, [&] { return ::syncfs(fd); });
  ::close(fd);
  if (error) WriteFailure(name, "make durable what was written in", error);
}

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
  // A clash with an existing name is as unlikely as guessing the digits; try a few times anyway.
  for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
    temporary_ = TemporaryPathFor(target_);
    fd_ = CreateExclusive(temporary_);
    // New digits help only against a name that is taken; an error such as a missing folder or
    // denied permission would come back on each attempt.
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    // Saved first, as the calls that follow may change errno.
    const int error = errno;
    temporary_.clear();
    WriteFailure(target_, "create a temporary file for", error);
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  // temporary_ is empty after Rename() or Release(), so this removes just a file that was neither
  // put in place nor handed over.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::Write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) throw std::logic_error("write to a finished file " + target_.string());
  // Cleared before the write, so that even a write that fails halfway leaves the file marked as
  // needing a sync. Errors name the target, which the user knows, while the hook is given the
  // temporary name.
  synced_ = false;
  written_ += bytes.size();
  if (const int error = WriteAll(fd_, bytes, temporary_)) WriteFailure(target_, "write", error);
}

int AtomicFile::Descriptor() const {
  // Gives -1 once the file is closed. Bytes stored through a mapping neither clear synced_ nor
  // count in written_, so a writer that maps the file must finish storing before it calls Sync();
  // otherwise Finish() would skip the sync for the later bytes.
  return fd_;
}

void AtomicFile::StartWriteback() {
  // A failure here shows again, and is reported, when the file is synced.
  if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void AtomicFile::Sync() {
  if (fd_ < 0) throw std::logic_error("sync of a finished file " + target_.string());
  if (const int error = Run(Step::Sync, temporary_, [&] { return ::fsync(fd_); }))
    WriteFailure(target_, "write", error);
  synced_ = true;
}

void AtomicFile::Write(std::string_view text) {
  Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void AtomicFile::Close() {
  // Makes a second call harmless, as well as one after Finish().
  if (fd_ < 0) return;
  // A small file is left to the one sync that follows the batch: handing each to the disk on its
  // own costs more than it saves. A large one is on its way while the batch goes on.
  if (!synced_ && written_ >= kEarlyWriteback) StartWriteback();
  if (const int error = CloseWritten(fd_, temporary_)) WriteFailure(target_, "write", error);
}

void AtomicFile::Finish() {
  if (fd_ < 0) {
    // Nothing is left to do: the closed file is already durable, or it has been renamed or
    // released. Thanks to this, Rename() can call Finish() again after CommitAll() has done so.
    if (synced_ || temporary_.empty()) return;
    // Closed by Close(): synced through a descriptor of its own. An fsync on any descriptor of
    // the file makes it durable and reports a writeback error no one has seen.
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int error = fd < 0 ? errno : Run(Step::Sync, temporary_, [&] { return ::fsync(fd); });
    if (fd >= 0) ::close(fd);
    if (error) WriteFailure(target_, "write", error);
    synced_ = true;
    return;
  }
  int error = synced_ ? 0 : Run(Step::Sync, temporary_, [&] { return ::fsync(fd_); });
  const bool synced = error == 0;
  // Closes even after a failed sync, so the descriptor is gone on every path. When both fail, the
  // sync's error is the one reported, being the earlier.
  const int closeError = CloseWritten(fd_, temporary_);
  const bool closed = closeError == 0;
  if (!closed && synced) error = closeError;
  if (!synced || !closed) WriteFailure(target_, "write", error);
  synced_ = true;
}

void AtomicFile::Rename() {
  // Comes before the rename so that after a crash the target's name cannot lead to contents that
  // had not reached the disk.
  Finish();
  const int error = Run(
      Step::Rename, target_, [&] { return ::rename(temporary_.c_str(), target_.c_str()); },
      temporary_);
  if (error) WriteFailure(target_, "rename a temporary file onto", error);
  // Reached only when the rename succeeded; after a failure the name is kept and the destructor
  // removes the temporary file. With the name cleared, a second Rename() fails, since there is no
  // source left.
  temporary_.clear();
}

void AtomicFile::Commit(bool listed) {
  Rename();
  // Runs after the rename, because it is the new name that has to be made durable. If it throws,
  // the target has already been replaced, and the file is not reported.
  SyncFolder(target_.parent_path());
  if (listed) ReportWritten(target_);
}

void CommitAll(std::span<AtomicFile* const> files) {
  for (AtomicFile* file : files) file->Finish();
  std::vector<fs::path> folders;
  for (AtomicFile* file : files) {
    // A failure here leaves the files before this one in place under their new names, and the
    // targets from this one on untouched.
    file->Rename();
    const fs::path folder = file->target().parent_path();
    // Paths compare by spelling, so "out" and "./out" count as two folders and are both synced,
    // which costs time but does no harm.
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

bool HoldsExactly(const fs::path& target, std::span<const uint8_t> bytes) {
  // Without blocking: a FIFO or device planted at the name is only looked at, then replaced.
  const Descriptor file{::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return false;
  struct stat status {};
  // Settles most differences without reading: a failed fstat, another kind of entry or another
  // size leaves same false, the buffer empty and the loop unentered.
  bool same = ::fstat(file.fd, &status) == 0 && S_ISREG(status.st_mode) &&
              static_cast<uint64_t>(status.st_size) == bytes.size();
  // One byte more than the bytes: a file that has grown since fstat reads past them.
  std::vector<uint8_t> buffer(same ? std::min<size_t>(bytes.size(), size_t{1} << 20) + 1 : 0);
  for (size_t done = 0; same && done <= bytes.size();) {
    // Asks for one byte more than is still expected, up to the buffer's 1 MiB + 1. For 10 bytes it
    // asks for 11: getting 10 is the end and a match, 11 means the file grew, and 8 means it
    // shrank. For empty contents it asks for 1 and must get 0.
    const size_t want = std::min(buffer.size(), bytes.size() - done + 1);
    const int64_t got = ReadAll(file.fd, std::span(buffer).first(want), target);
    const size_t n = got < 0 ? 0 : static_cast<size_t>(got);
    // The length test has to precede memcmp, which would otherwise read past the end of bytes when
    // the file has grown. A read error counts as a difference, so WriteFileAtomicIfChanged() then
    // rewrites the file.
    same = got >= 0 && n <= bytes.size() - done &&
           std::memcmp(buffer.data(), bytes.data() + done, n) == 0;
    done += n;
    if (same && n < want) return done == bytes.size();  // the file's end
  }
  return false;
}

bool WriteFileAtomicIfChanged(const fs::path& target, std::span<const uint8_t> bytes) {
  // An unchanged file keeps its modification time and is not reported as written, since Commit()
  // does not run.
  if (HoldsExactly(target, bytes)) return false;
  WriteFileAtomic(target, bytes);
  return true;
}

WrittenFiles::WrittenFiles(std::function<void(const fs::path&)> report) {
  WrittenReport() = std::move(report);
}

WrittenFiles::~WrittenFiles() {
  // Clears the report instead of restoring an earlier one, which is why two of these objects must
  // not overlap.
  WrittenReport() = nullptr;
}

void ReportWritten(const fs::path& file) {
  if (const auto& report = WrittenReport()) report(file);
}

void SetFaultHook(TraceHook hook) {
  Hook() = std::move(hook);
}

void SetFaultHook(FaultHook hook) {
  // An empty hook must not reach the wrapper below: the lambda would make Hook() look set, and the
  // first step would throw std::bad_function_call.
  if (!hook) return SetFaultHook(nullptr);
  Hook() = [hook = std::move(hook)](Step step, const fs::path& path, const fs::path&) {
    return hook(step, path);
  };
}

// Lets a plain nullptr be passed, which would otherwise be ambiguous between the two std::function
// overloads.
void SetFaultHook(std::nullptr_t) {
  Hook() = nullptr;
}

int InjectedFault(Step step, const fs::path& path, const fs::path& source) {
  return Hook() ? Hook()(step, path, source) : 0;
}

}  // namespace facetry::files
