// TSerWriter: writes a SER file (mono, Bayer mosaic, RGB or BGR; 1 to 16 bits a sample) with an
// optional trailer of frame times. Open lays down the header with a frame count of 0, AddFrame
// appends frames, Finish appends the trailer, patches the frame count last and gives the file its
// final name. Until then the data lives under a temporary name beside it (TSafeOutput), so a
// failed or abandoned file never appears under the final name.
//
// Samples of 9 to 16 bits go out little-endian with the header's LittleEndian field at 0: most
// capture programs write them so, and stacking software reads them so (the format's published
// description says 1 for little-endian, and a few readers, ffmpeg among them, follow that).
// Positions are 64-bit: a SER file has no 4 GiB limit, only the frame count's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/SerFormat.h"
#include "platform/ByteFile.h"
#include "platform/SafeOutput.h"

class TSerWriter {
 public:
  // `frameLimit` is the most frames a file takes (SerMaxFrames); only tests lower it.
  explicit TSerWriter(std::uint32_t frameLimit = SerMaxFrames);
  ~TSerWriter();  // abandons an unfinished file, never throws
  TSerWriter(const TSerWriter&) = delete;
  TSerWriter& operator=(const TSerWriter&) = delete;

  // Creates the output under a temporary name beside `fileName` and writes the header. A header
  // that describes no valid frame is refused (Exception) before anything is created. Opening again
  // abandons an unfinished earlier file. Some readers look for the trailer only when the header's
  // DateTime is above 0: give it when `withTimes`.
  void Open(const std::string& fileName, const TSerHeader& header, bool withTimes);
  // One frame: Height rows of Width × planes samples (planes 3 for ColorId 100/101, else 1),
  // top row first, packed. Depth ≤ 8: one byte a sample; 9..16: host-order std::uint16_t values,
  // written little-endian. `time` goes to the trailer when the file has times.
  void AddFrame(const void* samples, std::int64_t time = 0);
  // Writes the trailer (the times of the frames added, in order), then the frame count (last, so
  // that a file cut short is still read by the count-from-size rule), flushes as the other writers
  // do, and renames the file to its final name.
  void Finish();
  void Abandon() noexcept;  // removes the temporary file
  std::uint32_t FramesWritten() const { return FFramesWritten; }

  // Every failure throws EInOutError naming the final file (the user never sees the temporary
  // name), with the system's reason when there is one. After a failed write or a failed Finish
  // the temporary file is already gone and the writer is closed; a refused frame (past the frame
  // limit) leaves the file open and finishable.

  // Frames smaller than DirectWriteBytes are gathered into writes of about GatherBytes: a 10 KB
  // frame then costs a third of the processor time of its own write. Larger frames gain nothing
  // from it and go out as they are, without a copy.
  static constexpr std::size_t GatherBytes = std::size_t{1} << 20;
  static constexpr std::size_t DirectWriteBytes = std::size_t{64} << 10;

 private:
  template <typename TStep>
  void Guarded(const TStep& step);
  void WritePending();

  std::uint32_t FFrameLimit;
  std::string FFinalName;
  std::optional<TSafeOutput> FOutput;  // while a file is open
  TByteFile FFile;
  bool FWithTimes = false;
  std::size_t FFrameBytes = 0;  // in the file
  std::size_t FFrameSamples = 0;
  bool FTwoByteSamples = false;
  std::uint32_t FFramesWritten = 0;
  std::vector<std::int64_t> FTimes;  // 8 bytes a frame: 800 KB for a capture of 100000 frames
  std::vector<std::uint8_t> FPending;
};
