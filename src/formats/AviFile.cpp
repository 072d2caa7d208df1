/*
 * Builds an AVI file front to back: zeros where the headers will stand, then one chunk per stream
 * position as samples arrive, then the index, and last the real headers over the zeros. The free
 * functions check handles and count references, and TAviFile does the work behind them. A caller
 * opens the file, creates its stream, sets the format and writes samples at rising positions. Both
 * streams and callers hold references to the file, and the release that brings its count to zero
 * runs Finish. Write keeps the running end of the file, the position count and the sample list,
 * from which Finish derives index and headers.
 */
#include "formats/AviFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/ByteFile.h"
#include "platform/Exceptions.h"

namespace avifile {

namespace {

// A written sample; the positions between two of them hold empty chunks.
struct TSample {
  // Rises strictly from entry to entry, since Write refuses a start below FPositions; the index
  // loop relies on that order.
  std::uint32_t Position;
  std::uint32_t Size;
  std::uint32_t Flags;
};

// Writes smaller than this are gathered into writes of up to this size.
constexpr std::size_t GatherBytes = std::size_t{1} << 20;

// Formats longer than a bitmap header with a full colour table and bit-field masks are not video.
constexpr std::int32_t MaxFormatSize = 40 + 256 * 4 + 12;

// Room a chunk's data takes on disk: 5 bytes take 6, 6 stay 6. The size fields in the chunk and
// the index keep the unpadded number.
std::uint64_t Padded(std::uint64_t size) {
  return size + (size & 1);
}

// EIO stands in when the exception carries no positive code, so a failure can't be taken for
// AVIERR_OK or one of the negative codes.
int ErrnoOf(const EInOutError& e) {
  return e.ErrorCode() > 0 ? e.ErrorCode() : EIO;
}

bool FitsInt16(std::int32_t v) {
  return v >= std::numeric_limits<std::int16_t>::min() &&
         v <= std::numeric_limits<std::int16_t>::max();
}

}  // namespace

class TAviFile {
 public:
  explicit TAviFile(std::uint64_t sizeLimit) : FSizeLimit(sizeLimit) {}

  // Starts at 1 for whoever opened the file; each TAviStream adds one.
  std::int32_t Refs = 1;
  TByteFile File;
  bool HasStream = false;

  int CreateStream(const TAviStreamInfo& info);
  int SetFormat(std::int32_t position, const void* format, std::int32_t formatSize);
  int Write(std::int32_t start, std::int32_t samples, const void* buffer, std::int32_t bufferSize,
            std::uint32_t flags);
  // Writes the index, patches the headers and closes the file.
  int Finish();

 private:
  void LayDownHeaderSpace();
  void WriteIndexAndHeaders();
  // What the file would measure if finished now: the data, an 8-byte index header and 16 bytes per
  // position. With the data ending at 1000 and 3 positions that is 1056.
  std::uint64_t FinishedLength(std::uint64_t moviEnd, std::uint64_t positions) const {
    return moviEnd + 8 + 16 * positions;
  }
  std::vector<std::uint8_t> Headers() const;

  std::uint64_t FSizeLimit;
  TAviStreamInfo FInfo;
  // Own copy of the caller's format; empty means none was set, which makes Write refuse samples.
  std::vector<std::uint8_t> FFormat;
  std::uint32_t FHeaderLength = 0;  // 0 until the header space is on disk
  std::uint64_t FMoviEnd = 0;       // the file position after the last chunk
  std::uint32_t FPositions = 0;     // positions recorded, empty ones included
  // Holds real samples only, so a long gap costs no memory here.
  std::vector<TSample> FSamples;
  std::uint32_t FLargestSample = 0;
  int FFailure = 0;  // the errno of a failed write; the file can then not be finished
};

// Takes its hold on the file when constructed, but has no destructor to give it back:
// AVIStreamRelease must do that before deleting.
class TAviStream {
 public:
  explicit TAviStream(TAviFile* file) : File(file) { ++File->Refs; }
  std::int32_t Refs = 1;
  TAviFile* File;
};

int TAviFile::CreateStream(const TAviStreamInfo& info) {
  if (HasStream) return AVIERR_UNSUPPORTED;
  if (info.fccType != FourCC("vids")) return AVIERR_UNSUPPORTED;
  // Both later serve as divisors for the frame time and the data rate in the headers.
  if (info.dwScale == 0 || info.dwRate == 0) return AVIERR_BADPARAM;
  // "strh" keeps the frame rectangle in 16-bit fields.
  const auto& r = info.rcFrame;
  if (!FitsInt16(r.left) || !FitsInt16(r.top) || !FitsInt16(r.right) || !FitsInt16(r.bottom) ||
      r.right < r.left || r.bottom < r.top)
    return AVIERR_BADPARAM;
  // Stored after every check has passed, so a refused call leaves the file free to take a stream.
  FInfo = info;
  HasStream = true;
  return AVIERR_OK;
}

int TAviFile::SetFormat(std::int32_t position, const void* format, std::int32_t formatSize) {
  if (position != 0) return AVIERR_UNSUPPORTED;  // one format describes the whole stream
  // The lower bound also guarantees that the fixed-offset reads of FFormat in Write and Headers
  // stay inside it.
  if (!format || formatSize < static_cast<std::int32_t>(riff::TBitmapInfoHeader::Size) ||
      formatSize > MaxFormatSize)
    return AVIERR_BADPARAM;
  // The header space on disk was sized for the first format.
  if (FHeaderLength != 0 && static_cast<std::size_t>(formatSize) != FFormat.size())
    return AVIERR_UNSUPPORTED;
  const auto* bytes = static_cast<const std::uint8_t*>(format);
  FFormat.assign(bytes, bytes + formatSize);
  return AVIERR_OK;
}

// Reserves the front of the file. It waits until the format's size is known, because that decides
// where the first chunk starts. FHeaderLength is set after the write, so it stays 0 if the write
// throws.
void TAviFile::LayDownHeaderSpace() {
  const std::uint32_t length = riff::HeaderLength(static_cast<std::uint32_t>(FFormat.size()));
  const std::vector<std::uint8_t> zeros(length, 0);
  File.Write(zeros.data(), zeros.size());
  FHeaderLength = length;
  FMoviEnd = length;
}

// Everything up to the size limit is checked before the file is touched, so a call refused there
// changes nothing and may be followed by a valid one. An I/O error later is final, as part of a
// chunk may already be out.
int TAviFile::Write(std::int32_t start, std::int32_t samples, const void* buffer,
                    std::int32_t bufferSize, std::uint32_t flags) {
  if (FFailure != 0) return AVIERR_FILEFAILED;
  if (samples != 1) return AVIERR_UNSUPPORTED;
  if (bufferSize < 0 || (bufferSize > 0 && !buffer)) return AVIERR_BADPARAM;
  // FPositions is the next free position; a higher start leaves a gap to fill.
  if (start < 0 || static_cast<std::uint32_t>(start) < FPositions) return AVIERR_BADPOSITION;
  if (FFormat.empty()) return AVIERR_NOFORMAT;
  // An uncompressed frame has exactly the format's image size; any other would be misread.
  const std::uint32_t imageSize = ReadLE32(FFormat.data() + 20);
  // Offsets 16 and 20 are the bitmap header's compression and image size. An image size of 0
  // states no size, so the check is passed over.
  if (ReadLE32(FFormat.data() + 16) == 0 && imageSize != 0 &&
      static_cast<std::uint32_t>(bufferSize) != imageSize)
    return AVIERR_BADSIZE;

  const std::uint32_t empties = static_cast<std::uint32_t>(start) - FPositions;
  // Before the first sample no header space exists yet, so the end is worked out as if it did.
  const std::uint64_t moviEnd =
      FHeaderLength != 0 ? FMoviEnd
                         : riff::HeaderLength(static_cast<std::uint32_t>(FFormat.size()));
  // With moviEnd 1000, 3 positions recorded, start 5 and 5 bytes of data: 2 empty chunks take 16,
  // the header 8 and the padded data 6, giving 1030.
  const std::uint64_t newMoviEnd =
      moviEnd + 8 * static_cast<std::uint64_t>(empties) + 8 + Padded(bufferSize);
  // The index still to come is counted too, so an accepted sample leaves room to finish. In the
  // example above, 6 positions bring 1030 to 1134.
  if (FinishedLength(newMoviEnd, static_cast<std::uint64_t>(start) + 1) > FSizeLimit)
    return AVIERR_FILETOOBIG;

  // Nothing may fail once the sample is on disk, so the room for its entry is made first, growing
  // by half each time it runs out (one entry at a time would copy every earlier entry per frame).
  if (FSamples.size() == FSamples.capacity())
    FSamples.reserve(FSamples.size() + FSamples.size() / 2 + 64);
  try {
    if (FHeaderLength == 0) LayDownHeaderSpace();
    // Skipped positions: chunks of size 0, written a block at a time.
    std::array<std::uint8_t, 4096> block{};
    for (std::size_t i = 0; i < block.size(); i += 8) {
      WriteLE32(block.data() + i, FourCC("00db"));
      WriteLE32(block.data() + i + 4, 0);
    }
    // Both the remainder and the block are multiples of 8, so no write splits a chunk header: 1000
    // skipped positions go out as 4096 and then 3904 bytes.
    for (std::uint64_t left = 8 * static_cast<std::uint64_t>(empties); left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      File.Write(block.data(), n);
      left -= n;
    }
    std::uint8_t header[8];
    WriteLE32(header, FourCC("00db"));
    WriteLE32(header + 4, static_cast<std::uint32_t>(bufferSize));
    File.Write(header, sizeof header);
    File.Write(buffer, static_cast<std::size_t>(bufferSize));
    if (bufferSize & 1) {
      const std::uint8_t pad = 0;  // chunks start on even offsets
      File.Write(&pad, 1);
    }
  } catch (const EInOutError& e) {
    // Remembered so that later writes are refused and Finish leaves out the index and headers.
    FFailure = ErrnoOf(e);
    return FFailure;
  }
  FSamples.push_back(
      {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(bufferSize), flags});
  // Counts the skipped positions as well as this one.
  FPositions = static_cast<std::uint32_t>(start) + 1;
  FMoviEnd = newMoviEnd;
  FLargestSample = std::max(FLargestSample, static_cast<std::uint32_t>(bufferSize));
  return AVIERR_OK;
}

// Uses the final counters, so it must run after the last sample. It also has to work for a file
// that got no stream or no format, where FInfo or FFormat is still empty.
std::vector<std::uint8_t> TAviFile::Headers() const {
  const std::uint64_t fileLength = FinishedLength(FMoviEnd, FPositions);

  riff::TMainHeader main;
  // Rounded to the nearest microsecond: scale 1 and rate 30 give 1000015 / 30 = 33333. The floor
  // of 1 on the divisor covers a file without a stream, whose rate is 0.
  main.MicroSecPerFrame = static_cast<std::uint32_t>(
      (1000000ull * FInfo.dwScale + FInfo.dwRate / 2) / std::max(FInfo.dwRate, 1u));
  // Reckons with the largest sample plus its chunk header in every frame: 300 bytes at 30 a second
  // give 308 * 30 = 9240. The result is capped at what 32 bits hold.
  main.MaxBytesPerSec = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      std::numeric_limits<std::uint32_t>::max(),
      (FLargestSample + 8ull) * FInfo.dwRate / std::max(FInfo.dwScale, 1u)));
  main.Flags = riff::AVIF_HASINDEX;
  main.TotalFrames = FPositions;
  main.Streams = 1;
  // Never less than the largest sample, whatever the caller suggested.
  main.SuggestedBufferSize = std::max(FInfo.dwSuggestedBufferSize, FLargestSample);
  if (FFormat.size() >= riff::TBitmapInfoHeader::Size) {
    // A negative height marks a bitmap stored top row first; the main header gets its magnitude.
    // Negating as unsigned also holds for the lowest 32-bit value, where signed negation would
    // overflow.
    const auto height = static_cast<std::int32_t>(ReadLE32(FFormat.data() + 8));
    main.Width = ReadLE32(FFormat.data() + 4);
    main.Height =
        height < 0 ? 0u - static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);
  } else {
    main.Width = static_cast<std::uint32_t>(FInfo.rcFrame.right - FInfo.rcFrame.left);
    main.Height = static_cast<std::uint32_t>(FInfo.rcFrame.bottom - FInfo.rcFrame.top);
  }

  riff::TStreamHeader stream;
  stream.Type = FInfo.fccType;
  stream.Handler = FInfo.fccHandler;
  stream.Flags = FInfo.dwFlags;
  stream.Priority = FInfo.wPriority;
  stream.Language = FInfo.wLanguage;
  stream.InitialFrames = FInfo.dwInitialFrames;
  stream.Scale = FInfo.dwScale;
  stream.Rate = FInfo.dwRate;
  stream.Start = FInfo.dwStart;
  stream.Length = FPositions;
  stream.SuggestedBufferSize = std::max(FInfo.dwSuggestedBufferSize, FLargestSample);
  stream.Quality = FInfo.dwQuality;
  stream.SampleSize = FInfo.dwSampleSize;
  // These casts lose nothing, as CreateStream let through only values that fit 16 bits.
  stream.FrameLeft = static_cast<std::int16_t>(FInfo.rcFrame.left);
  stream.FrameTop = static_cast<std::int16_t>(FInfo.rcFrame.top);
  stream.FrameRight = static_cast<std::int16_t>(FInfo.rcFrame.right);
  stream.FrameBottom = static_cast<std::int16_t>(FInfo.rcFrame.bottom);

  // The code is the last 4 bytes of the header space, so a file without samples gives 4.
  const std::uint64_t moviSize = FMoviEnd - (FHeaderLength - 4);  // from the "movi" code on
  return riff::BuildHeaders(fileLength, main, stream, FFormat, moviSize);
}

// The index must come first, while the file position is still at the end of the data; the seek
// back to the headers follows. A file without samples gets its header space here, so it too ends
// up complete.
void TAviFile::WriteIndexAndHeaders() {
  if (FHeaderLength == 0) LayDownHeaderSpace();

  riff::TRiffBuffer index;
  index.PutChunkHeader("idx1", 16 * FPositions);
  const std::uint32_t moviCode = FHeaderLength - 4;
  std::uint64_t chunk = FHeaderLength;
  auto sample = FSamples.begin();
  // Walks positions and samples side by side, rebuilding each chunk's offset from the sizes.
  // Offsets count from the "movi" code: a 5-byte sample at 0, a gap at 1 and a sample at 2 get 4,
  // 18 and 26.
  for (std::uint32_t position = 0; position < FPositions; ++position) {
    const auto offset = static_cast<std::uint32_t>(chunk - moviCode);
    if (sample != FSamples.end() && sample->Position == position) {
      index.PutIndexEntry("00db", sample->Flags, offset, sample->Size);
      chunk += 8 + Padded(sample->Size);
      ++sample;
    } else {
      index.PutIndexEntry("00db", 0, offset, 0);
      chunk += 8;
    }
    // Keeps the memory for a long index small. Flushing early works because the chunk header
    // already states the full size.
    if (index.Size() >= 65536) {
      File.Write(index.Bytes().data(), index.Size());
      index.Clear();
    }
  }
  File.Write(index.Bytes().data(), index.Size());

  const std::vector<std::uint8_t> headers = Headers();
  File.Seek(0);
  File.Write(headers.data(), headers.size());
}

int TAviFile::Finish() {
  if (FFailure == 0) {
    try {
      WriteIndexAndHeaders();
      // Closed inside the try, so that an error on closing is reported as a failure to finish.
      File.Close();
      return AVIERR_OK;
    } catch (const EInOutError& e) {
      FFailure = ErrnoOf(e);
    } catch (const std::bad_alloc&) {
      FFailure = ENOMEM;  // the last release may come from a destructor: nothing may escape
    }
  }
  // Reached after a failure, now or in an earlier write, to let go of the file all the same.
  try {
    File.Close();
  } catch (const EInOutError&) {
    // The first failure is the one to report.
  }
  return FFailure;
}

int AVIFileOpen(TAviFile*& file, const std::string& fileName, std::uint32_t mode,
                std::uint64_t sizeLimit) {
  file = nullptr;
  if ((mode & (OF_CREATE | OF_WRITE)) != (OF_CREATE | OF_WRITE)) return AVIERR_UNSUPPORTED;
  auto* opened = new TAviFile(sizeLimit);
  try {
    opened->File.Create(fileName);
    // A chunk header, a frame and its pad byte are three writes: gathered, a frame costs the
    // system a fraction of that.
    opened->File.GatherWrites(GatherBytes);
  } catch (const EInOutError& e) {
    // Deleted directly, without Finish: nothing was opened that could be finished, and the
    // caller's pointer is still null.
    delete opened;
    return ErrnoOf(e);
  }
  file = opened;
  return AVIERR_OK;
}

int AVIFileCreateStream(TAviFile* file, TAviStream*& stream, const TAviStreamInfo& info) {
  stream = nullptr;
  if (!file) return AVIERR_BADHANDLE;
  const int result = file->CreateStream(info);
  // The new stream's own reference keeps the file alive even if the caller releases the file
  // first.
  if (result == AVIERR_OK) stream = new TAviStream(file);
  return result;
}

int AVIStreamSetFormat(TAviStream* stream, std::int32_t position, const void* format,
                       std::int32_t formatSize) {
  if (!stream) return AVIERR_BADHANDLE;
  return stream->File->SetFormat(position, format, formatSize);
}

int AVIStreamWrite(TAviStream* stream, std::int32_t start, std::int32_t samples, const void* buffer,
                   std::int32_t bufferSize, std::uint32_t flags, std::int32_t* samplesWritten,
                   std::int32_t* bytesWritten) {
  // Cleared before any check, so a failed call reports nothing written.
  if (samplesWritten) *samplesWritten = 0;
  if (bytesWritten) *bytesWritten = 0;
  if (!stream) return AVIERR_BADHANDLE;
  const int result = stream->File->Write(start, samples, buffer, bufferSize, flags);
  if (result == AVIERR_OK) {
    if (samplesWritten) *samplesWritten = samples;
    // Counts the sample's data alone, without chunk header or pad byte.
    if (bytesWritten) *bytesWritten = bufferSize;
  }
  return result;
}

// Both pointers name one object, so each needs its own AVIStreamRelease.
int CreateEditableStream(TAviStream*& editable, TAviStream* stream) {
  editable = nullptr;
  if (!stream) return AVIERR_BADHANDLE;
  ++stream->Refs;
  editable = stream;
  return AVIERR_OK;
}

std::int32_t AVIStreamRelease(TAviStream* stream) {
  if (!stream) return 0;
  const std::int32_t left = --stream->Refs;
  if (left == 0) {
    // Must precede the delete, which would take the File pointer with it. If this is the file's
    // last reference, the file is finished here and the result is dropped; a caller who wants it
    // must release the file last.
    AVIFileRelease(stream->File);  // the stream's hold on its file
    delete stream;
  }
  return left;
}

std::int32_t AVIFileRelease(TAviFile* file, int* finishResult) {
  if (finishResult) *finishResult = AVIERR_OK;
  if (!file) return 0;
  const std::int32_t left = --file->Refs;
  if (left == 0) {
    // Finish runs before the delete and its result is copied out, since the file object is gone
    // afterwards. While references remain, the reported AVIERR_OK says nothing about the file on
    // disk.
    const int result = file->Finish();
    if (finishResult) *finishResult = result;
    delete file;
  }
  return left;
}

std::string AviErrorText(int code) {
  // Positive codes are errno values and negative ones this layer's own, so the sign alone decides
  // who explains them.
  if (code > 0) return std::strerror(code);
  switch (code) {
    case AVIERR_OK:
      return "no error";
    case AVIERR_BADHANDLE:
      return "no AVI file or stream is open";
    case AVIERR_BADPARAM:
      return "an argument is out of range";
    case AVIERR_UNSUPPORTED:
      return "the AVI file layer does not support this";
    case AVIERR_NOFORMAT:
      return "the stream has no format yet";
    case AVIERR_BADSIZE:
      return "the frame's size differs from the stream format";
    case AVIERR_BADPOSITION:
      return "the position is not beyond every one written before";
    case AVIERR_FILETOOBIG:
      return "the AVI file would grow past 4 GiB, the limit of its 32-bit sizes";
    case AVIERR_FILEFAILED:
      return "an earlier write to the AVI file failed";
    default:
      return "unknown AVI file error";
  }
}

}  // namespace avifile
