#include "formats/tinyAviWriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"

namespace {

constexpr std::uint32_t Y800FramesPerSecond = 10;

}  // namespace

TTinyAviWriter::TTinyAviWriter(std::uint64_t sizeLimit) : FSizeLimit(sizeLimit) {}

TTinyAviWriter::~TTinyAviWriter() noexcept = default;

std::uint64_t TTinyAviWriter::LengthWithFrame(std::uint64_t sizeCounter, std::uint64_t frameCount,
                                              std::uint64_t width, std::uint64_t height) {
  const std::uint64_t chunkSize = width * height + 8;
  const std::uint64_t frames = frameCount + 1;
  return sizeCounter + chunkSize + 8 + 16 * frames;  // the frame, then "idx1" with every entry
}

bool TTinyAviWriter::Open(const std::string& FileName) {
  // A writer serves one file; should it be opened again, it starts that file afresh rather than
  // describing it with the counts of the one before.
  FFrameCount = 0;
  FFrameWidth = FFrameHeight = FChunkSize = 0;
  FSize = HeaderSize;
  FPending.clear();
  try {
    FFile.Create(FileName);
    std::fill_n(FBuffer.begin(), HeaderSize, std::uint8_t{0});
    FFile.Write(FBuffer.data(), HeaderSize);
    return true;
  } catch (const Exception&) {
    try {
      FFile.Close();
    } catch (const Exception&) {
      // Already failed; the result says so.
    }
    return false;
  }
}

void TTinyAviWriter::AddFrame(const TBitmap& Bitmap) {
  if (Bitmap.PixelFormat() != TPixelFormat::pf24bit)
    throw EInOutError("Cannot add a frame that is not 24 bits per pixel", FFile.FileName());
  // The green byte of every pixel, top row first.
  AppendChunk(static_cast<std::uint32_t>(Bitmap.Width()),
              static_cast<std::uint32_t>(Bitmap.Height()),
              [&](std::uint32_t y, std::uint32_t width, std::uint8_t* out) {
                const std::uint8_t* row = Bitmap.ScanLine(static_cast<int>(y));
                for (std::uint32_t x = 0; x < width; ++x) out[x] = row[3 * x + 1];
              });
}

void TTinyAviWriter::AddGreyFrame(const TBitmap& Green) {
  if (Green.PixelFormat() != TPixelFormat::pf8bit)
    throw EInOutError("Cannot add a grey frame that is not 8 bits per pixel", FFile.FileName());
  AppendChunk(static_cast<std::uint32_t>(Green.Width()), static_cast<std::uint32_t>(Green.Height()),
              [&](std::uint32_t y, std::uint32_t width, std::uint8_t* out) {
                std::memcpy(out, Green.ScanLine(static_cast<int>(y)), width);
              });
}

template <typename TFillRow>
void TTinyAviWriter::AppendChunk(std::uint32_t width, std::uint32_t height, const TFillRow& row) {
  // Everything that could make the file wrong is refused before a byte of the frame is written,
  // so what is on disk stays a file that WriteIndex and WriteHeader can finish.
  // One chunk size describes every frame in the headers and the index.
  if (FFrameCount > 0 && (width != FFrameWidth || height != FFrameHeight))
    throw EInOutError(fmt::format("Cannot add a {} x {} frame to a file of {} x {} frames", width,
                                  height, FFrameWidth, FFrameHeight),
                      FFile.FileName());
  riff::CheckFileLength(
      LengthWithFrame(FSize, static_cast<std::uint64_t>(FFrameCount), width, height), FSizeLimit,
      FFile.FileName());

  const std::uint32_t pixels = width * height;
  const std::size_t at = FPending.size();
  FPending.resize(at + 8 + static_cast<std::size_t>(pixels));
  std::uint8_t* chunk = FPending.data() + at;
  WriteLE32(chunk, FourCC("00db"));
  WriteLE32(chunk + 4, pixels);
  for (std::uint32_t y = 0; y < height; ++y)
    row(y, width, chunk + 8 + static_cast<std::size_t>(y) * width);
  if (FPending.size() >= FGatherBytes) WritePending();

  FFrameWidth = width;
  FFrameHeight = height;
  FChunkSize = pixels + 8;
  FSize += FChunkSize;
  ++FFrameCount;
}

void TTinyAviWriter::GatherWrites(std::size_t bytes) {
  FGatherBytes = bytes;
  FPending.reserve(bytes + 65536);
}

void TTinyAviWriter::WritePending() {
  if (FPending.empty()) return;
  try {
    FFile.Write(FPending.data(), FPending.size());
  } catch (...) {
    FPending.clear();  // never written twice
    throw;
  }
  FPending.clear();
}

void TTinyAviWriter::WriteIndex() {
  WritePending();
  const auto frames = static_cast<std::uint32_t>(FFrameCount);
  std::uint8_t chunkHeader[8];
  WriteLE32(chunkHeader, FourCC("idx1"));
  WriteLE32(chunkHeader + 4, 16 * frames);
  FFile.Write(chunkHeader, sizeof chunkHeader);

  std::size_t used = 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    std::uint8_t* entry = FBuffer.data() + used;
    WriteLE32(entry, FourCC("00db"));
    WriteLE32(entry + 4, riff::AVIIF_KEYFRAME);
    WriteLE32(entry + 8, 4 + i * FChunkSize);  // counted from the "movi" code
    WriteLE32(entry + 12, FChunkSize - 8);
    used += 16;
    if (used == FBuffer.size()) {
      FFile.Write(FBuffer.data(), used);
      used = 0;
    }
  }
  if (used > 0) FFile.Write(FBuffer.data(), used);
  FSize += 8 + 16 * frames;
}

void TTinyAviWriter::WriteHeader() {
  WritePending();
  FFile.Seek(0);
  const auto frames = static_cast<std::uint32_t>(FFrameCount);

  riff::TMainHeader main;
  main.MicroSecPerFrame = 1000000 / Y800FramesPerSecond;
  main.MaxBytesPerSec = 1048576;
  main.PaddingGranularity = 1;
  main.Flags = 0;  // no AVIF_HASINDEX, although the index follows the frames
  main.TotalFrames = frames;
  main.Streams = 1;
  main.SuggestedBufferSize = FChunkSize;
  main.Width = FFrameWidth;
  main.Height = FFrameHeight;

  riff::TStreamHeader stream;
  stream.Type = FourCC("vids");
  stream.Handler = FourCC("Y800");
  stream.Scale = 1;
  stream.Rate = Y800FramesPerSecond;
  stream.Length = frames;
  stream.SuggestedBufferSize = FChunkSize;
  stream.SampleSize = FChunkSize;  // the chunk with its 8-byte header, as the layout has it

  riff::TBitmapInfoHeader format;
  format.biWidth = static_cast<std::int32_t>(FFrameWidth);
  format.biHeight =
      static_cast<std::int32_t>(FFrameHeight);  // positive: Y800 rows run top down
                                                // whatever the sign, as in other YUV formats
  format.biBitCount = 8;
  format.biCompression = FourCC("Y800");
  format.biSizeImage = FFrameWidth * FFrameHeight;
  format.biXPelsPerMeter = 100000;
  format.biYPelsPerMeter = 100000;

  const std::uint64_t moviSize = static_cast<std::uint64_t>(frames) * FChunkSize + 4;
  const std::vector<std::uint8_t> header =
      riff::BuildHeaders(FSize, main, stream, format.Bytes(), moviSize);
  FFile.Write(header.data(), header.size());
}

bool TTinyAviWriter::Close() {
  if (!FFile.IsOpen()) return false;
  try {
    WritePending();
    FFile.Close();
    return true;
  } catch (const Exception&) {
    return false;
  }
}
