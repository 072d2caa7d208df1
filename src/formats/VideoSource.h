// What the batch run and the preview need from a capture, whatever its format: the frames' count,
// layout and stored bytes, the times and texts that SER files carry, and why a file or frame was
// refused. The AVI reader (TTinyAvi) and the SER reader (TSerReader) stand behind it; TVideoFile
// opens either, chosen by the file's content.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/BayerPattern.h"
#include "platform/Bitmap.h"

// The colours of an 8-bit palette: blue, green, red for each of the 256 pixel values. Values past
// the entries a file gives are black.
using TPalette = std::array<std::uint8_t, 256 * 3>;

// What one stored pixel holds.
enum class TSampleKind {
  Mono,     // one grey sample
  Bayer,    // one sample of a raw colour mosaic; Pattern says which colour
  Rgb,      // three samples: red, green, blue
  Bgr,      // three samples: blue, green, red
  Palette,  // one byte that indexes the palette
};

struct TSampleFormat {
  TSampleKind Kind = TSampleKind::Mono;
  TBayerPattern Pattern = TBayerPattern::None;  // of a Bayer frame's top-left cell
  int SampleBytes = 1;                          // 1, or 2 for 9 to 16-bit samples
  bool BigEndian = false;                       // the byte order of 2-byte samples as stored
  // The bits the samples span, as the data shows them: 8 for 1-byte samples; 9 to 16 for 2-byte
  // ones, whatever a header declares (the 8-bit view of a sample is sample >> (Depth − 8)).
  int Depth = 8;

  int Planes() const { return Kind == TSampleKind::Rgb || Kind == TSampleKind::Bgr ? 3 : 1; }
  int PixelBytes() const { return Planes() * SampleBytes; }
  bool Colour() const { return Planes() == 3; }
  // One grey sample a pixel as stored (mono or a mosaic): what a Bayer pattern may be named for.
  bool GreySamples() const { return Kind == TSampleKind::Mono || Kind == TSampleKind::Bayer; }
};

// How the frames of the open video are stored; the same for every frame.
struct TVideoLayout {
  int Width = 0;
  int Height = 0;
  TSampleFormat Samples;
  std::uint64_t RowStride = 0;    // from one stored row to the next
  bool BottomUp = false;          // the first stored row is the bottom row of the picture
  std::uint64_t BytesNeeded = 0;  // of a frame's stored data, counted from its start
  // Where a decoded colour video's frames carry their 8-bit luma after the colour rows: a plane
  // of Width bytes a row, top row first, within BytesNeeded, that the centring samples in place of
  // the green. 0 when there is none.
  std::uint64_t LumaOffset = 0;
  TPalette Palette{};   // Palette frames only
  std::string Problem;  // why no frame of this file can be read; empty when they can
  // What the reader found it could not trust in the file (a header count, times, frames that
  // contradict the byte order taken), and what it did instead: for the user, not a refusal.
  std::vector<std::string> Notes;
};

// How a user tells a reader to take 2-byte samples that no rule reads right: either may be unset,
// and the data then decides.
struct TSampleChoice {
  enum class TOrder { FromData, Little, Big };
  TOrder ByteOrder = TOrder::FromData;
  int Depth = 0;  // 9 to 16 bits; 0: from the data
};

// The texts and start time of a capture (SER header fields); empty and 0 when the format has none.
struct TCaptureTexts {
  std::string Observer, Instrument, Telescope;
  std::int64_t DateTime = 0;  // local time, 100 ns ticks since 0001-01-01
  std::int64_t DateTimeUtc = 0;
};

class TVideoSource {
 public:
  virtual ~TVideoSource() = default;

  virtual std::uint32_t FrameCount() const = 0;
  virtual std::string OpenFileName() const = 0;  // empty while no file is open
  virtual const TVideoLayout& Layout() const = 0;

  // Decodes frame `Index`, as its 8-bit view, into `Bitmap` (resized to the frame, 24 bits per
  // pixel: blue, green, red; a mosaic shows one grey per photosite). False when the frame is
  // refused, with the reason in LastError. I/O errors throw EInOutError.
  virtual bool GetFrame(std::int32_t Index, TBitmap& Bitmap) = 0;

  // For code that works on a frame's stored bytes itself (the batch run), possibly from several
  // threads at once: none of these touches LastError or a shared file position.
  // The index is in range, the layout has no problem and the frame's stored data has the
  // video's frame size. Throws EInOutError.
  virtual bool FrameReadable(std::int32_t Index) = 0;
  // Reads `count` bytes from `offset` of the stored data of frame Index (within
  // Layout().BytesNeeded); false when they are not all there. Throws EInOutError.
  virtual bool ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                              std::uint8_t* buffer) = 0;
  // ReadFrameBytes for a reader that uses only the bytes [firstRowByte, endRowByte) of each stored
  // row read (counted from the row's start, as `offset` is from the frame's): the other bytes may
  // come back as anything. A source that works on every sample it hands out (the calibration) then
  // works only on those.
  virtual bool ReadFrameRowBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                                 std::uint64_t /*firstRowByte*/, std::uint64_t /*endRowByte*/,
                                 std::uint8_t* buffer) {
    return ReadFrameBytes(Index, offset, count, buffer);
  }
  // True when FrameReadable and ReadFrameBytes may run on several threads at once.
  virtual bool ConcurrentFrameReads() const = 0;
  // A hint that frames [first, end) will soon be read whole, in order: a file starts reading their
  // bytes ahead. Changes nothing else; safe wherever ReadFrameBytes is.
  virtual void WillRead(std::int32_t /*first*/, std::int32_t /*end*/) {}
  // True when reading frames again costs about what reading them first did, and far more than
  // keeping what was made of them (a compressed video is decoded again); false when a second read
  // is cheap (stored frames, mostly still in the system's cache).
  virtual bool CostlyToReadAgain() const { return false; }

  // GetFrame's checks of frame Index without decoding it: its result, and LastError, are what
  // GetFrame would give (code that read the frames itself leaves LastError as GetFrame would).
  virtual bool CheckFrame(std::int32_t Index) = 0;

  // The time of each frame (UTC, 100 ns ticks since 0001-01-01), in frame order; empty when the
  // capture holds none.
  virtual const std::vector<std::int64_t>& Times() const = 0;
  virtual const TCaptureTexts& Texts() const = 0;

  // Why the last Open or GetFrame refused, in a short sentence for the user; empty after success.
  virtual const std::string& LastError() const = 0;
};
