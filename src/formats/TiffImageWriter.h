// Writes one image as an uncompressed TIFF file through libtiff: grey (and mosaic) images as one
// sample a pixel, colour as RGB, at 8 or 16 bits a sample, the top row first.
#pragma once

#include <string>

#include "formats/OutputImage.h"

// Creates `fileName` and writes `image` to it. Throws EInOutError naming `fileName` with libtiff's
// reason.
void WriteTiffImage(const std::string& fileName, const TOutputImage& image);
