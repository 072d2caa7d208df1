// Fuzzes the reader of FITS masters on bytes in memory. A refusal is an ECalibration; a master
// read must hold the pixels its size says. A broken rule aborts; the sanitizers catch the rest.
#include <cstdio>
#include <cstdlib>

#include "calibration/CalibrationError.h"
#include "calibration/MasterFits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const TMasterFrame master = ReadMasterFitsBytes(data, size, "fuzz.fits");
    if (master.Width < 1 || master.Height < 1 ||
        master.Pixels.size() != static_cast<std::size_t>(master.Width) * master.Height) {
      std::fprintf(stderr, "a master of %d x %d holds %zu pixels\n", master.Width, master.Height,
                   master.Pixels.size());
      std::abort();
    }
  } catch (const ECalibration&) {
  }
  return 0;
}
