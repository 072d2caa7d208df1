#include "formats/AviWriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "formats/AviFile.h"
#include "formats/Dib.h"
#include "platform/Exceptions.h"

using namespace avifile;

namespace {

constexpr std::uint32_t FramesPerSecond = 30;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return s;
}

// The part of the file name from its last dot on, dot included; empty without a dot.
std::string Extension(const std::string& path) {
  const std::size_t dot = path.find_last_of("./");
  return dot != std::string::npos && path[dot] == '.' ? path.substr(dot) : std::string();
}

}  // namespace

TAviWriter::TAviWriter(const TScreenSizeQuery& screenSize, std::uint64_t sizeLimit)
    : FSizeLimit(sizeLimit) {
  if (screenSize) {
    const TScreenSize screen = screenSize();
    Height = screen.Height / 10;
    Width = screen.Width / 10;
  }
  FrameTime = 1000;
}

TAviWriter::~TAviWriter() noexcept {
  ReleaseAll();
}

void TAviWriter::ReleaseAll() noexcept {
  if (FEditableStream) AVIStreamRelease(FEditableStream);
  if (FAviStream) AVIStreamRelease(FAviStream);
  FEditableStream = FAviStream = nullptr;
  if (FAviFile) {
    while ((FReferences = AVIFileRelease(FAviFile)) > 0) {
    }
  }
  FAviFile = nullptr;
}

// The fixed message, then what the file layer knows of the cause; an operating-system cause
// also names the file.
std::string TAviWriter::WithReason(const std::string& message, int code) const {
  if (code > 0) return fmt::format("{}: {} ('{}')", message, AviErrorText(code), FileName);
  return fmt::format("{}: {}", message, AviErrorText(code));
}

void TAviWriter::SetWavFileName(const std::string& value) {
  if (Lower(value) == Lower(FWavFileName)) return;
  if (Lower(Extension(value)) != ".wav")
    throw Exception("WavFileName must name a file with the .wav extension");
  FWavFileName = value;
}

void TAviWriter::OpenVideo() {
  // A run that failed half-way leaves its objects open; finish that file before the next one.
  ReleaseAll();
  FFormatSet = false;

  int result =
      AVIFileOpen(FAviFile, FileName, OF_CREATE | OF_WRITE | OF_SHARE_EXCLUSIVE, FSizeLimit);
  if (result != AVIERR_OK)
    throw Exception(WithReason("Failed to create AVI video work file", result));

  TAviStreamInfo info;
  info.fccType = FourCC("vids");
  info.fccHandler = 0;
  info.dwFlags = 0;
  info.dwScale = 1;
  info.dwRate = FramesPerSecond;  // FrameTime does not enter it
  // Width and Height are 32-bit; their product is taken in 64 bits so that it cannot wrap.
  const std::int64_t bufferSize = static_cast<std::int64_t>(Width) * Height * 3;
  info.dwSuggestedBufferSize = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(bufferSize, 0, std::numeric_limits<std::uint32_t>::max()));
  info.rcFrame.left = 0;
  info.rcFrame.top = 0;
  info.rcFrame.right = Width;
  info.rcFrame.bottom = Height;

  result = AVIFileCreateStream(FAviFile, FAviStream, info);
  if (result != AVIERR_OK) throw Exception(WithReason("Failed to create AVI video stream", result));
}

void TAviWriter::AddFrame(const TBitmap& Bitmap, std::int32_t Index) {
  const TDibSizes sizes = GetDIBSizes(Bitmap, TPixelFormat::pf24bit);
  if (sizes.InfoHeaderSize == 0) throw Exception("Failed to retrieve bitmap info");
  std::vector<std::uint8_t>& header = FHeaderBlock;
  std::vector<std::uint8_t>& bits = FPixelBlock;
  header.resize(sizes.InfoHeaderSize);
  bits.resize(sizes.ImageSize);
  // Writing the blocks of a bitmap that could not be converted would put garbage in the file.
  if (!GetDIB(Bitmap, header.data(), bits.data(), TPixelFormat::pf24bit))
    throw Exception("Invalid pixel foramt");
  WriteFrame(header, bits.data(), bits.size(), Index);
}

void TAviWriter::AddDibFrame(const std::uint8_t* bits, std::size_t size, int width, int height,
                             std::int32_t Index) {
  const TDibSizes sizes = DibSizesFor(width, height, 24);
  if (width <= 0 || height <= 0) throw Exception("Invalid bitmap");
  if (sizes.InfoHeaderSize == 0) throw Exception("Failed to retrieve bitmap info");
  if (size != sizes.ImageSize) throw Exception("Invalid pixel foramt");
  if (!FFormatSet) FHeaderBlock = DibInfoHeader(width, height, TPixelFormat::pf24bit).Bytes();
  WriteFrame(FHeaderBlock, bits, size, Index);
}

void TAviWriter::WriteFrame(const std::vector<std::uint8_t>& header, const std::uint8_t* bits,
                            std::size_t size, std::int32_t Index) {
  // The first frame written sets the format, whatever its position: a stream whose frame 0 was
  // skipped must still say what its frames are.
  int result = AVIERR_OK;
  if (!FFormatSet) {
    result =
        AVIStreamSetFormat(FAviStream, 0, header.data(), static_cast<std::int32_t>(header.size()));
    if (result != AVIERR_OK) throw Exception(WithReason("Failed to set AVI stream format", result));
    FFormatSet = true;
  }

  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    result = AVIERR_FILETOOBIG;
  } else {
    std::int32_t samplesWritten = 0, bytesWritten = 0;
    result = AVIStreamWrite(FAviStream, Index, 1, bits, static_cast<std::int32_t>(size),
                            riff::AVIIF_KEYFRAME, &samplesWritten, &bytesWritten);
  }
  if (result != AVIERR_OK)
    throw Exception(WithReason(
        fmt::format("Failed to add frame to AVI. Err={:08X}", static_cast<std::uint32_t>(result)),
        result));
}

void TAviWriter::CloseVideo() {
  const int result = CreateEditableStream(FEditableStream, FAviStream);
  if (result != AVIERR_OK) throw Exception(WithReason("Could not create Video Stream", result));

  AVIStreamRelease(FAviStream);
  FAviStream = nullptr;
  if (FEditableStream) AVIStreamRelease(FEditableStream);
  FEditableStream = nullptr;
  // The last release finishes the file: a failure there (a full disk) must not pass unseen.
  int finished = AVIERR_OK;
  while ((FReferences = AVIFileRelease(FAviFile, &finished)) > 0) {
  }
  FAviFile = nullptr;
  if (finished != AVIERR_OK) throw Exception(WithReason("Failed to write AVI file", finished));
}
