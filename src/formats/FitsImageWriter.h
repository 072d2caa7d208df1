// Writes one image as a FITS file through cfitsio: 8-bit samples as BITPIX 8, deeper ones as
// BITPIX 16 with BZERO 32768 (the format's way of holding unsigned 16-bit values); grey and mosaic
// images as one plane, colour as three (NAXIS3 = 3: red, green, blue).
//
// The rows go bottom row first. FITS has no row order of its own, but its first row is drawn at the
// bottom by convention (astropy's origin="lower", ds9, Siril), so the picture stands the right way
// up there. A mosaic's BAYERPAT names the pattern as it lies from the data's first pixel on, the
// bottom-left one; with no ROWORDER keyword that is how Siril reads it (with ROWORDER it would
// read the pattern from the top-left instead), and it is what code that walks the data sees.
// DATE-OBS is the frame's time, UTC, to the microsecond.
#pragma once

#include <cstdint>
#include <string>

#include "formats/OutputImage.h"

// Creates `fileName` (which must not exist) and writes `image` to it. Throws EInOutError naming
// `fileName` with cfitsio's reason.
void WriteFitsImage(const std::string& fileName, const TOutputImage& image);

// The pattern of a mosaic of `height` rows whose top-left cell is `topLeft`, read from its bottom
// row up: the cell turned upside down when the height is even (the bottom row is then a cell's
// second row), the same when it is odd.
TBayerPattern BottomUpPattern(TBayerPattern topLeft, int height);

// A time (UTC, 100 ns ticks since 0001-01-01) as FITS writes dates: "2024-03-12T21:04:05.123456",
// to the microsecond (cut, not rounded). Empty when the time lies outside the years 1 to 9999.
std::string FitsDateTime(std::int64_t ticks);
