// Fuzzes the AVI reader on bytes in memory, with the centring and the crop on every frame it
// decodes. A broken rule aborts; the sanitizers catch the rest.
#include <cstdio>
#include <cstdlib>

#include "support/ReaderExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const std::string problem = ExerciseReader(data, size); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
