// An AVIOContext that reads through a ByteSource, so that FFmpeg's demuxers read files opened
// read-only by us and bytes in memory alike (tests and fuzzing). The source's I/O errors, thrown
// as EInOutError, must not cross FFmpeg's C frames: they are caught here, kept, and FFmpeg is
// told of an I/O error; the owner rethrows the kept one once FFmpeg's call has returned.
#pragma once

#include <exception>
#include <memory>

#include "formats/decoded/FfmpegObjects.h"
#include "platform/ByteSource.h"

class TByteSourceIo {
 public:
  explicit TByteSourceIo(std::unique_ptr<ByteSource> source);
  ~TByteSourceIo();
  TByteSourceIo(const TByteSourceIo&) = delete;
  TByteSourceIo& operator=(const TByteSourceIo&) = delete;

  AVIOContext* Context() const { return FContext; }
  ByteSource& Source() const { return *FSource; }
  // Starts reading from the first byte again, with nothing buffered and no error kept.
  void Rewind();
  // Throws the I/O error kept since the last call, if any.
  void RethrowError();

 private:
  static int ReadPacket(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t SeekTo(void* opaque, std::int64_t offset, int whence);

  std::unique_ptr<ByteSource> FSource;
  AVIOContext* FContext = nullptr;
  std::exception_ptr FError;
};
