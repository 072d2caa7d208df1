// TIFF images through libtiff: 8 and 16-bit unsigned samples, grey (black or white is zero) or
// RGB, in strips, the samples of a pixel together or in planes; alpha and other extra samples are
// left out. The first image of a file is read.
#pragma once

#include <string>

#include "formats/ImageFile.h"

bool ProbeTiffImage(ByteSource& source, TImageInfo& info, std::string& error);
bool DecodeTiffImage(ByteSource& source, const TDeepScale& scale, TImage& image,
                     std::string& error);
