/*
 * Copies one in-memory image into a new uncompressed TIFF: the file is opened through libtiff, the
 * tags are set, and the rows then go out one at a time through a scratch buffer before a final
 * flush. libtiff signals a failure by its return value and passes the text to a handler, which
 * keeps it in a string local to the call. A failed step throws with that text. The tags have to be
 * in place before the first row is written.
 */
#include "formats/TiffImageWriter.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Exceptions.h"

namespace {

// Keeps libtiff's first error of this file for the message (libtiff's own handlers would print
// it, and are shared by the whole process).
int KeepError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  auto& error = *static_cast<std::string*>(userData);
  if (error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    error = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
  }
  return 1;  // handled: the process-wide handler stays silent
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TCloseTiff {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct TFreeOptions {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

void WriteTiffImage(const std::string& fileName, const TOutputImage& image) {
  std::string error;
  // Does not return: it throws, so the steps after a failed check never run. `what` appears only
  // when libtiff has left no text of its own.
  const auto fail = [&](const char* what) {
    throw EInOutError(
        std::string("Cannot write the TIFF file: ") + (error.empty() ? what : error.c_str()),
        fileName);
  };
  const std::unique_ptr<TIFFOpenOptions, TFreeOptions> options(TIFFOpenOptionsAlloc());
  if (!options) fail("out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
  // Declared after `error` and `options`, so on return or throw the file is closed first, while
  // the string KeepError writes to still exists.
  std::unique_ptr<TIFF, TCloseTiff> tiff(TIFFOpenExt(fileName.c_str(), "w", options.get()));
  if (!tiff) fail("cannot create the file");

  const bool colour = image.Planes == 3;
  const auto bits = static_cast<std::uint16_t>(8 * image.SampleBytes);
  TIFF* t = tiff.get();
  // The chain stops at the first tag refused. ROWSPERSTRIP follows the size and sample tags
  // because TIFFDefaultStripSize works from the row size they give.
  const bool tagged =
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.Width)) == 1 &&
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.Height)) == 1 &&
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(image.Planes)) == 1 &&
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits) == 1 &&
      TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) == 1 &&
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK) ==
          1 &&
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
      TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0)) == 1 &&
      TIFFSetField(t, TIFFTAG_SOFTWARE, "Vorlisk") == 1;
  if (!tagged) fail("cannot set its tags");

  // Rows lie packed, with no padding: 100 pixels of three 2-byte samples take 600 bytes, so row 2
  // starts at byte 1200.
  const std::size_t rowBytes = static_cast<std::size_t>(image.Width) *
                               static_cast<std::size_t>(image.Planes * image.SampleBytes);
  std::vector<std::uint8_t> row(rowBytes);
  const auto* samples = static_cast<const std::uint8_t*>(image.Samples);
  const std::size_t sampleBytes = static_cast<std::size_t>(image.SampleBytes);
  for (int y = 0; y < image.Height; ++y) {
    std::memcpy(row.data(), samples + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    // With 2-byte samples, bytes 0-1 of each 6-byte pixel trade with bytes 4-5. The swap is made
    // in the copy, as the caller's samples are const.
    if (colour && image.BlueFirst)  // red and blue change places; green stays
      for (std::size_t at = 0; at < rowBytes; at += 3 * sampleBytes)
        std::swap_ranges(&row[at], &row[at] + sampleBytes, &row[at + 2 * sampleBytes]);
    if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) != 1)
      fail("cannot write its rows");
  }
  // TIFFClose returns nothing, so a failure to write what is still pending can only be noticed
  // here.
  if (TIFFFlush(t) != 1) fail("cannot finish it");
}
