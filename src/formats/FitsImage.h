// FITS images through cfitsio: 8-bit, 16-bit (BZERO 32768 gives unsigned samples), 32 and 64-bit
// integers and floats (scaled to 16 bits: TDeepScale); one plane, or three colour planes
// (NAXIS3 = 3). FITS row 1 is the bottom row of the picture as FITS images are shown, unless
// ROWORDER says TOP-DOWN: the samples are handed over top row first. BAYERPAT (or COLORTYP), with
// XBAYROFF and YBAYROFF, names the mosaic from FITS pixel (1, 1); the pattern given is that of
// the top-left cell as shown. DATE-OBS (UTC) is the frame's time.
#pragma once

#include <string>

#include "formats/ImageFile.h"

bool ProbeFitsImage(ByteSource& source, TImageInfo& info, std::string& error);
bool DecodeFitsImage(ByteSource& source, const TDeepScale& scale, TImage& image,
                     std::string& error);

// "YYYY-MM-DD[Thh:mm:ss[.s...]]" as 100 ns ticks since 0001-01-01; 0 when it is no such date.
std::int64_t FitsDateTicks(const std::string& text);
