// cfitsio, opened when the first FITS file is read or written rather than when the program starts:
// it brings in libcurl with its TLS and Kerberos libraries, whose loading cost every run 15 ms. The
// functions are called through Cfitsio(), by their usual names (Cfitsio().fits_close_file(...)):
// cfitsio's long names are macros for the short names the table holds.
#pragma once

#include <fitsio.h>

#include <string>

// Every cfitsio function Vorlisk calls, by its short name.
#define VORLISK_CFITSIO_FUNCTIONS(F)                                                               \
  F(ffclos)                                                                                        \
  F(ffcrim) F(ffdkinit) F(ffdkopn) F(ffgerr) F(ffghadll) F(ffgiet) F(ffgipr) F(ffgiprll) F(ffgkey) \
      F(ffgky) F(ffgkys) F(ffgpv) F(ffgpxvll) F(ffmahd) F(ffmrhd) F(ffomem) F(ffpky) F(ffppr)      \
          F(ffppx) F(ffs2tm) F(fits_is_compressed_image)

struct TCfitsioLibrary {
#define VORLISK_CFITSIO_POINTER(name) decltype(&::name) name = nullptr;
  VORLISK_CFITSIO_FUNCTIONS(VORLISK_CFITSIO_POINTER)
#undef VORLISK_CFITSIO_POINTER
  // Why cfitsio cannot be used (the library or a function missing); empty when it can.
  std::string Problem;
};

// The library, opened on the first call, from any thread; never closed.
const TCfitsioLibrary& Cfitsio();
