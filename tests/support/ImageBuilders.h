// Test-only writers of small FITS and TIFF files in memory, for fixtures that real writers will
// not make: damaged headers, kinds of data a folder refuses, NaN and negative samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TImageBytes = std::vector<std::uint8_t>;

struct TFitsFixture {
  int Bitpix = 16;
  std::vector<long> Axes{4, 2};
  std::vector<std::string> Cards;  // extra header cards, "KEYWORD = value" as FITS writes them
  TImageBytes Data;                // the samples as stored (big-endian), unpadded
};

// The header in 2880-byte blocks (SIMPLE, BITPIX, NAXISn, the cards, END), then the data padded.
TImageBytes BuildFits(const TFitsFixture& fits);
// A 16-bit FITS image of unsigned samples (BZERO 32768), row 1 first as stored.
TImageBytes Fits16(int width, int height, const std::vector<std::uint16_t>& samples,
                   std::vector<std::string> cards = {});
// Big-endian bytes of 32-bit floats.
TImageBytes FloatBytes(const std::vector<float>& values);

// An uncompressed grey TIFF of 8 or 16-bit samples (little-endian), rows top first.
TImageBytes Tiff(int width, int height, int bits, const std::vector<std::uint16_t>& samples);
