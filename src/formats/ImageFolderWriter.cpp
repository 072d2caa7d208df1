/*
 * Numbers each frame, checks its shape and hands it to the FITS, TIFF or PNG writer inside a
 * temporary folder, which is then committed as a whole. Open comes first, AddImage once per frame,
 * and Finish last. They share the optional FFolder, which holds a value only while a folder is
 * open. A failure in any of them leaves it empty, so AddImage and Finish are refused until Open
 * succeeds again.
 */
#include "formats/ImageFolderWriter.h"

#include <fmt/format.h>

#include "formats/FitsImageWriter.h"
#include "formats/PngImageWriter.h"
#include "formats/TiffImageWriter.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

namespace {

const char* Extension(TImageFormat format) {
  switch (format) {
    case TImageFormat::Fits:
      return ".fits";
    case TImageFormat::Tiff:
      return ".tif";
    case TImageFormat::Png:
      return ".png";
    case TImageFormat::None:
      break;
  }
  return "";
}

// Why the image formats cannot hold `image`, or "".
std::string ImageFault(const TOutputImage& image) {
  if (image.Planes != 1 && image.Planes != 3)
    return fmt::format("Cannot write an image of {} samples a pixel", image.Planes);
  if (image.SampleBytes != 1 && image.SampleBytes != 2)
    return fmt::format("Cannot write an image of {}-byte samples", image.SampleBytes);
  if (image.Width <= 0 || image.Height <= 0 || image.Width > TBitmap::MaxSide ||
      image.Height > TBitmap::MaxSide || image.Samples == nullptr)
    return fmt::format("Cannot write an image of {} x {} pixels (1 to {} a side)", image.Width,
                       image.Height, TBitmap::MaxSide);
  return {};
}

}  // namespace

// `digits` is a minimum width filled with zeros: with 5 digits, number 42 gives "_00042" after the
// stem, while 123456 keeps all six of its digits.
std::string ImageFileName(const std::string& stem, std::int64_t number, int digits,
                          TImageFormat format) {
  return fmt::format("{}_{:0{}}{}", stem, number, digits, Extension(format));
}

TImageFolderWriter::~TImageFolderWriter() {
  Abandon();
}

void TImageFolderWriter::Open(const std::string& folderName, const std::string& stem,
                              TImageFormat format, int digits) {
  Abandon();
  FFinalName = folderName;
  FStem = stem;
  FFormat = format;
  FDigits = digits;
  FImagesWritten = 0;
  // FFolder is still empty here, so this refusal leaves no temporary folder behind.
  if (format == TImageFormat::None)
    throw EInOutError("Cannot write images of no format", folderName);
  FFolder.emplace(folderName);
}

void TImageFolderWriter::AddImage(const TOutputImage& image) {
  if (!FFolder) throw EInOutError("Cannot add an image to a folder that is not open", FFinalName);
  const std::string name = ImageFileName(FStem, FImagesWritten + 1, FDigits, FFormat);
  // Tested before any writer runs; one unfit image gives up the whole folder, including the images
  // already written.
  if (const std::string fault = ImageFault(image); !fault.empty()) {
    Abandon();
    throw EInOutError(fault, FFinalName + "/" + name);
  }
  const std::string path = FFolder->TempName() + "/" + name;
  try {
    switch (FFormat) {
      case TImageFormat::Fits:
        WriteFitsImage(path, image);
        break;
      case TImageFormat::Tiff:
        WriteTiffImage(path, image);
        break;
      case TImageFormat::Png:
        WritePngImage(path, image);
        break;
      case TImageFormat::None:
        break;
    }
  } catch (const EInOutError& e) {
    // `path` and `name` are strings of their own, so they stay usable below after the folder
    // object is gone.
    Abandon();
    // Named by the file's final name, the one the user will look for.
    const std::string finalName = FFinalName + "/" + name;
    if (e.ErrorCode() != 0) throw EInOutError(e.ErrorCode(), e.Operation(), finalName);
    // The message may already end in the temporary path, as in "text: 'path'"; that ending is cut
    // so only the final name is shown. The size is compared first because the unsigned subtraction
    // would wrap on a shorter message.
    std::string message = e.what();
    const std::string named = ": '" + path + "'";
    if (message.size() >= named.size() &&
        message.compare(message.size() - named.size(), named.size(), named) == 0)
      message.resize(message.size() - named.size());
    throw EInOutError(message, finalName);
  } catch (...) {
    Abandon();
    throw;
  }
  // Counted only once the writer has returned, so the number in the next name is one more than the
  // images completed.
  ++FImagesWritten;
}

void TImageFolderWriter::Finish() {
  if (!FFolder) throw EInOutError("Cannot finish a folder that is not open", FFinalName);
  try {
    FFolder->Commit();
  } catch (const EInOutError& e) {
    Abandon();
    if (e.ErrorCode() == 0) throw;
    throw EInOutError(e.ErrorCode(), e.Operation(), FFinalName);
  } catch (...) {
    Abandon();
    throw;
  }
  // Closes the run: a second Finish is refused, while ImagesWritten keeps its value until the next
  // Open.
  FFolder.reset();
}

void TImageFolderWriter::Abandon() noexcept {
  FFolder.reset();  // removes the temporary folder unless it was committed
}
