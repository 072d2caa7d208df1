// Runs every frame of the reader's open video through frame cutters and hands each frame's crop
// (or its lack of one) to a callback on the calling thread, in frame order. With several threads
// the frames are cut ahead on worker threads, at most two frames a thread ahead of the callback,
// so that memory stays bounded; what the callback sees, and in which order, does not change.
#pragma once

#include <cstdint>
#include <functional>

#include "formats/VideoSource.h"
#include "platform/Bitmap.h"
#include "processing/FrameCutter.h"

class TFramePipeline {
 public:
  // `crop` is null for a frame without a crop; it is borrowed for the call.
  using TDeliver = std::function<void(std::int32_t frame, const TCrop* crop)>;
  // The three-pixel switch: asked before every frame when one thread runs, once otherwise.
  using TThreePixelQuery = std::function<bool()>;

  // Frames 0 to `frames` − 1 with up to `threads` threads (one when the reader cannot be read from
  // several at once). An exception from cutting a frame reaches the caller when that frame's turn
  // comes, as it would without threads; one from `deliver` stops the workers and passes on.
  static void Run(TVideoSource& reader, int threads, std::int32_t frames, TCutSettings settings,
                  const TThreePixelQuery& threePixel, const TDeliver& deliver);

 private:
  static void RunOnThisThread(TVideoSource& reader, std::int32_t frames, TCutSettings settings,
                              const TThreePixelQuery& threePixel, const TDeliver& deliver);
  static void RunOnWorkers(TVideoSource& reader, int threads, std::int32_t frames,
                           const TCutSettings& settings, const TDeliver& deliver);
};
