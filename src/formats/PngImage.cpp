#include "formats/PngImage.h"

#include <png.h>

#include <exception>

namespace {

// All that libpng's calls touch lives here, outside the function that sets the jump back, so that
// nothing it needs afterwards is a local changed between setjmp and longjmp.
struct TPngState {
  ByteSource* Source = nullptr;
  std::string Error;
  std::vector<png_bytep> Rows;
};

void ReadData(png_structp png, png_bytep out, png_size_t count) {
  auto& state = *static_cast<TPngState*>(png_get_io_ptr(png));
  std::size_t arrived = 0;
  bool failed = false;
  try {
    arrived = state.Source->Read(out, count);
  } catch (const std::exception& e) {
    state.Error = e.what();  // no exception may pass through libpng
    failed = true;
  }
  if (failed) png_error(png, "read failed");
  if (arrived != count) png_error(png, "the PNG data ends early");
}

[[noreturn]] void ErrorFn(png_structp png, png_const_charp message) {
  auto& state = *static_cast<TPngState*>(png_get_error_ptr(png));
  if (state.Error.empty()) state.Error = std::string("PNG: ") + message;
  png_longjmp(png, 1);
}

void WarningFn(png_structp, png_const_charp) {}  // warnings change nothing we read

// Reads the header and, with `pixels`, the samples. No object with a destructor is made here.
bool ReadInto(png_structp png, png_infop info, TPngState& state, bool pixels, TImage& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
  png_set_chunk_malloc_max(png, std::size_t{8} << 20);
  // Every chunk but the critical ones is skipped unread: none changes the samples, and libpng
  // would allocate and clear what a damaged text chunk's length claims (gigabytes) before it
  // finds the data missing.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_read_fn(png, &state, ReadData);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if ((colour & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(png);
  if (depth == 16) png_set_swap(png);  // to little-endian
  TImageInfo& header = image.Info;
  header = TImageInfo{};
  header.Kind = TImageKind::Png;
  header.Planes = (colour & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1;
  header.StoredBits = depth == 16 ? 16 : 8;
  if (std::string problem = CheckImageSize(width, height, header.Planes, header.SampleBytes());
      !problem.empty()) {
    state.Error = problem;
    return false;
  }
  header.Width = static_cast<int>(width);
  header.Height = static_cast<int>(height);
  if (!pixels) return true;
  if (header.FrameBytes() > kDeflateMostRatio * state.Source->Size()) {
    state.Error = "the PNG image claims more pixels than its data can hold";
    return false;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != header.RowBytes()) {
    state.Error = "the PNG image's rows do not have the size of its pixels";
    return false;
  }
  image.Largest = 0;
  image.Pixels.resize(static_cast<std::size_t>(header.FrameBytes()));
  state.Rows.resize(height);
  for (png_uint_32 row = 0; row < height; ++row)
    state.Rows[row] = image.Pixels.data() + row * static_cast<std::size_t>(header.RowBytes());
  png_read_image(png, state.Rows.data());
  return true;
}

bool ReadPng(ByteSource& source, bool pixels, TImage& image, std::string& error) {
  TPngState state;
  state.Source = &source;
  source.Seek(0);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, ErrorFn, WarningFn);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool read = info != nullptr && ReadInto(png, info, state, pixels, image);
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  error = read ? std::string() : state.Error.empty() ? "PNG: cannot be read" : state.Error;
  return read;
}

}  // namespace

bool ProbePngImage(ByteSource& source, TImageInfo& info, std::string& error) {
  TImage image;
  if (!ReadPng(source, false, image, error)) return false;
  info = image.Info;
  return true;
}

bool DecodePngImage(ByteSource& source, const TDeepScale&, TImage& image, std::string& error) {
  return ReadPng(source, true, image, error);
}
