// What the two AVI writers share: little-endian fields appended to a byte buffer, the AVI 1.0
// header block (RIFF, hdrl with avih and one strl, the movi list header), idx1 entries and the
// guard that keeps every 32-bit size field of a file from wrapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/FourCC.h"

namespace riff {

// Every size and offset of an AVI 1.0 file is a 32-bit field, so no file may grow past this.
inline constexpr std::uint64_t MaxFileLength = 0xFFFFFFFFu;

// avih dwFlags and idx1 entry flags.
inline constexpr std::uint32_t AVIF_HASINDEX = 0x10;
inline constexpr std::uint32_t AVIIF_KEYFRAME = 0x10;

// Bytes appended in file order, every number little-endian.
class TRiffBuffer {
 public:
  void Put8(std::uint8_t v) { FBytes.push_back(v); }
  void Put16(std::uint16_t v);
  void Put32(std::uint32_t v);
  void PutFourCC(std::string_view code) { Put32(FourCC(code)); }
  void PutZeros(std::size_t count) { FBytes.insert(FBytes.end(), count, 0); }
  void PutBytes(std::span<const std::uint8_t> bytes) {
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
  }
  // A chunk header: the code and the size of the data that follows.
  void PutChunkHeader(std::string_view code, std::uint32_t size) {
    PutFourCC(code);
    Put32(size);
  }
  // A list header: "LIST", its size (the list type included) and the list type.
  void PutListHeader(std::string_view listType, std::uint32_t size) {
    PutChunkHeader("LIST", size);
    PutFourCC(listType);
  }
  // One 16-byte idx1 entry; `offset` is counted from the "movi" code.
  void PutIndexEntry(std::string_view code, std::uint32_t flags, std::uint32_t offset,
                     std::uint32_t size);

  const std::vector<std::uint8_t>& Bytes() const { return FBytes; }
  std::size_t Size() const { return FBytes.size(); }
  void Clear() { FBytes.clear(); }

 private:
  std::vector<std::uint8_t> FBytes;
};

// The 40-byte bitmap information header that a video stream's "strf" chunk carries.
struct TBitmapInfoHeader {
  static constexpr std::uint32_t Size = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // positive: the rows are stored bottom row first
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;  // 0: uncompressed RGB
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;

  void AppendTo(TRiffBuffer& out) const;
  std::vector<std::uint8_t> Bytes() const;
};

struct TMainHeader {  // "avih"
  std::uint32_t MicroSecPerFrame = 0;
  std::uint32_t MaxBytesPerSec = 0;
  std::uint32_t PaddingGranularity = 0;
  std::uint32_t Flags = 0;
  std::uint32_t TotalFrames = 0;
  std::uint32_t InitialFrames = 0;
  std::uint32_t Streams = 1;
  std::uint32_t SuggestedBufferSize = 0;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
};

struct TStreamHeader {  // "strh"
  std::uint32_t Type = 0;
  std::uint32_t Handler = 0;
  std::uint32_t Flags = 0;
  std::uint16_t Priority = 0;
  std::uint16_t Language = 0;
  std::uint32_t InitialFrames = 0;
  std::uint32_t Scale = 0;
  std::uint32_t Rate = 0;
  std::uint32_t Start = 0;
  std::uint32_t Length = 0;
  std::uint32_t SuggestedBufferSize = 0;
  std::uint32_t Quality = 0;
  std::uint32_t SampleSize = 0;
  std::int16_t FrameLeft = 0, FrameTop = 0, FrameRight = 0, FrameBottom = 0;
};

// Bytes of the header block for a stream format of `formatSize` bytes: RIFF and hdrl up to and
// including the "movi" code. The movi data starts right after it. 224 for a 40-byte format.
std::uint32_t HeaderLength(std::uint32_t formatSize);

// The header block, from "RIFF" to the "movi" code. `fileLength` is the finished file's length
// (the RIFF size is 8 less); `moviSize` the movi list's size, its "movi" code included.
std::vector<std::uint8_t> BuildHeaders(std::uint64_t fileLength, const TMainHeader& main,
                                       const TStreamHeader& stream,
                                       std::span<const std::uint8_t> format,
                                       std::uint64_t moviSize);

// Throws EInOutError naming `fileName` when a file would grow to `length` bytes, beyond `limit`
// (MaxFileLength outside of tests): one of its 32-bit size fields would wrap.
void CheckFileLength(std::uint64_t length, std::uint64_t limit, const std::string& fileName);

}  // namespace riff
