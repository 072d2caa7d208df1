// TTinyAvi: opens one AVI file at a time, indexes its video frames and decodes frame N into a
// 24-bit bitmap (row 0 the top row, bytes blue, green, red). Reads 8-bit grey ("Y8  ", "Y800",
// "GREY"), 16-bit grey ("Y16 ") and uncompressed 8-bit palette and 24-bit bitmaps ("DIB ",
// "BMP ", none); files over 1 GiB through their OpenDML index; captures that crashed before
// writing an index by walking their movie data. The source is only ever read. Every size and
// offset from the file is checked before use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "formats/FileVideoSource.h"
#include "formats/VideoSource.h"
#include "platform/Bitmap.h"
#include "platform/ByteSource.h"

class TTinyAvi final : public TFileVideoSource {
 public:
  // Shows the reader's one message (an unsupported stream handler) to the user; may be empty.
  using TMessageCallback = std::function<void(const std::string&)>;

  explicit TTinyAvi(TMessageCallback showMessage = {});

  std::uint32_t FrameCount() const override;

  // Decodes frame `Index` into `Bitmap` (resized to the frame, 24 bits per pixel). False when the
  // frame is refused (out of range, damaged, too short for its size); the pixels are then not to be
  // used. I/O errors throw EInOutError.
  bool GetFrame(std::int32_t Index, TBitmap& Bitmap) override;

  // TVideoSource: the frames' stored bytes for the batch run. A frame is readable when its chunk
  // header gives the video's frame size.
  const TVideoLayout& Layout() const override;
  bool FrameReadable(std::int32_t Index) override;
  bool ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                      std::uint8_t* buffer) override;
  void WillRead(std::int32_t first, std::int32_t end) override;
  bool CheckFrame(std::int32_t Index) override;
  // AVI files hold no frame times and no capture texts.
  const std::vector<std::int64_t>& Times() const override;
  const TCaptureTexts& Texts() const override;

 private:
  struct TState;
  TTinyAvi(TState* state, TMessageCallback showMessage);
  TState* F;  // owned by TFileVideoSource
};
