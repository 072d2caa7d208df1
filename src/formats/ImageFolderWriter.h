// TImageFolderWriter: writes a folder of images, one file per frame, in FITS, TIFF or PNG. The
// files are named so that name order is the order they were added: "jup_00001.fits",
// "jup_00002.fits", ... Open creates the folder under a temporary name beside the final one
// (TSafeFolder), AddImage writes each image into it, and Finish gives the folder its final name;
// until then a failed or abandoned folder never appears under the final name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/OutputImage.h"
#include "platform/SafeFolder.h"

class TImageFolderWriter {
 public:
  TImageFolderWriter() = default;
  ~TImageFolderWriter();  // abandons an unfinished folder, never throws
  TImageFolderWriter(const TImageFolderWriter&) = delete;
  TImageFolderWriter& operator=(const TImageFolderWriter&) = delete;

  // Creates the folder `folderName` (under a temporary name) for images of `format` named
  // `stem`_NNNNN with at least `digits` digits. Opening again abandons an unfinished folder.
  void Open(const std::string& folderName, const std::string& stem, TImageFormat format,
            int digits);
  // Writes the next image; a sample size, plane count or side the formats cannot hold is refused.
  void AddImage(const TOutputImage& image);
  // Gives the folder its final name (replacing an earlier folder of Vorlisk's, see TSafeFolder).
  void Finish();
  void Abandon() noexcept;  // removes the temporary folder and what is in it
  std::int64_t ImagesWritten() const { return FImagesWritten; }

  // Every failure throws EInOutError naming the final folder or the final name of a file in it
  // (the user never sees the temporary name); the temporary folder is then already gone.

 private:
  std::string FFinalName;
  std::string FStem;
  TImageFormat FFormat = TImageFormat::None;
  int FDigits = 5;
  std::optional<TSafeFolder> FFolder;  // while a folder is open
  std::int64_t FImagesWritten = 0;
};

// The name of image `number` (1 on) of a folder: "jup_00001.fits"; more digits when `number` needs
// them.
std::string ImageFileName(const std::string& stem, std::int64_t number, int digits,
                          TImageFormat format);
