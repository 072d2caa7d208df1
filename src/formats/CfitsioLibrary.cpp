#include "formats/CfitsioLibrary.h"

#include "platform/RuntimeLibraries.h"

namespace {

TCfitsioLibrary Open() {
  // The library by the name of the version whose header we were built with.
  TRuntimeLibraries library({"libcfitsio.so." + std::to_string(CFITSIO_SONAME)});
  TCfitsioLibrary functions;
#define VORLISK_CFITSIO_FIND(name) \
  functions.name = reinterpret_cast<decltype(functions.name)>(library.Find(#name));
  VORLISK_CFITSIO_FUNCTIONS(VORLISK_CFITSIO_FIND)
#undef VORLISK_CFITSIO_FIND
  if (!library.Problem().empty())
    functions.Problem = "cfitsio cannot be used: " + library.Problem();
  return functions;
}

}  // namespace

const TCfitsioLibrary& Cfitsio() {
  static const TCfitsioLibrary library = Open();
  return library;
}
