// A capture held in memory for the calibration's tests: frames of stored bytes as a layout says,
// any of them refused as unreadable.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "formats/VideoSource.h"

// Stands in for a video file where code needs only stored bytes. Frames can fail in two ways:
// marked in `unreadable`, or made shorter than the layout says.
class TMemoryCapture final : public TVideoSource {
 public:
  TMemoryCapture(TVideoLayout layout, std::vector<std::vector<std::uint8_t>> frames,
                 std::vector<bool> unreadable = {})
      : FLayout(std::move(layout)), FFrames(std::move(frames)), FUnreadable(std::move(unreadable)) {
    // Brings the flags to one per frame, so a caller may leave them out and FrameReadable can
    // index them once it has checked the range.
    FUnreadable.resize(FFrames.size(), false);
  }
  std::uint32_t FrameCount() const override { return static_cast<std::uint32_t>(FFrames.size()); }
  std::string OpenFileName() const override { return "memory"; }
  const TVideoLayout& Layout() const override { return FLayout; }
  // No decoded picture is offered; frames are reached through ReadFrameBytes.
  bool GetFrame(std::int32_t, TBitmap&) override { return false; }
  bool FrameReadable(std::int32_t index) override {
    return index >= 0 && static_cast<std::size_t>(index) < FFrames.size() && !FUnreadable[index];
  }
  bool ReadFrameBytes(std::int32_t index, std::uint64_t offset, std::size_t count,
                      std::uint8_t* buffer) override {
    const std::vector<std::uint8_t>& frame = FFrames.at(static_cast<std::size_t>(index));
    // A shortened frame passes FrameReadable and fails only here, when a read runs past its end.
    // The flags are not consulted.
    if (offset + count > frame.size()) return false;
    std::memcpy(buffer, frame.data() + offset, count);
    return true;
  }
  // Reads only copy from vectors that do not change after construction, so threads need no lock.
  bool ConcurrentFrameReads() const override { return true; }
  bool CheckFrame(std::int32_t index) override { return FrameReadable(index); }
  const std::vector<std::int64_t>& Times() const override { return FTimes; }
  const TCaptureTexts& Texts() const override { return FTexts; }
  const std::string& LastError() const override { return FError; }

 private:
  TVideoLayout FLayout;
  std::vector<std::vector<std::uint8_t>> FFrames;
  std::vector<bool> FUnreadable;
  std::vector<std::int64_t> FTimes;
  TCaptureTexts FTexts;
  std::string FError;
};
