#include "formats/SerReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <utility>

#include "formats/FourCC.h"
#include "formats/FrameDecode.h"
#include "formats/SampleDepth.h"
#include "formats/SerFormat.h"
#include "platform/ByteFile.h"
#include "platform/Exceptions.h"

namespace {

// At most this much of the first frame is looked at to tell the byte order.
constexpr std::size_t ByteOrderSampleBytes = 4 << 20;

// Which byte of the 16-bit samples is the high one, judged from the data; `flagBigEndian` when the
// data shows nothing (a frame of one value). The header's flag cannot be trusted: the format's
// document says 1 for little-endian, yet most capture programs write 0 for their little-endian
// data, and others follow the document. So the data decides:
// - with a declared depth below 16 the high byte of every sample stays below 2^(depth - 8), which
//   the low byte of a real picture does not;
// - a byte that is 0 in every sample while the other is not is the low byte: 8-bit data stored as
//   value x 256 (16-bit data whose every value lies below 256 is the same bytes in the other order,
//   and is read as such 8-bit data too);
// - otherwise the high byte changes far less from one sample to the next than the low byte, which
//   wraps around with every step of 256 (sensor noise alone keeps the low byte busy).
bool DataLooksBigEndian(const std::uint8_t* bytes, std::size_t size, int depth,
                        bool flagBigEndian) {
  std::array<unsigned, 2> largest{0, 0};
  std::array<std::uint64_t, 2> variation{0, 0};
  for (std::size_t at = 0; at + 1 < size; at += 2)
    for (std::size_t lane = 0; lane < 2; ++lane) {
      const unsigned b = bytes[at + lane];
      largest[lane] = std::max(largest[lane], b);
      if (at >= 2)
        variation[lane] +=
            b > bytes[at - 2 + lane] ? b - bytes[at - 2 + lane] : bytes[at - 2 + lane] - b;
    }
  // Lane 0 is the first byte of each sample: the high byte in big-endian data.
  if (depth < 16) {
    const unsigned highest = (1u << (depth - 8)) - 1;
    if ((largest[0] <= highest) != (largest[1] <= highest)) return largest[0] <= highest;
  }
  if ((largest[0] == 0) != (largest[1] == 0)) return largest[1] == 0;
  if (variation[0] != variation[1]) return variation[0] < variation[1];
  return flagBigEndian;
}

// A header text: up to its first zero byte.
std::string HeaderText(const std::uint8_t* field) {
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

struct TSerReader::TState {
  std::unique_ptr<ByteSource> FFile;
  bool FOpen = false;
  std::string FFileName;
  std::uint64_t FFileSize = 0;  // taken when the file is opened
  TVideoLayout FLayout;
  std::uint64_t FFrameBytes = 0;
  std::uint32_t FFrameCount = 0;  // complete frames in the file
  std::vector<std::int64_t> FTimes;
  TCaptureTexts FTexts;
  std::vector<std::uint8_t> FBuffer;  // the frame GetFrame decodes
  std::string FLastError;

  bool Fail(std::string reason) {
    FLastError = std::move(reason);
    return false;
  }
  bool OpenSource(std::unique_ptr<ByteSource> source);
  std::string ReadHeader();
  void ReadTimes(std::uint32_t declaredFrames);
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
  // Every frame lay within the file when it was opened; a frame that no longer does means the
  // file was cut while we read it, an I/O failure rather than damage.
  void ThrowIfCutShort() const {
    if (FFile->Size() < FFileSize)
      throw EInOutError("The file was cut short while it was being read", FFileName);
  }
  bool ReadAt(std::int32_t index, std::uint64_t offset, std::size_t count,
              std::uint8_t* buffer) const {
    if (!InRange(index) || offset > FLayout.BytesNeeded || count > FLayout.BytesNeeded - offset)
      return false;
    if (FFile->ReadAt(FramePosition(index) + offset, buffer, count) == count) return true;
    ThrowIfCutShort();
    return false;
  }
};

bool TSerReader::TState::OpenSource(std::unique_ptr<ByteSource> source) {
  try {
    FFile = std::move(source);
    FFileSize = FFile->Size();
    if (std::string problem = ReadHeader(); !problem.empty()) {
      FLastError = std::move(problem);
    } else {
      if (FFrameCount > 0) FBuffer.resize(FLayout.BytesNeeded);
      FOpen = true;
      FLastError.clear();
      return true;
    }
  } catch (const std::exception& e) {
    FLastError = e.what();
  } catch (...) {
    FLastError = "the file could not be read";
  }
  FFile.reset();
  FOpen = false;
  return false;
}

// Reads the header and works out how the frames are stored: mono 8 or 16 bits, Bayer mosaics,
// RGB and BGR colour. The frame count comes from the file's size when the header gives 0 (a
// capture that crashed) and never counts a frame cut short. Empty text, or why the file cannot be
// read.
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
  samples.Depth = depth > 8 ? depth : 8;
  FLayout.Width = width;
  FLayout.Height = height;
  FLayout.RowStride = static_cast<std::uint64_t>(width) * samples.PixelBytes();
  FLayout.BytesNeeded = FLayout.RowStride * static_cast<std::uint64_t>(height);
  FFrameBytes = FLayout.BytesNeeded;

  const std::uint64_t dataBytes = FFileSize - SerHeaderSize;  // the header arrived whole
  const std::uint64_t complete = std::min<std::uint64_t>(dataBytes / FFrameBytes, 0x7fffffff);
  // A header count of 0 is a capture that crashed before writing it. The time stamps that may
  // follow the frames are no frame: a count from the header ends before them.
  FFrameCount = static_cast<std::uint32_t>(
      declaredFrames == 0 ? complete : std::min<std::uint64_t>(declaredFrames, complete));
  ReadTimes(declaredFrames);
  if (samples.SampleBytes == 1) return {};

  std::vector<std::uint8_t> sample(
      static_cast<std::size_t>(std::min<std::uint64_t>(FFrameBytes, ByteOrderSampleBytes)));
  if (FFrameCount > 0 && file.ReadAt(SerHeaderSize, sample.data(), sample.size()) == sample.size())
    samples.BigEndian =
        DataLooksBigEndian(sample.data(), sample.size(), depth, littleEndianFlag != 0);
  else
    samples.BigEndian = littleEndianFlag != 0;  // as capture programs write it: 0 little-endian
  samples.Depth = MeasureSampleDepth(
      FLayout, FFrameCount, depth,
      [this](std::uint32_t index, std::uint64_t offset, std::size_t count, std::uint8_t* buffer) {
        return FFile->ReadAt(FramePosition(static_cast<std::int32_t>(index)) + offset, buffer,
                             count) == count;
      });
  return {};
}

// The trailer: one time stamp per frame of the header's count, right after the frames. Only a file
// that holds all its frames and all of the trailer has one that can be trusted.
void TSerReader::TState::ReadTimes(std::uint32_t declaredFrames) {
  if (declaredFrames == 0 || FFrameCount != declaredFrames) return;
  const std::uint64_t trailer = SerHeaderSize + std::uint64_t{FFrameCount} * FFrameBytes;
  const std::uint64_t bytes = std::uint64_t{FFrameCount} * 8;
  if (trailer > FFileSize || FFileSize - trailer < bytes) return;
  std::vector<std::uint8_t> stamps(static_cast<std::size_t>(bytes));
  if (FFile->ReadAt(trailer, stamps.data(), stamps.size()) != stamps.size()) return;
  FTimes.resize(FFrameCount);
  for (std::uint32_t f = 0; f < FFrameCount; ++f)
    FTimes[f] = static_cast<std::int64_t>(ReadLE64(&stamps[8 * std::size_t{f}]));
}

TSerReader::TSerReader() : F(std::make_unique<TState>()) {}

TSerReader::~TSerReader() = default;

bool TSerReader::Open(const std::string& fileName) {
  std::string error;
  std::unique_ptr<ByteSource> source = OpenFileSource(fileName, error);
  if (!source) {
    Close();
    return F->Fail(error);
  }
  return Open(std::move(source), fileName);
}

bool TSerReader::Open(std::unique_ptr<ByteSource> source, const std::string& name) {
  Close();
  if (!source) return F->Fail("no data to read");
  F->FFileName = name;
  return F->OpenSource(std::move(source));
}

void TSerReader::Close() {
  F->FFile.reset();
  F->FOpen = false;
}

std::uint32_t TSerReader::FrameCount() const {
  return F->FFrameCount;
}

std::string TSerReader::OpenFileName() const {
  return F->FOpen ? F->FFileName : std::string();
}

const TVideoLayout& TSerReader::Layout() const {
  return F->FLayout;
}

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

bool TSerReader::ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                                std::uint8_t* buffer) {
  return F->ReadAt(Index, offset, count, buffer);
}

bool TSerReader::ConcurrentFrameReads() const {
  return F->FOpen && F->FFile->ConcurrentReadAt();
}

void TSerReader::WillRead(std::int32_t first, std::int32_t end) {
  const TState& s = *F;
  if (first >= end || !s.InRange(first) || !s.InRange(end - 1)) return;
  s.FFile->WillNeed(s.FramePosition(first), s.FramePosition(end) - s.FramePosition(first));
}

bool TSerReader::CheckFrame(std::int32_t Index) {
  TState& s = *F;
  if (!s.CheckIndex(Index)) return false;
  std::uint8_t last = 0;  // all of the frame is there when its last byte is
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

const std::string& TSerReader::LastError() const {
  return F->FLastError;
}

bool TSerReader::BigEndianSamples() const {
  return F->FLayout.Samples.BigEndian;
}
