/*
 * Opens libraries and finds symbols in them; the first failure stays in FProblem and makes every
 * later Find return null.
 */
#include "platform/RuntimeLibraries.h"

#include <dlfcn.h>

TRuntimeLibraries::TRuntimeLibraries(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // dlerror clears its message once read, so one call serves both uses.
      const char* why = dlerror();
      FProblem = why ? why : name + " cannot be opened";
      return;
    }
    FHandles.push_back(handle);
  }
}

void* TRuntimeLibraries::Find(const char* name) {
  if (!FProblem.empty()) return nullptr;
  for (void* handle : FHandles)
    if (void* symbol = dlsym(handle, name)) return symbol;
  FProblem = std::string(name) + " is missing";
  return nullptr;
}
