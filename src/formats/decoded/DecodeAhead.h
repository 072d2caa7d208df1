// Decoding on a thread of its own, a few pictures ahead of the reader: while the frames are read
// in order, the demuxing and the feeding of FFmpeg's decoding threads go on as the reader converts,
// centres and cuts the pictures it already has, instead of waiting for it (read in turn, the
// decoder's threads stood idle while each picture was being cut). The queue is short, so memory
// stays at a few pictures.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/decoded/FfmpegObjects.h"

// A picture from the decoder, or the end of the stream (Frame −1).
struct TDecodedPicture {
  std::int32_t Frame = -1;
  bool Damaged = false;
  TFramePtr Picture;                    // as decoded, when it was not converted
  std::vector<std::uint8_t> Converted;  // else as converted for the reader
  std::string ConvertProblem;           // why it could not be converted
  std::string Problem;       // the decoder's last failure since the picture before; empty when none
  std::exception_ptr Error;  // what decoding threw (ends the thread; Frame is −1)
};

class TDecodeAhead {
 public:
  // Decodes the next picture, on the decoding thread. Never throws (Error holds what did).
  using TDecode = std::function<TDecodedPicture()>;

  explicit TDecodeAhead(std::size_t depth) : FDepth(depth) {}
  ~TDecodeAhead() { Stop(); }
  TDecodeAhead(const TDecodeAhead&) = delete;
  TDecodeAhead& operator=(const TDecodeAhead&) = delete;

  // The next picture in decoding order, from `decode` on the decoding thread, which is started when
  // none runs. After the end of the stream, the end again (until Stop). Rethrows what decoding
  // threw.
  TDecodedPicture Next(const TDecode& decode);
  // Ends the decoding thread and hands back the pictures decoded ahead, which the reader did not
  // take: before the decoder is sent elsewhere, and before it goes.
  std::deque<TDecodedPicture> Stop() noexcept;

 private:
  void Run(const TDecode& decode) noexcept;

  const std::size_t FDepth;
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TDecodedPicture> FQueue;
  bool FStopping = false;
  bool FEnded = false;  // the end was handed over
};
