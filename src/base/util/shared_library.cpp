#include "util/shared_library.hpp"

#include <dlfcn.h>

#include <utility>

#include <fmt/format.h>

namespace talvane {

Result<SharedLibrary> SharedLibrary::open(const char* soname) {
  // Never closed: the functions bound from it may be called until the process ends.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return fail(fmt::format("{} could not be loaded: {}", soname, why ? why : "no reason given"));
  }
  return SharedLibrary(handle, soname);
}

void* SharedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

Status SharedLibrary::Binder::status() const {
  if (missing_.empty()) return {};
  return fail(fmt::format("{} has no function {}", library_.soname(), missing_));
}

}  // namespace talvane
