// Saving a crop as a 24-bit Windows bitmap file, the simplest picture every viewer opens.
#pragma once

#include <string>

#include "platform/Bitmap.h"

// Writes `bitmap` (24 bits per pixel) bottom row first with rows padded to four bytes, under a
// temporary name until it is complete. Throws EInOutError, or Exception for another pixel format.
void SaveBmp24(const TBitmap& bitmap, const std::string& fileName);
