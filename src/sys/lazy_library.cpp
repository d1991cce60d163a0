/*
 * Loads a shared library on first use and looks functions up in it. Symbol and Problem share one
 * call_once around Load, so whichever comes first does the work and a failed load is not tried
 * again.
 */
#include <dlfcn.h>

#include "sys/mapping.h"

namespace facetry {

void LazyLibrary::Load() {
  // RTLD_LOCAL keeps its names out of the program's: ours forward to it by handle.
  handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    problem_ = why ? why : std::string(soname_) + " cannot be loaded";
    return;
  }
  std::string lacking;
  // Missing names are gathered before giving up, so one message lists them together.
  for (const char* name : required_)
    if (!::dlsym(handle_, name)) lacking += (lacking.empty() ? "" : ", ") + std::string(name);
  if (lacking.empty()) return;
  problem_ = std::string(soname_) + " lacks " + lacking + ": " + release_ + " or later is needed";
  ::dlclose(handle_);
  handle_ = nullptr;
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
