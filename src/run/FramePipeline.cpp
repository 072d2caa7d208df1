#include "run/FramePipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// What the slots' crops may take, roughly, and what the workers' read buffers may: together they
// keep a run well within 64 MiB whatever the number of threads asked for.
constexpr std::uint64_t SlotBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t ReadBufferBytes = std::uint64_t{32} << 20;

// What the threads' squares may take together: a thread holds its cutter's square at the input's
// depth and its view for the output, and the crops of its slots (two at least). Squares of a
// full disk in a 4K frame or larger take fewer threads, so that their memory stays bounded.
constexpr std::uint64_t SquareBytes = std::uint64_t{512} << 20;

std::uint64_t ThreadSquareBytes(const TVideoSource& reader, const TCutSettings& settings) {
  const std::uint64_t side = 2 * static_cast<std::uint64_t>(std::max(settings.Radius, 1));
  const std::uint64_t pixelBytes =
      std::max<std::uint64_t>(reader.Layout().Samples.PixelBytes(), 3);
  return side * side * pixelBytes * 4;
}

// What one cutter reads into at most: the whole frame, or a band.
std::uint64_t CutterBytes(const TVideoSource& reader, const TCutSettings& settings) {
  const TVideoLayout& layout = reader.Layout();
  if (layout.BytesNeeded <= settings.WholeFrameBytes)
    return std::max<std::uint64_t>(layout.BytesNeeded, 1);
  return settings.BandBytes + 2 * layout.RowStride;
}

// Keeps the file's reads ahead of the frames being cut, when they are cut in frame order: the
// frames that lie up to ReadAheadBytes past the one about to be cut are asked for, a sixteenth of
// that at a time (larger requests kept the disk from the frames needed now). The system's own
// read-ahead follows a single reader; frames read side by side by several threads look random to
// it, and a disk then serves them in small reads.
class TReadAhead {
 public:
  TReadAhead(const TVideoSource& reader, const TFrameOrder& order, const TCutSettings& settings)
      : FFrames(order.List ? 0 : order.Count),
        FLead(static_cast<std::int32_t>(std::clamp<std::uint64_t>(
            settings.ReadAheadBytes / std::max<std::uint64_t>(reader.Layout().BytesNeeded, 1), 2,
            1 << 20))),
        FStep(std::max(FLead / 16, 1)) {}

  // Frame `position` of the order is about to be cut: the frames to ask for now, [first, end),
  // empty when none.
  std::pair<std::int32_t, std::int32_t> Take(std::int32_t position) {
    if (FAsked >= FFrames || static_cast<std::int64_t>(position) + FLead - FStep < FAsked)
      return {0, 0};
    const std::int32_t first = FAsked;
    FAsked = static_cast<std::int32_t>(
        std::min<std::int64_t>(FFrames, static_cast<std::int64_t>(position) + FLead));
    return {first, FAsked};
  }

 private:
  const std::int32_t FFrames;  // 0 for a list of frames: their squares alone are read
  const std::int32_t FLead;
  const std::int32_t FStep;
  std::int32_t FAsked = 0;  // frames before this one have been asked for
};

void AskAhead(TVideoSource& reader, std::pair<std::int32_t, std::int32_t> frames) {
  if (frames.first < frames.second) reader.WillRead(frames.first, frames.second);
}

// A frame's result, filled by a worker, written (when asked) and emptied by the callback; frames
// are counted by their position in the run's order.
struct TSlot {
  std::int32_t Frame = -1;
  bool Ready = false;
  bool HasCrop = false;
  TCrop Crop;
  std::exception_ptr Error;
};

class TWorkers {
 public:
  TWorkers(TVideoSource& reader, int threads, TFrameOrder order, const TCutSettings& settings,
           const TFramePipeline::TWrite& write)
      : FReader(reader),
        FOrder(order),
        FFrames(order.Count),
        FSettings(settings),
        FWrite(write),
        FSlots(SlotCount(reader, threads, settings)),
        FReadAhead(reader, order, settings) {
    try {
      for (int t = 0; t < threads; ++t) FThreads.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~TWorkers() { Stop(); }
  TWorkers(const TWorkers&) = delete;
  TWorkers& operator=(const TWorkers&) = delete;

  // Waits for frame `frame` (handed out in order, one after the other) to be written and returns
  // its slot.
  TSlot& Wait(std::int32_t frame) {
    std::unique_lock lock(FMutex);
    if (FWritten <= frame) FReady.wait(lock, [&] { return CallerMayGo(); });
    return FSlots[SlotOf(frame)];
  }

  // The callback is done with `frame`: its slot may take the frame `FSlots.size()` later.
  void Release(std::int32_t frame) {
    bool wake;
    {
      std::lock_guard lock(FMutex);
      TSlot& slot = FSlots[SlotOf(frame)];
      slot.Ready = false;
      slot.Error = nullptr;
      FDelivered = frame + 1;
      // Waking a thread costs more than cutting a small frame: the workers sleep until half the
      // slots are free, and then each cuts several frames in a row.
      wake = FNext - FDelivered <= static_cast<std::int64_t>(FSlots.size() / 2);
    }
    if (wake) FFree.notify_all();
  }

  void Stop() noexcept {
    {
      std::lock_guard lock(FMutex);
      FStopping = true;
    }
    FFree.notify_all();
    for (std::thread& thread : FThreads)
      if (thread.joinable()) thread.join();
  }

 private:
  // Two to eight frames a thread, as the crops' size allows.
  static std::size_t SlotCount(TVideoSource& reader, int threads, const TCutSettings& settings) {
    const std::uint64_t side = 2 * static_cast<std::uint64_t>(std::max(settings.Radius, 1));
    const TSampleFormat& samples = reader.Layout().Samples;
    const std::uint64_t pixelBytes = settings.Form == TCropForm::Grey8     ? 1
                                     : settings.Form == TCropForm::Samples ? samples.PixelBytes()
                                                                           : 3;
    const std::uint64_t cropBytes = side * side * pixelBytes;
    const std::uint64_t perThread =
        std::clamp<std::uint64_t>(SlotBytes / threads / cropBytes, 2, 8);
    return static_cast<std::size_t>(perThread * threads);
  }

  std::size_t SlotOf(std::int32_t frame) const {
    return static_cast<std::size_t>(frame) % FSlots.size();
  }

  // Under FMutex: whether the caller's thread, waiting for the frame after the last it was done
  // with, is to go on. Waking it costs more than handing a frame over, so once it has taken every
  // written frame it sleeps until half the slots are written again (or all frames, or a failure
  // ends the writing).
  bool CallerMayGo() const {
    return FWritten > FDelivered &&
           (FWritten - FDelivered >= static_cast<std::int64_t>(FSlots.size() / 2) ||
            FWritten >= FFrames || FWritingFailed);
  }

  // Writes the cut frames that are next in order, unless another worker is doing so (it looks
  // again before it stops). A failure to cut or write stays in its frame's slot for the caller,
  // and nothing after it is written.
  void WriteInOrder() noexcept {
    for (;;) {
      std::unique_lock writing(FWriteMutex, std::try_to_lock);
      if (!writing) return;
      for (;;) {
        std::int32_t frame;
        {
          std::lock_guard lock(FMutex);
          if (!NextToWriteIsCut()) break;
          frame = FWritten;
        }
        // Ready and not yet written: the slot is the writer's alone.
        TSlot& slot = FSlots[SlotOf(frame)];
        if (!slot.Error && slot.HasCrop && FWrite) {
          try {
            FWrite(slot.Crop.Verdict, slot.Crop);
          } catch (...) {
            slot.Error = std::current_exception();
          }
        }
        bool wake;
        {
          std::lock_guard lock(FMutex);
          FWritingFailed = slot.Error != nullptr;
          ++FWritten;
          wake = CallerMayGo();
        }
        if (wake) FReady.notify_one();  // only the caller's thread waits for written frames
      }
      writing.unlock();
      std::lock_guard lock(FMutex);
      if (!NextToWriteIsCut()) return;
    }
  }

  // Under FMutex.
  bool NextToWriteIsCut() const {
    if (FWritten >= FFrames || FWritingFailed || FStopping) return false;
    const TSlot& slot = FSlots[SlotOf(FWritten)];
    return slot.Ready && slot.Frame == FWritten;
  }

  // Nothing here throws but cutting, whose failure goes to the frame's slot (a cutter allocates
  // nothing until it cuts).
  void Work() noexcept {
    TFrameCutter cutter(FReader, FSettings);
    for (;;) {
      std::int32_t frame;
      std::pair<std::int32_t, std::int32_t> ahead;
      {
        std::unique_lock lock(FMutex);
        FFree.wait(lock, [&] {
          return FStopping || FNext >= FFrames ||
                 FNext < FDelivered + static_cast<std::int64_t>(FSlots.size());
        });
        if (FStopping || FNext >= FFrames) {
          FFree.notify_one();  // pass the news on to the next waiting worker
          return;
        }
        frame = FNext++;
        ahead = FReadAhead.Take(frame);
      }
      AskAhead(FReader, ahead);
      // The slot is this worker's alone until it is marked ready.
      TSlot& slot = FSlots[SlotOf(frame)];
      try {
        slot.HasCrop = FOrder.Cut(cutter, frame, slot.Crop);
      } catch (...) {
        slot.HasCrop = false;
        slot.Crop.Verdict = {};
        slot.Error = std::current_exception();
      }
      {
        std::lock_guard lock(FMutex);
        slot.Frame = frame;
        slot.Ready = true;
      }
      WriteInOrder();
    }
  }

  TVideoSource& FReader;
  const TFrameOrder FOrder;
  const std::int32_t FFrames;
  const TCutSettings FSettings;
  const TFramePipeline::TWrite& FWrite;
  std::vector<TSlot> FSlots;
  TReadAhead FReadAhead;  // taken under FMutex
  std::vector<std::thread> FThreads;
  std::mutex FMutex;
  std::condition_variable FFree;   // workers wait here for a frame to cut
  std::condition_variable FReady;  // the caller's thread waits here for written frames
  std::mutex FWriteMutex;          // held by the worker that writes
  std::int32_t FNext = 0;          // the next frame to hand out
  std::int64_t FWritten = 0;       // frames written (the next to write)
  std::int64_t FDelivered = 0;     // frames the callback is done with
  bool FWritingFailed = false;     // the last frame written failed; no more are
  bool FStopping = false;
};

}  // namespace

void TFramePipeline::Run(TVideoSource& reader, int threads, TFrameOrder order,
                         TCutSettings settings, const TThreePixelQuery& threePixel,
                         const TDeliver& deliver, const TWrite& write) {
  threads = static_cast<int>(std::min<std::uint64_t>(
      {static_cast<std::uint64_t>(std::max(threads, 1)),
       static_cast<std::uint64_t>(std::max(order.Count, 1)),
       std::max<std::uint64_t>(ReadBufferBytes / CutterBytes(reader, settings), 1),
       std::max<std::uint64_t>(SquareBytes / ThreadSquareBytes(reader, settings), 1)}));
  if (threads <= 1 || !TFrameCutter::ConcurrentUse(reader)) {
    RunOnThisThread(reader, order, settings, threePixel, deliver, write);
    return;
  }
  settings.ThreePixel = threePixel && threePixel();
  RunOnWorkers(reader, threads, order, settings, deliver, write);
}

void TFramePipeline::RunOnThisThread(TVideoSource& reader, TFrameOrder order, TCutSettings settings,
                                     const TThreePixelQuery& threePixel, const TDeliver& deliver,
                                     const TWrite& write) {
  TFrameCutter cutter(reader, settings);
  TReadAhead readAhead(reader, order, settings);
  TCrop crop;
  for (std::int32_t position = 0; position < order.Count; ++position) {
    AskAhead(reader, readAhead.Take(position));
    cutter.SetThreePixel(threePixel && threePixel());
    const bool cut = order.Cut(cutter, position, crop);
    if (cut && write) write(crop.Verdict, crop);
    deliver(crop.Verdict, cut ? &crop : nullptr);
  }
}

void TFramePipeline::RunOnWorkers(TVideoSource& reader, int threads, TFrameOrder order,
                                  const TCutSettings& settings, const TDeliver& deliver,
                                  const TWrite& write) {
  TWorkers workers(reader, threads, order, settings, write);
  for (std::int32_t position = 0; position < order.Count; ++position) {
    TSlot& slot = workers.Wait(position);
    if (slot.Error) std::rethrow_exception(slot.Error);  // ~TWorkers stops the others
    deliver(slot.Crop.Verdict, slot.HasCrop ? &slot.Crop : nullptr);
    workers.Release(position);
  }
}
