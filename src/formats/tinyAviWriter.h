// TTinyAviWriter: writes 8-bit greyscale crops as a Y800 AVI file, ten frames a second.
// Open lays down a 224-byte placeholder, AddFrame appends one "00db" chunk per frame (the green
// byte of each pixel, top row first), WriteIndex appends "idx1", WriteHeader patches the headers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "formats/RiffWriter.h"
#include "platform/Bitmap.h"
#include "platform/ByteFile.h"

class TTinyAviWriter {
 public:
  // `sizeLimit` is the longest file allowed; only tests lower it.
  explicit TTinyAviWriter(std::uint64_t sizeLimit = riff::MaxFileLength);
  ~TTinyAviWriter() noexcept;  // does not report; an unfinished file is left to the caller
  TTinyAviWriter(const TTinyAviWriter&) = delete;
  TTinyAviWriter& operator=(const TTinyAviWriter&) = delete;

  bool Open(const std::string& FileName);  // false instead of throwing
  // Throws EInOutError; also, before writing anything, for a frame that is not 24 bits per pixel,
  // differs in size from the file's earlier frames or would take the file past 4 GiB.
  void AddFrame(const TBitmap& Bitmap);
  // The same for a frame already reduced to what the file keeps of each pixel: an 8-bit bitmap
  // whose bytes are the green bytes. Refused like AddFrame unless it is 8 bits per pixel.
  void AddGreyFrame(const TBitmap& Green);
  // Gathers the frames' chunks into writes of at least `bytes` (the bytes on disk are the same;
  // large writes cost the system less). A failed write then shows at a later AddFrame, at
  // WriteIndex or WriteHeader. Without it every frame is written by its AddFrame.
  void GatherWrites(std::size_t bytes);
  void WriteIndex();   // throws EInOutError
  void WriteHeader();  // throws EInOutError
  bool Close();        // false instead of throwing, and when no file is open

  // The length of the finished file (index included) once one more frame of `width` × `height`
  // joins `frameCount` frames that end at `sizeCounter`. In 64 bits, so it never wraps.
  static std::uint64_t LengthWithFrame(std::uint64_t sizeCounter, std::uint64_t frameCount,
                                       std::uint64_t width, std::uint64_t height);

 private:
  static constexpr std::uint32_t HeaderSize = 224;

  // Refuses a frame that would spoil the file, then writes its chunk in one go: the header and
  // the rows that `row` fills (row y into `width` bytes).
  template <typename TFillRow>
  void AppendChunk(std::uint32_t width, std::uint32_t height, const TFillRow& row);
  void WritePending();

  TByteFile FFile;
  std::uint64_t FSizeLimit;
  // The placeholder (its first 224 bytes, all zero), the staging area for pixels (its first 2048
  // bytes) and the block through which the index goes out.
  std::array<std::uint8_t, 65536> FBuffer{};
  // Bytes that a resize leaves as they are: every byte of a chunk is written when it is appended,
  // and clearing each frame's bytes first cost some 6 % of a Y800 run's user time.
  template <typename T>
  struct TUnclearedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = TUnclearedAllocator<U>;
    };
    TUnclearedAllocator() = default;
    template <typename U>
    TUnclearedAllocator(const TUnclearedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* place) noexcept {
      ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* place, Arguments&&... arguments) {
      ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
  };
  // Frame chunks not yet written: the 2048-byte staging blocks of the pixels, gathered into one
  // write per frame, or per GatherWrites bytes.
  std::vector<std::uint8_t, TUnclearedAllocator<std::uint8_t>> FPending;
  std::size_t FGatherBytes = 0;
  std::int32_t FFrameCount = 0;
  std::uint32_t FSize = 0;  // bytes written so far; the file's length after WriteIndex
  std::uint32_t FFrameWidth = 0;
  std::uint32_t FFrameHeight = 0;
  std::uint32_t FChunkSize = 0;  // one frame chunk with its 8-byte header
};
