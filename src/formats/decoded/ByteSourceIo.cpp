/*
 * Lets FFmpeg read from a ByteSource: an AVIOContext calls back into ReadPacket and SeekTo, which
 * use the source this object owns. C++ exceptions must not pass through FFmpeg's C code, so the
 * callbacks store them in FError and return an error code. The caller uses RethrowError after a
 * library call to raise the stored one.
 */
#include "formats/decoded/ByteSourceIo.h"

#include <cstdio>
#include <new>

extern "C" {
#include <libavutil/mem.h>
}

namespace {
constexpr int BufferBytes = 64 << 10;
}

// The buffer comes from av_malloc because the library may free or replace it. The context keeps
// `this`, so the object must stay at its address.
TByteSourceIo::TByteSourceIo(std::unique_ptr<ByteSource> source) : FSource(std::move(source)) {
  auto* buffer = static_cast<std::uint8_t*>(Ffmpeg().av_malloc(BufferBytes));
  if (!buffer) throw std::bad_alloc();
  FContext =
      Ffmpeg().avio_alloc_context(buffer, BufferBytes, 0, this, &ReadPacket, nullptr, &SeekTo);
  if (!FContext) {
    Ffmpeg().av_free(buffer);
    throw std::bad_alloc();
  }
  // Reads may be asked for at any position; a file held in memory has no cost to seeking.
  FContext->seekable = AVIO_SEEKABLE_NORMAL;
}

TByteSourceIo::~TByteSourceIo() {
  // Frees the context's current buffer, which may no longer be the one allocated above;
  // avio_context_free does not free it.
  if (FContext) Ffmpeg().av_freep(&FContext->buffer);
  Ffmpeg().avio_context_free(&FContext);
}

void TByteSourceIo::Rewind() {
  // Cleared before the seek, so an exception SeekTo stores during it is kept.
  FError = nullptr;
  Ffmpeg().avio_seek(FContext, 0, SEEK_SET);
  FContext->eof_reached = 0;
  FContext->error = 0;
}

void TByteSourceIo::RethrowError() {
  // The exchange empties FError, so each stored exception is thrown once.
  if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
}

int TByteSourceIo::ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
  auto& self = *static_cast<TByteSourceIo*>(opaque);
  try {
    const std::size_t got = self.FSource->Read(buffer, static_cast<std::size_t>(size));
    // FFmpeg expects AVERROR_EOF at the end, not a count of 0.
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
  } catch (...) {
    self.FError = std::current_exception();
    return AVERROR(EIO);
  }
}

std::int64_t TByteSourceIo::SeekTo(void* opaque, std::int64_t offset, int whence) {
  auto& self = *static_cast<TByteSourceIo*>(opaque);
  try {
    ByteSource& source = *self.FSource;
    // AVSEEK_FORCE is a flag bit added to whence; left in, it would defeat the comparisons below.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(source.Size());
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
      base = static_cast<std::int64_t>(source.Position());
    else if (whence == SEEK_END)
      base = static_cast<std::int64_t>(source.Size());
    else if (whence != SEEK_SET)
      return AVERROR(EINVAL);
    // Positions past the end are allowed (reads there deliver nothing); before the start are not.
    if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset))
      return AVERROR(EINVAL);
    // From position 100, an offset of -100 arrives here as 0, while -101 was refused above.
    source.Seek(static_cast<std::uint64_t>(base + offset));
    return base + offset;
  } catch (...) {
    self.FError = std::current_exception();
    return AVERROR(EIO);
  }
}
