// A small AVI file layer for writing one video stream, with the calls the colour writer is built
// on: open a file, create its stream, set the stream format, write a sample at a position, make
// an editable stream, release streams and the file. Objects are reference counted; the file is
// finished on disk (index written, headers patched, closed) when its last reference goes.
//
// The file is a plain AVI 1.0 file: "RIFF" "AVI ", "hdrl" (avih and one strl with strh and strf),
// "movi" with one "00db" chunk per stream position, "idx1". Samples go to disk as they arrive;
// positions the caller skips become empty chunks, so the stream keeps the caller's timing.
//
// Results: 0 for success, the positive errno value when the operating system refused, or one of
// the negative AVIERR_ codes below. AviErrorText explains any of them.
#pragma once

#include <cstdint>
#include <string>

#include "formats/RiffWriter.h"

namespace avifile {

inline constexpr int AVIERR_OK = 0;
inline constexpr int AVIERR_BADHANDLE = -1;    // no file or stream given
inline constexpr int AVIERR_BADPARAM = -2;     // an argument out of range
inline constexpr int AVIERR_UNSUPPORTED = -3;  // something this layer does not do
inline constexpr int AVIERR_NOFORMAT = -4;     // a sample before the stream has a format
inline constexpr int AVIERR_BADSIZE = -5;      // a sample whose size differs from the format's
inline constexpr int AVIERR_BADPOSITION = -6;  // a position not beyond every one written before
inline constexpr int AVIERR_FILETOOBIG = -7;   // a 32-bit size field of the file would wrap
inline constexpr int AVIERR_FILEFAILED = -8;   // an earlier write failed; the file is unusable

// Open modes; the layer writes only, so create and write are both required.
inline constexpr std::uint32_t OF_WRITE = 0x0001;
inline constexpr std::uint32_t OF_SHARE_EXCLUSIVE = 0x0010;
inline constexpr std::uint32_t OF_CREATE = 0x1000;

// What a stream is created from. Zero-filled by default; the fields go into "strh".
struct TAviStreamInfo {
  std::uint32_t fccType = 0;
  std::uint32_t fccHandler = 0;
  std::uint32_t dwFlags = 0;
  std::uint16_t wPriority = 0;
  std::uint16_t wLanguage = 0;
  std::uint32_t dwScale = 0;
  std::uint32_t dwRate = 0;  // dwRate / dwScale samples a second
  std::uint32_t dwStart = 0;
  std::uint32_t dwLength = 0;
  std::uint32_t dwInitialFrames = 0;
  std::uint32_t dwSuggestedBufferSize = 0;
  std::uint32_t dwQuality = 0;
  std::uint32_t dwSampleSize = 0;
  struct {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  } rcFrame;
};

class TAviFile;
class TAviStream;

// Creates `fileName` for writing (an existing file is replaced); `file` gets one reference.
// `sizeLimit` is the longest file allowed; only tests lower it.
int AVIFileOpen(TAviFile*& file, const std::string& fileName, std::uint32_t mode,
                std::uint64_t sizeLimit = riff::MaxFileLength);
// Creates the file's video stream (one per file); `stream` gets one reference.
int AVIFileCreateStream(TAviFile* file, TAviStream*& stream, const TAviStreamInfo& info);
// Sets the stream format (a bitmap information header) for the whole stream. Only position 0,
// and once samples are on disk only a format of the same size.
int AVIStreamSetFormat(TAviStream* stream, std::int32_t position, const void* format,
                       std::int32_t formatSize);
// Writes `samples` (1) sample at position `start`, which must lie beyond every earlier one.
// `samplesWritten` and `bytesWritten` may be null.
int AVIStreamWrite(TAviStream* stream, std::int32_t start, std::int32_t samples, const void* buffer,
                   std::int32_t bufferSize, std::uint32_t flags, std::int32_t* samplesWritten,
                   std::int32_t* bytesWritten);
// An editable stream over `stream`: here a further reference to the same stream.
int CreateEditableStream(TAviStream*& editable, TAviStream* stream);
// Releases one reference; returns the references left (0 for a null stream).
std::int32_t AVIStreamRelease(TAviStream* stream);
// Releases one reference and returns the references left (0 for a null file). The last one
// finishes the file; `finishResult`, when given, receives how that went (0 otherwise).
std::int32_t AVIFileRelease(TAviFile* file, int* finishResult = nullptr);

// A short explanation of a result code, for messages.
std::string AviErrorText(int code);

}  // namespace avifile
