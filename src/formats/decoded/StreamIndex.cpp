/*
 * Sorts the packets' presentation times, so that a frame's number is its place in the sorted list,
 * and numbers the key frames by the same lookup. When a time is missing or repeated, times and
 * keys stay empty and only the frame count remains.
 */
#include "formats/decoded/StreamIndex.h"

#include <algorithm>

TStreamIndex::TStreamIndex(const std::vector<TScannedPacket>& packets)
    : FFrames(static_cast<std::uint32_t>(packets.size())) {
  FTimes.reserve(packets.size());
  for (const TScannedPacket& packet : packets) {
    if (packet.Pts == TScannedPacket::NoTime) {
      FTimes.clear();
      return;
    }
    FTimes.push_back(packet.Pts);
  }
  std::sort(FTimes.begin(), FTimes.end());
  // Two packets presented at once cannot both be placed by their time.
  if (std::adjacent_find(FTimes.begin(), FTimes.end()) != FTimes.end()) {
    FTimes.clear();
    return;
  }
  // FrameAt needs FTimes sorted by now: with stored times 0, 40, 20, a key packet at 40 becomes
  // frame 2.
  for (const TScannedPacket& packet : packets)
    if (packet.Key)
      FKeys.push_back(
          {FrameAt(packet.Pts), packet.Dts != TScannedPacket::NoTime ? packet.Dts : packet.Pts});
  std::sort(FKeys.begin(), FKeys.end(),
            [](const TKeyFrame& a, const TKeyFrame& b) { return a.Frame < b.Frame; });
}

std::int32_t TStreamIndex::FrameAt(std::int64_t pts) const {
  const auto found = std::lower_bound(FTimes.begin(), FTimes.end(), pts);
  if (found == FTimes.end() || *found != pts) return -1;
  return static_cast<std::int32_t>(found - FTimes.begin());
}

const TKeyFrame* TStreamIndex::KeyAtOrBefore(std::int32_t frame) const {
  const auto after =
      std::upper_bound(FKeys.begin(), FKeys.end(), frame,
                       [](std::int32_t f, const TKeyFrame& key) { return f < key.Frame; });
  // With keys at frames 0 and 12, frame 11 gives key 0 and frame 12 gives key 12.
  return after == FKeys.begin() ? nullptr : &*(after - 1);
}
