#pragma once
// Reading files by the part. A start has far more bytes at hand than it uses: the images and
// tables are tens of MiB of which a decoder reads a few KiB, a sheet is 12 MiB of which a texture
// needs a few rows. Mapped, a file costs only the pages that are touched, and memory that was
// never written costs nothing at all; a file read at offsets costs only the parts read.
//
// Every file mapping stops at the last whole page inside the file, so no access ever lands past
// a file's end. A file that another process shortens while it is mapped would make the next
// access fault; that fault ends the program with a message naming the file (exit code 2) rather
// than a crash.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace facetry::files {

namespace fs = std::filesystem;

// A block of `size` bytes that reads as zeros until written, with pages of files placed over
// parts of it. Private: writes never reach a file, except while a part is mapped for building
// (MapForBuilding).
class MappedBytes {
 public:
  MappedBytes() = default;
  explicit MappedBytes(size_t size);
  ~MappedBytes();
  MappedBytes(MappedBytes&& other) noexcept;
  MappedBytes& operator=(MappedBytes&& other) noexcept;
  // A copy holds the same bytes in fresh memory.
  MappedBytes(const MappedBytes& other);
  MappedBytes& operator=(const MappedBytes& other);

  uint8_t* data() { return base_; }
  const uint8_t* data() const { return base_; }
  size_t size() const { return size_; }

  // Back to all zero, dropping every file page.
  void Clear();
  // Places the file's first bytes at offset 0, as far as the file reaches and at most size()
  // bytes: whole pages are mapped copy-on-write (read from disk only when touched), the bytes
  // of a partial last page are read. Bytes beyond stay as they were. Returns the count placed.
  // Throws DataError(MissingInput) when the file cannot be opened or read.
  size_t PlaceFile(const fs::path& path);
  // Maps the first size() bytes of `fd` (a file of at least that size, open for reading and
  // writing) shared, so that what is written here is the file's content: an image is assembled
  // straight into its cache file and written once. `path` names the file in messages. Returns
  // false, changing nothing, when the file system cannot map it.
  bool MapForBuilding(int fd, const fs::path& path);
  // Ends MapForBuilding: the same bytes, now private again (read back from the file's pages).
  void EndBuilding(int fd, const fs::path& path);

 private:
  void Release();
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  size_t reserved_ = 0;  // size_ rounded up to whole pages
};

// A file open for reading at any offset, for readers that need a few small parts of it.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  // Throws DataError(MissingInput) when the file cannot be opened.
  explicit ReadOnlyFile(const fs::path& path);
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool open() const { return fd_ >= 0; }
  uint64_t size() const { return size_; }  // when it was opened
  const fs::path& path() const { return path_; }
  // Fills `out` from `offset` on. Throws DataError(MissingInput) when the file cannot be read
  // or now ends before.
  void ReadAt(uint64_t offset, std::span<uint8_t> out) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  fs::path path_;
};

size_t PageSize();

}  // namespace facetry::files

// A system library that is loaded the first time one of its functions is called. The window
// library and the archive library pull in dozens of others (sound, X, Wayland, compressors,
// Unicode tables); loading them at every start would cost an export that uses none of them more
// time than its own work. Their functions are defined in the program under their own names and
// forward to the library (see render/device_sdl_library.cpp and rom/archive_library.cpp), so the
// code that calls them reads as if the library were linked.

namespace facetry {

class LazyLibrary {
 public:
  // `soname`: the library's versioned name, as the dynamic loader finds it in the system's
  // library folders (never a path of the user's). `release`: the first release that has every
  // function the program calls ("libarchive 3.2.1"), for the message when one is missing.
  LazyLibrary(const char* soname, const char* release) : soname_(soname), release_(release) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // Names a function the program calls. A library that loads but lacks one is an older release
  // than the program needs: it is not used at all, rather than failing in the middle of a run.
  // Called before the first Symbol (the forwarding definitions do it at start-up).
  void Require(const char* name) { required_.push_back(name); }
  // The address of `name` in the library, loading it first; nullptr when either cannot be had.
  void* Symbol(const char* name);
  // Why the library could not be loaded or lacks a function; "" once it is loaded whole.
  std::string Problem();

 private:
  void Load();

  const char* soname_;
  const char* release_;
  std::vector<const char*> required_;
  std::once_flag once_;
  void* handle_ = nullptr;
  std::string problem_;
};

// The library's function `name` as the pointer type `F` (nullptr when it cannot be had).
template <typename F>
F LazyFunction(LazyLibrary& library, const char* name) {
  return reinterpret_cast<F>(library.Symbol(name));
}

}  // namespace facetry
