// Shared libraries opened while the program runs (dlopen), for the libraries that only some inputs
// need: loading them with the program would cost every run their start-up, and the libraries they
// bring in. Never closed.
#pragma once

#include <string>
#include <vector>

class TRuntimeLibraries {
 public:
  // Opens the libraries by their sonames ("libavutil.so.57"), in this order.
  explicit TRuntimeLibraries(const std::vector<std::string>& names);

  // The address of `name` in the first library that has it; null, and Problem() says so, when none
  // does or a library could not be opened.
  void* Find(const char* name);
  // Why the libraries cannot be used; empty when they can.
  const std::string& Problem() const { return FProblem; }

 private:
  std::vector<void*> FHandles;
  std::string FProblem;
};
