// Runs frames of the reader's open video through frame cutters and hands each frame's crop (or its
// lack of one) and verdict to a callback on the calling thread, in the order asked for: every
// frame in frame order, or the frames of a list. With several threads the frames are cut ahead on
// worker threads, at most eight frames a thread ahead of the callback, so that memory stays
// bounded; what the callback sees, and in which order, does not change. The crops can also go to
// a second callback that only writes them: the worker that cut a frame writes it, when it is the
// next to write, while its crop is still in that core's cache (handing every crop over to the
// calling thread to write made colour outputs 13 to 45 % slower on two cores).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "formats/VideoSource.h"
#include "platform/Bitmap.h"
#include "run/FrameCutter.h"

// The frames a run cuts, in the order it delivers them: 0 to Count − 1, centred as they are cut,
// or the squares that List places (TFrameCutter::CutAt).
struct TFrameOrder {
  std::int32_t Count = 0;
  const std::vector<TPlacedSquare>* List = nullptr;  // borrowed for the run; sets Count

  static TFrameOrder All(std::int32_t frames) { return {frames, nullptr}; }
  static TFrameOrder Of(const std::vector<TPlacedSquare>& squares) {
    return {static_cast<std::int32_t>(squares.size()), &squares};
  }
  // Cuts the frame at `position` of the order.
  bool Cut(TFrameCutter& cutter, std::int32_t position, TCrop& crop) const {
    return List ? cutter.CutAt((*List)[static_cast<std::size_t>(position)], crop)
                : cutter.Cut(position, crop);
  }
};

class TFramePipeline {
 public:
  // `crop` is null for a frame without a square for the output; it, and the verdict, are borrowed
  // for the call. The verdict's Index is the frame.
  using TDeliver = std::function<void(const TFrameVerdict& verdict, const TCrop* crop)>;
  // Each frame with a crop, in the order asked for, before `deliver` gets it; with several threads
  // on any of the workers, one frame at a time. It may touch only what nothing else touches
  // during the run (an output file).
  using TWrite = std::function<void(const TFrameVerdict& verdict, const TCrop& crop)>;
  // The three-pixel switch: asked before every frame when one thread runs, once otherwise.
  using TThreePixelQuery = std::function<bool()>;

  // The frames of `order` with up to `threads` threads (one when the reader cannot be read from
  // several at once). An exception from cutting a frame reaches the caller when that frame's turn
  // comes, as it would without threads; so does one from `write`, after which nothing more is
  // written. One from `deliver` stops the workers and passes on.
  static void Run(TVideoSource& reader, int threads, TFrameOrder order, TCutSettings settings,
                  const TThreePixelQuery& threePixel, const TDeliver& deliver,
                  const TWrite& write = {});

 private:
  static void RunOnThisThread(TVideoSource& reader, TFrameOrder order, TCutSettings settings,
                              const TThreePixelQuery& threePixel, const TDeliver& deliver,
                              const TWrite& write);
  static void RunOnWorkers(TVideoSource& reader, int threads, TFrameOrder order,
                           const TCutSettings& settings, const TDeliver& deliver,
                           const TWrite& write);
};
