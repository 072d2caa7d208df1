#include "formats/PngImageWriter.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/Exceptions.h"

namespace {

struct TPngFailure {
  char Message[256] = {};
};

void KeepError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<TPngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->Message, sizeof failure->Message, "%s", message);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

struct TPngLayout {
  png_uint_32 Width = 0, Height = 0;
  int BitDepth = 8;
  int ColourType = PNG_COLOR_TYPE_GRAY;
  bool BlueFirst = false;
};

// libpng leaves this function by longjmp on an error, past whatever lies between: only plain C
// data lives here, no object whose destructor would be skipped.
bool WriteRows(std::FILE* file, const TPngLayout& layout, png_bytepp rows, TPngFailure* failure) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, KeepError, IgnoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, layout.Width, layout.Height, layout.BitDepth, layout.ColourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Noisy sensor samples shrink little at any level: the fastest one costs a tenth of the
  // default's time, and the files are a few per cent larger.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  // PNG holds 16-bit samples big-endian; ours are in the host's order.
  if (layout.BitDepth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  if (layout.BlueFirst) png_set_bgr(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WritePngImage(const std::string& fileName, const TOutputImage& image) {
  TPngLayout layout;
  layout.Width = static_cast<png_uint_32>(image.Width);
  layout.Height = static_cast<png_uint_32>(image.Height);
  layout.BitDepth = 8 * image.SampleBytes;
  layout.ColourType = image.Planes == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  layout.BlueFirst = image.Planes == 3 && image.BlueFirst;
  const std::size_t rowBytes = static_cast<std::size_t>(image.Width) *
                               static_cast<std::size_t>(image.Planes * image.SampleBytes);
  // libpng takes the rows as pointers to writable bytes, though it only reads them.
  auto* samples = static_cast<png_byte*>(const_cast<void*>(image.Samples));
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.Height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = samples + y * rowBytes;

  std::FILE* file = std::fopen(fileName.c_str(), "wbe");  // "e": closed on exec
  if (file == nullptr) throw EInOutError(errno, "create", fileName);
  TPngFailure failure;
  const bool written = WriteRows(file, layout, rows.data(), &failure);
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written)
    throw EInOutError(std::string("Cannot write the PNG file: ") +
                          (failure.Message[0] != '\0' ? failure.Message : "out of memory"),
                      fileName);
  if (!flushed || !closed) throw EInOutError(flushed ? errno : error, "write to", fileName);
}
