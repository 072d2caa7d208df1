/*
 * Builds the opening block of an AVI 1.0 file in memory, every number little-endian whatever the
 * host. Fields are appended in order to a TRiffBuffer and nothing is patched afterwards, so each
 * enclosing size has to be worked out before its contents are written. BuildHeaders therefore
 * takes the finished file and movi lengths, and its result must be exactly HeaderLength bytes
 * long. CheckFileLength is the guard that throws; BuildHeaders only asserts the limit.
 */
#include "formats/RiffWriter.h"

#include <cassert>

#include "platform/Exceptions.h"

namespace riff {

namespace {

// Both sizes leave out the 8-byte chunk header. The ten 32-bit fields and 16 reserved bytes that
// BuildHeaders writes make the 56 of avih.
constexpr std::uint32_t MainHeaderSize = 56;
constexpr std::uint32_t StreamHeaderSize = 56;

// RIFF chunks start on even offsets: an odd size takes one pad byte, which the chunk's own size
// field does not count. 41 becomes 42, 40 stays 40.
std::uint32_t Padded(std::uint32_t size) {
  return size + (size & 1);
}

}  // namespace

void TRiffBuffer::Put16(std::uint16_t v) {
  std::uint8_t b[2];
  WriteLE16(b, v);
  FBytes.insert(FBytes.end(), b, b + 2);
}

void TRiffBuffer::Put32(std::uint32_t v) {
  std::uint8_t b[4];
  WriteLE32(b, v);
  FBytes.insert(FBytes.end(), b, b + 4);
}

void TRiffBuffer::PutIndexEntry(std::string_view code, std::uint32_t flags, std::uint32_t offset,
                                std::uint32_t size) {
  PutFourCC(code);
  Put32(flags);
  Put32(offset);
  Put32(size);
}

void TBitmapInfoHeader::AppendTo(TRiffBuffer& out) const {
  out.Put32(Size);
  // The casts keep the two's complement bits: a height of -480 goes out as 0xFFFFFE20.
  out.Put32(static_cast<std::uint32_t>(biWidth));
  out.Put32(static_cast<std::uint32_t>(biHeight));
  out.Put16(biPlanes);
  out.Put16(biBitCount);
  out.Put32(biCompression);
  out.Put32(biSizeImage);
  out.Put32(static_cast<std::uint32_t>(biXPelsPerMeter));
  out.Put32(static_cast<std::uint32_t>(biYPelsPerMeter));
  out.Put32(biClrUsed);
  out.Put32(biClrImportant);
}

std::vector<std::uint8_t> TBitmapInfoHeader::Bytes() const {
  TRiffBuffer out;
  AppendTo(out);
  return out.Bytes();
}

std::uint32_t HeaderLength(std::uint32_t formatSize) {
  // RIFF header and type, hdrl list header, avih, strl list header, strh, strf, movi list header.
  return 12 + 12 + (8 + MainHeaderSize) + 12 + (8 + StreamHeaderSize) + (8 + Padded(formatSize)) +
         12;
}

std::vector<std::uint8_t> BuildHeaders(std::uint64_t fileLength, const TMainHeader& main,
                                       const TStreamHeader& stream,
                                       std::span<const std::uint8_t> format,
                                       std::uint64_t moviSize) {
  // Callers hold files below MaxFileLength (CheckFileLength), so every size here fits 32 bits.
  assert(fileLength >= 8 && fileLength <= MaxFileLength && moviSize <= MaxFileLength);
  const auto formatSize = static_cast<std::uint32_t>(format.size());
  // A list's size counts its 4-byte type but not its own code and size field, hence the leading 4
  // and the 8 added for strl inside hdrl. A 40-byte format gives 116 for strl and 192 for hdrl.
  const std::uint32_t strlSize = 4 + (8 + StreamHeaderSize) + (8 + Padded(formatSize));
  const std::uint32_t hdrlSize = 4 + (8 + MainHeaderSize) + (8 + strlSize);

  TRiffBuffer out;
  out.PutChunkHeader("RIFF", static_cast<std::uint32_t>(fileLength - 8));
  out.PutFourCC("AVI ");
  out.PutListHeader("hdrl", hdrlSize);

  out.PutChunkHeader("avih", MainHeaderSize);
  out.Put32(main.MicroSecPerFrame);
  out.Put32(main.MaxBytesPerSec);
  out.Put32(main.PaddingGranularity);
  out.Put32(main.Flags);
  out.Put32(main.TotalFrames);
  out.Put32(main.InitialFrames);
  out.Put32(main.Streams);
  out.Put32(main.SuggestedBufferSize);
  out.Put32(main.Width);
  out.Put32(main.Height);
  out.PutZeros(16);  // dwReserved

  out.PutListHeader("strl", strlSize);
  out.PutChunkHeader("strh", StreamHeaderSize);
  out.Put32(stream.Type);
  out.Put32(stream.Handler);
  out.Put32(stream.Flags);
  out.Put16(stream.Priority);
  out.Put16(stream.Language);
  out.Put32(stream.InitialFrames);
  out.Put32(stream.Scale);
  out.Put32(stream.Rate);
  out.Put32(stream.Start);
  out.Put32(stream.Length);
  out.Put32(stream.SuggestedBufferSize);
  out.Put32(stream.Quality);
  out.Put32(stream.SampleSize);
  for (std::int16_t edge :
       {stream.FrameLeft, stream.FrameTop, stream.FrameRight, stream.FrameBottom})
    out.Put16(static_cast<std::uint16_t>(edge));

  out.PutChunkHeader("strf", formatSize);
  out.PutBytes(format);
  // The strf size stays unpadded; this byte puts the movi list on an even offset, as HeaderLength
  // expects.
  if (formatSize & 1) out.Put8(0);

  out.PutListHeader("movi", static_cast<std::uint32_t>(moviSize));
  assert(out.Size() == HeaderLength(formatSize));
  return out.Bytes();
}

void CheckFileLength(std::uint64_t length, std::uint64_t limit, const std::string& fileName) {
  // A length equal to the limit passes, since 0xFFFFFFFF still fits the field.
  if (length > limit)
    throw EInOutError(
        "Cannot add the frame: the AVI file would grow past 4 GiB, the limit of its 32-bit sizes",
        fileName);
}

}  // namespace riff
