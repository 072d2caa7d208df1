// TTinyAvi: opens one AVI file at a time, indexes its video frames and decodes frame N into a
// 24-bit bitmap (row 0 the top row, bytes blue, green, red). Reads 8-bit grey ("Y8  ", "Y800",
// "GREY"), 16-bit grey ("Y16 ") and uncompressed 8-bit palette and 24-bit bitmaps ("DIB ",
// "BMP ", none); files over 1 GiB through their OpenDML index; captures that crashed before
// writing an index by walking their movie data. SER files, told apart by their content, open
// through the same operations. The source is only ever read. Every size and offset from the file
// is checked before use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "avi/tinyAviFrames.h"
#include "platform/Bitmap.h"
#include "platform/ByteSource.h"

class TTinyAvi {
 public:
  // Shows the reader's one message (an unsupported stream handler) to the user; may be empty.
  using TMessageCallback = std::function<void(const std::string&)>;

  explicit TTinyAvi(TMessageCallback showMessage = {});
  ~TTinyAvi();
  TTinyAvi(const TTinyAvi&) = delete;
  TTinyAvi& operator=(const TTinyAvi&) = delete;

  // Closes the current file, then opens and indexes the named one. Never throws.
  bool Open(const std::string& FileName);
  // The same over bytes from any source (tests and fuzzing); `name` becomes OpenFileName().
  bool Open(std::unique_ptr<ByteSource> source, const std::string& name);
  bool Close();

  std::uint32_t FrameCount() const;
  std::string OpenFileName() const;  // empty while no file is open

  // Decodes frame `Index` into `Bitmap` (resized to the frame, 24 bits per pixel). False when the
  // frame is refused (out of range, damaged, too short for its size); the pixels are then not to be
  // used. I/O errors throw EInOutError.
  bool GetFrame(std::int32_t Index, TBitmap& Bitmap);

  // For code that works on a frame's stored bytes itself (the batch run), possibly from several
  // threads at once: none of these calls touches LastError or the file position.
  // How the open video's frames are stored; Problem says why none of them can be decoded.
  const tinyavi::TFrameLayout& Layout() const;
  // The checks GetFrame makes before it reads a frame's pixels: the index is in range, the layout
  // has no problem and the frame's chunk header gives the video's frame size. Throws EInOutError.
  bool FrameReadable(std::int32_t Index);
  // Reads `count` bytes from `offset` of the stored data of frame Index (within
  // Layout().BytesNeeded); false when they are not all there. Throws EInOutError.
  bool ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                      std::uint8_t* buffer);
  // GetFrame's checks of frame Index without decoding it: its result, and LastError, are what
  // GetFrame would give (code that read the frames itself leaves LastError as GetFrame would).
  bool CheckFrame(std::int32_t Index);
  // True when FrameReadable and ReadFrameBytes may run on several threads at once.
  bool ConcurrentFrameReads() const;

  // Why the last Open or GetFrame refused, in a short sentence for the user; empty after success.
  const std::string& LastError() const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};
