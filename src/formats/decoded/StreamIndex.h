// Where the frames of a compressed video stream lie in time, from a scan of its packets at open
// (demuxed, not decoded): how many frames, each frame's presentation time, and the key frames a
// decoder can start from. Frames are numbered in presentation order, the order a decoder hands
// them over.
#pragma once

#include <cstdint>
#include <vector>

// What the scan keeps of one packet of the video stream. Times are in the stream's time base;
// NoTime where the container gives none.
struct TScannedPacket {
  static constexpr std::int64_t NoTime = INT64_MIN;
  std::int64_t Pts = NoTime;
  std::int64_t Dts = NoTime;
  bool Key = false;
};

// A key frame: where a decoder can start.
struct TKeyFrame {
  std::int32_t Frame = 0;     // its number in presentation order
  std::int64_t SeekTime = 0;  // what to ask the demuxer to seek to (its decoding time)
};

class TStreamIndex {
 public:
  TStreamIndex() = default;
  // From the stream's packets in the order the file holds them (decoding order).
  explicit TStreamIndex(const std::vector<TScannedPacket>& packets);

  std::uint32_t Frames() const { return FFrames; }
  // True when every packet had its own presentation time: decoded frames are then placed by their
  // time, and a decoder may start at any key frame. Else frames are counted from the first, and a
  // decoder starts from the stream's start.
  bool ByTime() const { return !FTimes.empty(); }
  // The frames' presentation times in frame order (empty unless ByTime).
  const std::vector<std::int64_t>& Times() const { return FTimes; }
  // The frame presented at `pts`; −1 when no frame is.
  std::int32_t FrameAt(std::int64_t pts) const;
  // The last key frame at or before frame `frame`; null when none is known.
  const TKeyFrame* KeyAtOrBefore(std::int32_t frame) const;

 private:
  std::uint32_t FFrames = 0;
  std::vector<std::int64_t> FTimes;
  std::vector<TKeyFrame> FKeys;  // in frame order
};
