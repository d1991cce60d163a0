/*
 * Provides blocks of zeroed memory over which file pages can be laid, and a reader that fetches
 * parts of a file by offset. Each block owns one page-aligned address range; MAP_FIXED swaps file
 * pages or zeros into it in place, so pointers into the block normally stay valid. Ranges mapped
 * from a file are entered in a fixed table by start address, which the SIGBUS handler searches to
 * name a file that shrank. MapForBuilding comes before EndBuilding, which turns the shared view
 * private.
 */
#include "sys/mapping.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "base/data_error.h"
#include "sys/files.h"

namespace facetry::files {
namespace {

// An input opened for reading, or -1 with errno set (the hook's Open step first).
int OpenInput(const fs::path& path) {
  if (const int injected = InjectedFault(Step::Open, path)) {
    errno = injected;
    return -1;
  }
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// The file behind each mapped range, for the message when a shortened file faults. Plain fixed
// storage: the fault handler may only read it.
struct MappedRange {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  char name[240] = {};
};
constexpr int kRanges = 64;
MappedRange gRanges[kRanges];

// Runs as a signal handler, so it builds no string and takes no lock: the message goes out in raw
// writes, and _exit ends the process without running destructors or exit handlers.
void OnBusFault(int, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (const MappedRange& range : gRanges)
    if (range.begin <= at && at < range.end) {
      const char head[] = "facetry: ";
      const char tail[] = " became shorter while it was being read\n";
      [[maybe_unused]] ssize_t ignored = ::write(2, head, sizeof head - 1);
      ignored = ::write(2, range.name, std::strlen(range.name));
      ignored = ::write(2, tail, sizeof tail - 1);
      ::_exit(static_cast<int>(Fault::MissingInput));
    }
  // Not one of ours: the default action, once the access runs again.
  ::signal(SIGBUS, SIG_DFL);
}

void InstallHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

void Forget(const void* begin) {
  for (MappedRange& range : gRanges)
    if (range.begin == reinterpret_cast<uintptr_t>(begin)) range = MappedRange{};
}

void Remember(const void* begin, size_t length, const fs::path& path) {
  InstallHandler();
  // An address mapped again replaces its old entry; with two entries the handler could name the
  // earlier file.
  Forget(begin);
  for (MappedRange& range : gRanges)
    if (range.begin == 0) {
      range.begin = reinterpret_cast<uintptr_t>(begin);
      range.end = range.begin + length;
      const std::string name = path.string();
      const size_t n = std::min(name.size(), sizeof range.name - 1);
      std::memcpy(range.name, name.data(), n);
      range.name[n] = 0;
      return;
    }
  // More mappings than ever made at once: the fault, should it come, goes unnamed.
}

size_t RoundUp(size_t size) {
  const size_t page = PageSize();
  // With 4096-byte pages, 1 gives 4096, 4096 stays 4096, 4097 gives 8192 and 0 stays 0.
  return (size + page - 1) / page * page;
}

[[noreturn]] void CannotRead(const fs::path& path, int error) {
  throw DataError(Fault::MissingInput, "cannot read " + path.string() + ": " + std::strerror(error),
                  {.file = path.string()});
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// With `at` given, MAP_FIXED swaps whatever is mapped there for zero pages at the same address;
// without it the kernel picks the place.
uint8_t* MapAnonymous(size_t length, void* at = nullptr) {
  const int fixed = at ? MAP_FIXED : 0;
  void* p = ::mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | fixed, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

}  // namespace

size_t PageSize() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

MappedBytes::MappedBytes(size_t size) : size_(size), reserved_(RoundUp(size)) {
  // mmap refuses a length of 0, so an empty block keeps a null base_, which Release, Clear and
  // MapForBuilding test for.
  if (reserved_) base_ = MapAnonymous(reserved_);
}

MappedBytes::~MappedBytes() {
  Release();
}

void MappedBytes::Release() {
  if (!base_) return;
  // The entry goes before the range does, as the kernel may later hand the same addresses to
  // something else.
  Forget(base_);
  ::munmap(base_, reserved_);
  base_ = nullptr;
  size_ = reserved_ = 0;
}

// The range table goes by address, and a move leaves the address as it was, so no entry needs
// changing.
MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      reserved_(std::exchange(other.reserved_, 0)) {}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  if (this != &other) {
    Release();
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
    reserved_ = std::exchange(other.reserved_, 0);
  }
  return *this;
}

MappedBytes::MappedBytes(const MappedBytes& other) : MappedBytes(other.size_) {
  if (size_) std::memcpy(base_, other.base_, size_);
}

MappedBytes& MappedBytes::operator=(const MappedBytes& other) {
  // The copy is made in full before the old block is released, so a failed allocation leaves this
  // one as it was.
  if (this != &other) *this = MappedBytes(other);
  return *this;
}

void MappedBytes::Clear() {
  if (!base_) return;
  Forget(base_);
  MapAnonymous(reserved_, base_);
}

size_t MappedBytes::PlaceFile(const fs::path& path) {
  Descriptor file{OpenInput(path)};
  if (file.fd < 0)
    throw DataError(Fault::MissingInput,
                    "cannot open " + path.string() + ": " + std::strerror(errno),
                    {.file = path.string()});
  struct stat info;
  if (::fstat(file.fd, &info) != 0) CannotRead(path, errno);
  const size_t count = std::min(size_, static_cast<size_t>(std::max<off_t>(info.st_size, 0)));
  // With 4096-byte pages, a 10000-byte file and a block of 12000, count is 10000 and whole is
  // 8192. The last 1808 bytes are read, not mapped: mapping their page would also replace the
  // block's own bytes after them.
  const size_t whole = count / PageSize() * PageSize();
  if (whole > 0) {
    const int injected = InjectedFault(Step::Map, path);
    void* p = injected ? MAP_FAILED
                       : ::mmap(base_, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED,
                                file.fd, 0);
    if (p == MAP_FAILED) {
      // errno is taken now because the mmap inside MapAnonymous may overwrite it.
      const int error = injected ? injected : errno;
      // A failed MAP_FIXED may already have unmapped the range: zeros there, as at the start.
      MapAnonymous(whole, base_);
      CannotRead(path, error);
    }
    Remember(base_, whole, path);
  }
  if (whole < count) {
    const int64_t got = ReadAll(file.fd, std::span(base_ + whole, count - whole), path,
                                static_cast<int64_t>(whole));
    if (got < 0) CannotRead(path, errno);
    return whole + static_cast<size_t>(got);  // less when shortened since it was measured
  }
  return count;
}

bool MappedBytes::MapForBuilding(int fd, const fs::path& path) {
  if (!base_) return false;
  // Covers reserved_ rather than size_, as mappings go by whole pages: any part of the last page
  // past the file's end can be written in memory but does not reach the file.
  void* p = ::mmap(base_, reserved_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
  if (p == MAP_FAILED) {
    // A failed MAP_FIXED may already have unmapped the range.
    MapAnonymous(reserved_, base_);
    return false;
  }
  Remember(base_, reserved_, path);
  return true;
}

void MappedBytes::EndBuilding(int fd, const fs::path& path) {
  void* p = ::mmap(base_, reserved_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0);
  if (p == MAP_FAILED) {
    // Keep the bytes: copy them out of the file into fresh memory.
    uint8_t* copy = MapAnonymous(reserved_);
    std::memcpy(copy, base_, size_);
    ::munmap(base_, reserved_);
    Forget(base_);
    base_ = copy;
    return;
  }
  // The start address is the one MapForBuilding entered, so this renews that entry rather than
  // taking a second.
  Remember(base_, reserved_, path);
}

ReadOnlyFile::ReadOnlyFile(const fs::path& path) : path_(path) {
  fd_ = OpenInput(path);
  if (fd_ < 0)
    throw DataError(Fault::MissingInput,
                    "cannot open " + path.string() + ": " + std::strerror(errno),
                    {.file = path.string()});
  struct stat info;
  if (::fstat(fd_, &info) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here; the
    // error is saved first because close may change errno.
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    CannotRead(path, error);
  }
  size_ = static_cast<uint64_t>(std::max<off_t>(info.st_size, 0));
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      path_(std::move(other.path_)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
    path_ = std::move(other.path_);
  }
  return *this;
}

void ReadOnlyFile::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  const int64_t got = ReadAll(fd_, out, path_, static_cast<int64_t>(offset));
  if (got < 0) CannotRead(path_, errno);
  // A short count means the file ended early; `out` may be partly filled by then.
  if (static_cast<size_t>(got) < out.size())
    throw DataError(Fault::MissingInput, path_.string() + " became shorter while it was being read",
                    {.file = path_.string()});
}

}  // namespace facetry::files
