// Writes one image as a PNG file through libpng: grey (and mosaic) images as grey, colour as RGB,
// at 8 or 16 bits a sample, with no gamma or colour-space chunk. A reader that honours such a
// chunk would change the samples (ImageMagick turns the linear gamma that libpng's simplified
// interface records for 16-bit images into sRGB values): without one, every reader takes the
// samples as they are.
#pragma once

#include <string>

#include "formats/OutputImage.h"

// Creates or replaces `fileName` and writes `image` to it. Throws EInOutError naming `fileName`
// with libpng's or the system's reason.
void WritePngImage(const std::string& fileName, const TOutputImage& image);
