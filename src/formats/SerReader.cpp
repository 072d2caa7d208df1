/*
 * Reads SER captures. ReadStructure calls ReadHeader, which refuses an unusable header, fills
 * FLayout from a good one and lets SerStructureOf settle the frame count and times. Two-byte
 * samples then go through TakeSamples, which picks byte order and depth from the pixel data. The
 * results live in TState, held through F, and the public methods answer from them. FFrameCount
 * guards frame access: while it is 0 or FOpen is false, InRange refuses every index, so the frame
 * size and buffer are not used.
 */
#include "formats/SerReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <utility>

#include "formats/FourCC.h"
#include "formats/FrameDecode.h"
#include "formats/SampleEvidence.h"
#include "formats/SerFormat.h"
#include "formats/SerStructure.h"
#include "platform/ByteFile.h"
#include "platform/Exceptions.h"

namespace {

// A header text: up to its first zero byte.
std::string HeaderText(const std::uint8_t* field) {
  // A text that fills the field has no zero byte: the search then stops at SerTextSize and the
  // whole field is taken.
  const auto* end = std::find(field, field + SerTextSize, std::uint8_t{0});
  return std::string(field, end);
}

}  // namespace

bool IsSerFile(ByteSource& file) {
  std::array<char, SerFileId.size()> id;
  file.Seek(0);
  return file.ReadExact(id.data(), id.size()) &&
         std::memcmp(id.data(), SerFileId.data(), id.size()) == 0;
}

struct TSerReader::TState final : TReaderState {
  TVideoLayout FLayout;
  std::uint64_t FFrameBytes = 0;
  std::uint32_t FFrameCount = 0;  // complete frames in the file
  std::vector<std::int64_t> FTimes;
  TCaptureTexts FTexts;
  std::vector<std::uint8_t> FBuffer;  // the frame GetFrame decodes

  std::string ReadStructure() override;
  std::string ReadHeader();
  void TakeSamples(int declaredDepth, bool flagBigEndian);
  // Widened to 64 bits before the multiplication, since a capture may pass 4 GiB. With 640 x 480
  // frames of one byte a pixel, frame 2 starts at 178 + 2 * 307200 = 614578.
  std::uint64_t FramePosition(std::int32_t index) const {
    return SerHeaderSize + static_cast<std::uint64_t>(index) * FFrameBytes;
  }
  bool InRange(std::int32_t index) const {
    return FOpen && index >= 0 && static_cast<std::uint32_t>(index) < FFrameCount;
  }
  bool CheckIndex(std::int32_t index) {
    if (!FOpen) return Fail("no video is open");
    if (!InRange(index))
      return Fail(
          fmt::format("frame {} is out of range (the video has {} frames)", index, FFrameCount));
    return true;
  }
  bool ReadAt(std::int32_t index, std::uint64_t offset, std::size_t count,
              std::uint8_t* buffer) const {
    // The offset is tested first so that the subtraction cannot wrap; offset + count could. With
    // frames of 1000 bytes, 20 bytes from offset 990 are refused because only 10 are left.
    if (!InRange(index) || offset > FLayout.BytesNeeded || count > FLayout.BytesNeeded - offset)
      return false;
    if (FFile->ReadAt(FramePosition(index) + offset, buffer, count) == count) return true;
    ThrowIfCutShort();
    return false;
  }
};

std::string TSerReader::TState::ReadStructure() {
  std::string problem = ReadHeader();
  // GetFrame reads a whole frame into this buffer without checking its size. With no frames
  // nothing is allocated, as CheckIndex refuses each index first.
  if (problem.empty() && FFrameCount > 0) FBuffer.resize(FLayout.BytesNeeded);
  return problem;
}

// Reads the header and works out how the frames are stored: mono 8 or 16 bits, Bayer mosaics,
// RGB and BGR colour. The frame count and the times are what the file's size shows them to be
// (SerStructure.h). Empty text, or why the file cannot be read.
std::string TSerReader::TState::ReadHeader() {
  FLayout = TVideoLayout{};
  FFrameCount = 0;
  FTimes.clear();
  FTexts = TCaptureTexts{};
  std::array<std::uint8_t, SerHeaderSize> header;
  ByteSource& file = *FFile;
  file.Seek(0);
  if (!file.ReadExact(header.data(), header.size())) return "the SER file's header is cut short";
  if (std::memcmp(header.data(), SerFileId.data(), SerFileId.size()) != 0) return "not a SER file";
  const auto field = [&](std::size_t at) {
    return static_cast<std::int32_t>(ReadLE32(&header[at]));
  };
  const std::int32_t colour = field(ser_field::ColorId);
  const std::int32_t littleEndianFlag = field(ser_field::LittleEndian);
  const std::int32_t width = field(ser_field::Width);
  const std::int32_t height = field(ser_field::Height);
  const std::int32_t depth = field(ser_field::PixelDepth);
  // Handed on as a signed number: 0xFFFFFFFF reaches SerStructureOf as -1, which it treats as no
  // count at all.
  const std::uint32_t declaredFrames = ReadLE32(&header[ser_field::FrameCount]);

  TSampleFormat& samples = FLayout.Samples;
  if (BayerPatternForSerColorId(colour) != TBayerPattern::None) {
    samples.Kind = TSampleKind::Bayer;
    samples.Pattern = BayerPatternForSerColorId(colour);
  } else if (colour == SerColorMono || (colour >= SerColorCyym && colour <= SerColorMyyc)) {
    // The mosaics of complementary colours are rare: read as mono, one grey per photosite.
    samples.Kind = TSampleKind::Mono;
  } else if (colour == SerColorRgb || colour == SerColorBgr) {
    samples.Kind = colour == SerColorRgb ? TSampleKind::Rgb : TSampleKind::Bgr;
  } else {
    return fmt::format("the SER colour ID {} is not supported", colour);
  }
  if (depth < 1 || depth > 16)
    return fmt::format("the SER pixel depth {} is not usable (1 to 16 bits)", depth);
  // A zero side would make the frame size 0, and SerStructureOf divides by it.
  if (width <= 0 || height <= 0)
    return fmt::format("the frame size {} x {} is not usable", width, height);
  if (width > TBitmap::MaxSide || height > TBitmap::MaxSide)
    return fmt::format("the frame size {} x {} is too large (at most {} pixels a side)", width,
                       height, TBitmap::MaxSide);
  FTexts.Observer = HeaderText(&header[ser_field::Observer]);
  FTexts.Instrument = HeaderText(&header[ser_field::Instrument]);
  FTexts.Telescope = HeaderText(&header[ser_field::Telescope]);
  FTexts.DateTime = static_cast<std::int64_t>(ReadLE64(&header[ser_field::DateTime]));
  FTexts.DateTimeUtc = static_cast<std::int64_t>(ReadLE64(&header[ser_field::DateTimeUtc]));

  // Both sides are at most TBitmap::MaxSide: no product below overflows 64 bits.
  samples.SampleBytes = depth > 8 ? 2 : 1;
  // Depths below 8 are taken as full bytes: 5 gives one byte and depth 8, while 12 gives two bytes
  // and depth 12, which TakeSamples may still change.
  samples.Depth = depth > 8 ? depth : 8;
  FLayout.Width = width;
  FLayout.Height = height;
  FLayout.RowStride = static_cast<std::uint64_t>(width) * samples.PixelBytes();
  FLayout.BytesNeeded = FLayout.RowStride * static_cast<std::uint64_t>(height);
  FFrameBytes = FLayout.BytesNeeded;

  // The header was read in full, so the data size does not go below 0. SerStructureOf counts
  // offsets from the first frame, hence the header size added in the callback.
  TSerStructure structure = SerStructureOf(
      FFileSize - SerHeaderSize, FFrameBytes, static_cast<std::int32_t>(declaredFrames),
      [this](std::uint64_t offset, std::size_t count, std::uint8_t* buffer) {
        return FFile->ReadAt(SerHeaderSize + offset, buffer, count) == count;
      });
  // To be set before TakeSamples, which chooses its frames by this count and appends to the notes
  // assigned below.
  FFrameCount = structure.Frames;
  FTimes = std::move(structure.Times);
  FLayout.Notes = std::move(structure.Notes);
  if (samples.SampleBytes == 2)
    TakeSamples(depth, littleEndianFlag != 0);
  else if (FChoice.Depth != 0 || FChoice.ByteOrder != TSampleChoice::TOrder::FromData)
    FLayout.Notes.push_back(
        "the samples are 8-bit: the byte order or depth asked for does not apply");
  return {};
}

// The byte order and depth of 2-byte samples, from the data of frames spread through the capture
// unless the user named them. The header's flag cannot be trusted: the format's document says 1
// for little-endian, yet most capture programs write 0 for their little-endian data, and others
// follow the document; it decides only when the data shows nothing (frames of one value).
void TSerReader::TState::TakeSamples(int declaredDepth, bool flagBigEndian) {
  TSampleFormat& samples = FLayout.Samples;
  // Reads FFile directly: ReadAt would refuse while FOpen is false and would call ThrowIfCutShort
  // on a short read, where here false is enough.
  const std::vector<TFrameSamples> frames = GatherFrameSamples(
      FLayout, FFrameCount,
      [this](std::uint32_t index, std::uint64_t offset, std::size_t count, std::uint8_t* buffer) {
        return FFile->ReadAt(FramePosition(static_cast<std::int32_t>(index)) + offset, buffer,
                             count) == count;
      });
  const TByteOrderVerdict shown = ByteOrderShownBy(frames, declaredDepth);
  const bool dataBig =
      shown == TByteOrderVerdict::Unknown ? flagBigEndian : shown == TByteOrderVerdict::Big;
  const auto orderName = [](bool big) { return big ? "big-endian" : "little-endian"; };
  std::vector<TFrameSamples> measured = frames;
  // The order asked for wins over the data. The note appears only when the data did show an order;
  // on Unknown, dataBig merely repeats the header's flag.
  if (FChoice.ByteOrder != TSampleChoice::TOrder::FromData) {
    samples.BigEndian = FChoice.ByteOrder == TSampleChoice::TOrder::Big;
    if (shown != TByteOrderVerdict::Unknown && dataBig != samples.BigEndian)
      FLayout.Notes.push_back(fmt::format("the samples read as {}; taken as {} as asked",
                                          orderName(dataBig), orderName(samples.BigEndian)));
  } else {
    samples.BigEndian = dataBig;
    const std::vector<std::uint32_t> against =
        FramesAgainstByteOrder(frames, declaredDepth, dataBig);
    if (!against.empty())
      FLayout.Notes.push_back(fmt::format(
          "{} of the {} looked at read as {}, unlike the rest: all frames are read as {}",
          FrameListText(against), frames.size(), orderName(!dataBig), orderName(dataBig)));
    // Their samples, read in the wrong order for them, say nothing of the depth.
    std::erase_if(measured, [&](const TFrameSamples& f) {
      return std::find(against.begin(), against.end(), f.Frame) != against.end();
    });
  }
  // The byte order must be settled by now: 4095 (0x0FFF) read the wrong way round is 0xFF0F, or
  // 65295, and would pass for a much deeper sample.
  const unsigned largest = LargestSample(measured, samples.BigEndian);
  samples.Depth =
      FChoice.Depth != 0 ? FChoice.Depth : DepthForLargestSample(largest, declaredDepth);
  // A bit left after the shift is beyond the declared depth: with 12 bits, 4095 >> 12 is 0, but
  // 5000 >> 12 is 1. At 16 declared bits a 2-byte sample cannot go beyond.
  if (FChoice.Depth == 0 && declaredDepth < 16 && largest >> declaredDepth != 0)
    FLayout.Notes.push_back(
        fmt::format("samples reach {}, beyond the {} bits the header declares: read as {} bits",
                    largest, declaredDepth, samples.Depth));
}

TSerReader::TSerReader() : TSerReader(new TState) {}

// The base class owns the state; F is the same object under its full type. Delegating lets one new
// TState reach both.
TSerReader::TSerReader(TState* state) : TFileVideoSource(state), F(state) {}

std::uint32_t TSerReader::FrameCount() const {
  return F->FFrameCount;
}

const TVideoLayout& TSerReader::Layout() const {
  return F->FLayout;
}

// Decodes by way of FBuffer, which each call that reads a frame overwrites, so two calls on one
// reader must not overlap. Bitmap takes its new format and size before the read, so a failed read
// leaves it changed.
bool TSerReader::GetFrame(std::int32_t Index, TBitmap& Bitmap) {
  TState& s = *F;
  if (!s.CheckIndex(Index)) return false;
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  Bitmap.SetSize(s.FLayout.Width, s.FLayout.Height);
  if (!s.ReadAt(Index, 0, s.FLayout.BytesNeeded, s.FBuffer.data()))
    return s.Fail(fmt::format("frame {} is shorter than its size", Index));
  DecodeFrame(s.FLayout, s.FBuffer.data(), Bitmap);
  s.FLastError.clear();
  return true;
}

bool TSerReader::FrameReadable(std::int32_t Index) {
  return F->InRange(Index);
}

// Gives the bytes as stored, undecoded, with offset counted from the frame's start. A refused
// range records no message, unlike in GetFrame.
bool TSerReader::ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                                std::uint8_t* buffer) {
  return F->ReadAt(Index, offset, count, buffer);
}

void TSerReader::WillRead(std::int32_t first, std::int32_t end) {
  const TState& s = *F;
  // end is one past the last frame wanted: 10 and 20 span ten frame sizes. It may equal the frame
  // count, so InRange looks at end - 1, which cannot overflow once first < end holds.
  if (first >= end || !s.InRange(first) || !s.InRange(end - 1)) return;
  s.FFile->WillNeed(s.FramePosition(first), s.FramePosition(end) - s.FramePosition(first));
}

bool TSerReader::CheckFrame(std::int32_t Index) {
  TState& s = *F;
  if (!s.CheckIndex(Index)) return false;
  std::uint8_t last = 0;  // all of the frame is there when its last byte is
  // BytesNeeded is at least 1, since both sides are above 0, so the offset cannot wrap.
  if (!s.ReadAt(Index, s.FLayout.BytesNeeded - 1, 1, &last))
    return s.Fail(fmt::format("frame {} is shorter than its size", Index));
  s.FLastError.clear();
  return true;
}

const std::vector<std::int64_t>& TSerReader::Times() const {
  return F->FTimes;
}

const TCaptureTexts& TSerReader::Texts() const {
  return F->FTexts;
}

bool TSerReader::BigEndianSamples() const {
  return F->FLayout.Samples.BigEndian;
}
