#pragma once
// A system library that is loaded the first time one of its functions is called. The window
// library and the archive library pull in dozens of others (sound, X, Wayland, compressors,
// Unicode tables); loading them at every start would cost an export that uses none of them more
// time than its own work. Their functions are defined in the program under their own names and
// forward to the library (see render/device_sdl_library.cpp and rom/archive_library.cpp), so the
// code that calls them reads as if the library were linked.
#include <mutex>
#include <string>
#include <vector>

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
