// TAviWriter: writes 24-bit colour crops into an AVI file, 30 frames a second, through our small
// AVI file layer (AviFile.h). Every failure raises Exception with a fixed message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/RiffWriter.h"
#include "platform/Bitmap.h"

struct TScreenSize {
  int Width = 0;
  int Height = 0;
};

class TAviWriter;
namespace avifile {
class TAviFile;
class TAviStream;
}  // namespace avifile
using TCreatingEvent =
    std::function<void(TAviWriter* Sender, std::int32_t Percent, bool& Continue)>;

class TAviWriter {
 public:
  // The front end tells the primary screen's size; without a screen it is 0 × 0.
  using TScreenSizeQuery = std::function<TScreenSize()>;

  // `sizeLimit` is the longest file allowed; only tests lower it.
  explicit TAviWriter(const TScreenSizeQuery& screenSize = {},
                      std::uint64_t sizeLimit = riff::MaxFileLength);
  // Releases what a failed run left open, which finishes that file as far as it got.
  ~TAviWriter() noexcept;
  TAviWriter(const TAviWriter&) = delete;
  TAviWriter& operator=(const TAviWriter&) = delete;

  std::int32_t Height = 0;
  std::int32_t Width = 0;
  std::int32_t FrameTime = 1000;
  std::string FileName;
  bool DeleteFiles = false;
  bool PlayAvi = false;
  TCreatingEvent OnCreating;  // never raised
  TCreatingEvent OnSaving;    // never raised

  const std::string& WavFileName() const { return FWavFileName; }
  void SetWavFileName(const std::string& value);

  // Creates FileName (replacing a file of that name) with one video stream of Width × Height.
  void OpenVideo();
  // Writes the frame at stream position Index (positions skipped before it stay empty); the first
  // frame written sets the stream format.
  void AddFrame(const TBitmap& Bitmap, std::int32_t Index);
  // The same for a frame of `width` × `height` pixels already laid out as the file keeps it: the
  // pixel block of a 24-bit device-independent bitmap (Dib.h), `size` bytes, which the frame
  // threads make as they cut, so that writing it takes only the copy.
  void AddDibFrame(const std::uint8_t* bits, std::size_t size, int width, int height,
                   std::int32_t Index);
  // Finishes the file: index, headers, closed.
  void CloseVideo();

 private:
  void ReleaseAll() noexcept;
  void WriteFrame(const std::vector<std::uint8_t>& header, const std::uint8_t* bits,
                  std::size_t size, std::int32_t Index);
  std::string WithReason(const std::string& message, int code) const;

  std::string FWavFileName;
  std::uint64_t FSizeLimit;
  avifile::TAviFile* FAviFile = nullptr;
  avifile::TAviStream* FAviStream = nullptr;
  avifile::TAviStream* FEditableStream = nullptr;  // only during CloseVideo
  std::int32_t FReferences = 0;                    // what the last release of the file returned
  bool FFormatSet = false;
  // The header block and the pixel block of a frame, kept from frame to frame.
  std::vector<std::uint8_t> FHeaderBlock;
  std::vector<std::uint8_t> FPixelBlock;
};
