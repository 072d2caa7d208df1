/*
 * Writes SER files. Open checks the header, creates a temporary file and writes the header with a
 * zero frame count. AddFrame sends frames out directly or gathers them in FPending, keeping times
 * in FTimes. Finish writes what is pending, the times and the count, then commits the final name.
 * FOutput marks an open file: AddFrame and Finish refuse without it. The writing steps run through
 * Guarded, which on failure calls Abandon and so closes the writer.
 */
#include "formats/SerWriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "formats/FourCC.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

namespace {

constexpr bool HostIsLittleEndian = std::endian::native == std::endian::little;

// Times go out in blocks of this many.
constexpr std::size_t TimesPerWrite = 8192;

bool WritableColorId(std::int32_t id) {
  return id == SerColorMono || (id >= SerColorRggb && id <= SerColorBggr) ||
         (id >= SerColorCyym && id <= SerColorMyyc) || id == SerColorRgb || id == SerColorBgr;
}

// Why `header` describes no frame this writer can write (and our reader read), or "".
std::string HeaderFault(const TSerHeader& header) {
  if (!WritableColorId(header.ColorId))
    return fmt::format("Cannot write a SER file of colour ID {}", header.ColorId);
  if (header.PixelDepth < 1 || header.PixelDepth > 16)
    return fmt::format("Cannot write a SER file of pixel depth {} (1 to 16 bits)",
                       header.PixelDepth);
  if (header.Width <= 0 || header.Height <= 0 || header.Width > TBitmap::MaxSide ||
      header.Height > TBitmap::MaxSide)
    return fmt::format("Cannot write a SER file of {} x {} frames (1 to {} pixels a side)",
                       header.Width, header.Height, TBitmap::MaxSide);
  return {};
}

// A text longer than the field is cut at SerTextSize bytes and then has no closing zero, which
// HeaderText in the reader allows for.
void PutText(std::uint8_t* field, const std::string& text) {
  std::memcpy(field, text.data(), std::min(text.size(), SerTextSize));  // the rest stays zero
}

std::array<std::uint8_t, SerHeaderSize> EncodeHeader(const TSerHeader& header) {
  std::array<std::uint8_t, SerHeaderSize> bytes{};
  std::memcpy(bytes.data(), SerFileId.data(), SerFileId.size());
  const auto put32 = [&](std::size_t at, std::int32_t value) {
    WriteLE32(&bytes[at], static_cast<std::uint32_t>(value));
  };
  put32(ser_field::LuId, 0);
  put32(ser_field::ColorId, header.ColorId);
  put32(ser_field::LittleEndian, 0);  // little-endian samples, as capture programs mark them
  put32(ser_field::Width, header.Width);
  put32(ser_field::Height, header.Height);
  put32(ser_field::PixelDepth, header.PixelDepth);
  put32(ser_field::FrameCount, 0);  // Finish writes the count
  PutText(&bytes[ser_field::Observer], header.Observer);
  PutText(&bytes[ser_field::Instrument], header.Instrument);
  PutText(&bytes[ser_field::Telescope], header.Telescope);
  WriteLE64(&bytes[ser_field::DateTime], static_cast<std::uint64_t>(header.DateTime));
  WriteLE64(&bytes[ser_field::DateTimeUtc], static_cast<std::uint64_t>(header.DateTimeUtc));
  return bytes;
}

}  // namespace

TSerWriter::TSerWriter(std::uint32_t frameLimit) : FFrameLimit(frameLimit) {}

TSerWriter::~TSerWriter() {
  Abandon();
}

// Runs a step that writes to the file. When it fails, the file is abandoned (the temporary file
// removed) and the failure names the final file, which is the one the user knows.
template <typename TStep>
void TSerWriter::Guarded(const TStep& step) {
  try {
    step();
  } catch (const EInOutError& e) {
    Abandon();
    // Code 0 gives no system reason to rebuild the message from, so the exception goes on as it
    // is. Abandon leaves FFinalName alone, so it can still be named below.
    if (e.ErrorCode() == 0) throw;
    throw EInOutError(e.ErrorCode(), e.Operation(), FFinalName);
  } catch (...) {
    Abandon();
    throw;
  }
}

void TSerWriter::Open(const std::string& fileName, const TSerHeader& header, bool withTimes) {
  Abandon();
  FFinalName = fileName;
  FFramesWritten = 0;
  if (const std::string fault = HeaderFault(header); !fault.empty())
    throw EInOutError(fault, fileName);

  FWithTimes = withTimes;
  FTwoByteSamples = SerSampleBytes(header.PixelDepth) == 2;
  // Both sides are at most TBitmap::MaxSide: the product cannot overflow.
  FFrameSamples = static_cast<std::size_t>(header.Width) * static_cast<std::size_t>(header.Height) *
                  static_cast<std::size_t>(SerPlanes(header.ColorId));
  // For 640 x 480 RGB at 12 bits: 640 * 480 * 3 = 921600 samples, 1843200 bytes.
  FFrameBytes = FFrameSamples * (FTwoByteSamples ? 2 : 1);
  FOutput.emplace(fileName);
  Guarded([&] {
    // FPending holds less than GatherBytes when a frame arrives, so with frames up to that size it
    // never has to grow.
    FPending.reserve(std::min(FFrameBytes, GatherBytes) + GatherBytes);
    FFile.Create(FOutput->TempName());
    const auto bytes = EncodeHeader(header);
    FFile.Write(bytes.data(), bytes.size());
  });
}

void TSerWriter::AddFrame(const void* samples, std::int64_t time) {
  if (!FOutput) throw EInOutError("Cannot add a frame to a SER file that is not open", FFinalName);
  // Refused before a byte is written: the file stays one that Finish can complete.
  if (FFramesWritten >= FFrameLimit)
    throw EInOutError(fmt::format("Cannot add frame {}: a SER file holds at most {} frames",
                                  std::uint64_t{FFramesWritten} + 1, FFrameLimit),
                      FFinalName);
  Guarded([&] {
    if (FWithTimes) FTimes.push_back(time);
    const auto* bytes = static_cast<const std::uint8_t*>(samples);
    const bool storedAsGiven = !FTwoByteSamples || HostIsLittleEndian;
    // Direct only while nothing is pending, or the frame would land ahead of earlier ones.
    if (storedAsGiven && FPending.empty() && FFrameBytes >= DirectWriteBytes) {
      FFile.Write(bytes, FFrameBytes);
    } else if (storedAsGiven) {
      FPending.insert(FPending.end(), bytes, bytes + FFrameBytes);
    } else {
      const std::size_t at = FPending.size();
      FPending.resize(at + FFrameBytes);
      const auto* values = static_cast<const std::uint16_t*>(samples);
      // Low byte first whatever the host: 0x1234 is stored as 34 12.
      for (std::size_t i = 0; i < FFrameSamples; ++i) WriteLE16(&FPending[at + 2 * i], values[i]);
    }
    // Frames of 10000 bytes are written out at the 105th, when 1050000 bytes pass the 1048576 of
    // GatherBytes.
    if (FPending.size() >= GatherBytes) WritePending();
    ++FFramesWritten;
  });
}

// Clearing keeps the vector's capacity for the next frames. If the write throws, the bytes stay
// until Abandon, called by Guarded, drops them.
void TSerWriter::WritePending() {
  if (FPending.empty()) return;
  FFile.Write(FPending.data(), FPending.size());
  FPending.clear();
}

void TSerWriter::Finish() {
  if (!FOutput) throw EInOutError("Cannot finish a SER file that is not open", FFinalName);
  Guarded([&] {
    // The last gathered frames must precede the times, which the reader expects right after the
    // frames.
    WritePending();
    std::array<std::uint8_t, 8 * TimesPerWrite> block;
    // Without times FTimes is empty and nothing is written. 100000 times go out as 12 full blocks
    // and one of 1696.
    for (std::size_t first = 0; first < FTimes.size(); first += TimesPerWrite) {
      const std::size_t count = std::min(TimesPerWrite, FTimes.size() - first);
      for (std::size_t i = 0; i < count; ++i)
        WriteLE64(&block[8 * i], static_cast<std::uint64_t>(FTimes[first + i]));
      FFile.Write(block.data(), 8 * count);
    }
    std::uint8_t count[4];
    WriteLE32(count, FFramesWritten);
    FFile.Seek(ser_field::FrameCount);
    FFile.Write(count, sizeof count);
    // Closed before Commit gives it the final name. Resetting FOutput afterwards closes the
    // writer, while FFramesWritten stays readable until the next Open.
    FFile.Close();
    FOutput->Commit();
    FOutput.reset();
    FTimes.clear();
  });
}

// May be called with no file open, as Open and the destructor do. The handle is closed before
// FOutput goes, since Windows by default will not delete a file still open.
void TSerWriter::Abandon() noexcept {
  try {
    FFile.Close();
  } catch (const Exception&) {
    // The file is thrown away; only the handle had to go.
  }
  FOutput.reset();  // removes the temporary file unless it was committed
  FPending.clear();
  FTimes.clear();
}
