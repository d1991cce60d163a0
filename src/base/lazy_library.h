#pragma once
// A system library that is loaded the first time one of its functions is called. The window
// library and the archive library pull in dozens of others (sound, X, Wayland, compressors,
// Unicode tables); loading them at every start would cost an export that uses none of them more
// time than its own work. Their functions are defined in the program under their own names and
// forward to the library (see render/device_sdl_library.cpp and rom/archive_library.cpp), so the
// code that calls them reads as if the library were linked.
#include <mutex>
#include <string>

namespace facetry {

class LazyLibrary {
 public:
  // `soname`: the library's versioned name, as the dynamic loader finds it in the system's
  // library folders (never a path of the user's).
  explicit LazyLibrary(const char* soname) : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The address of `name` in the library, loading it first; nullptr when either cannot be had.
  void* Symbol(const char* name);
  // Why the library could not be loaded; "" once it is.
  std::string Problem();

 private:
  void Load();

  const char* soname_;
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
