#include "base/lazy_library.h"

#include <dlfcn.h>

namespace facetry {

void LazyLibrary::Load() {
  // RTLD_LOCAL keeps its names out of the program's: ours forward to it by handle.
  handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    problem_ = why ? why : std::string(soname_) + " cannot be loaded";
  }
}

void* LazyLibrary::Symbol(const char* name) {
  std::call_once(once_, [this] { Load(); });
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

std::string LazyLibrary::Problem() {
  std::call_once(once_, [this] { Load(); });
  return problem_;
}

}  // namespace facetry
