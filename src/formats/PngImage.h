// PNG images through libpng: 8 and 16-bit, grey or colour (palette images as their colours,
// grey of 1, 2 and 4 bits widened to 8); alpha is left out. The samples are handed over exactly
// as stored: no gamma or colour conversion.
#pragma once

#include <string>

#include "formats/ImageFile.h"

bool ProbePngImage(ByteSource& source, TImageInfo& info, std::string& error);
bool DecodePngImage(ByteSource& source, const TDeepScale& scale, TImage& image, std::string& error);
