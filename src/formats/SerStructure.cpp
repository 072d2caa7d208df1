#include "formats/SerStructure.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "formats/FourCC.h"
#include "formats/SerFormat.h"

namespace {

constexpr std::uint64_t StampBytes = 8;

// The time stamps of `frames` frames of `frameBytes`, when they are all there.
std::optional<std::vector<std::int64_t>> ReadStamps(std::uint64_t frames, std::uint64_t frameBytes,
                                                    const TSerDataReader& read) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames * StampBytes));
  if (!read(frames * frameBytes, bytes.size(), bytes.data())) return std::nullopt;
  std::vector<std::int64_t> times(static_cast<std::size_t>(frames));
  for (std::size_t f = 0; f < times.size(); ++f)
    times[f] = static_cast<std::int64_t>(ReadLE64(&bytes[StampBytes * f]));
  return times;
}

// The largest time a stamp can hold: the end of year 9999, in 100 ns ticks from 0001-01-01.
constexpr std::int64_t LastTick = 3155378975999999999;

// What is wrong with a trailer's times; nothing when they are dates that go forward (equal
// neighbours allowed: a clock coarser than the frame rate). Times out of order are still each
// frame's own (a file written best first has them so) and are used; times that are no dates are
// not.
struct TTimesCheck {
  bool Usable = true;
  std::string Problem;
};

TTimesCheck CheckTimes(const std::vector<std::int64_t>& times) {
  for (std::size_t f = 0; f < times.size(); ++f)
    if (times[f] <= 0 || times[f] > LastTick)
      return {false,
              fmt::format("the time of frame {} is no date: the frame times are not used", f)};
  for (std::size_t f = 1; f < times.size(); ++f)
    if (times[f] < times[f - 1])
      return {true, fmt::format("the frame times are not in order (frame {} is earlier than frame "
                                "{}): a file sorted by quality, or damaged times",
                                f, f - 1)};
  return {};
}

// Stricter than CheckTimes, to tell a trailer from pixel bytes when the header's count is wrong:
// dates that go forward at every frame, all within a day (a night's capture). The bytes of a
// smooth picture read as 64-bit numbers are equal across flat stretches and leap by centuries from
// one level to the next.
bool LookLikeATrailer(const std::vector<std::int64_t>& times) {
  constexpr std::int64_t Day = 864000000000;
  if (!CheckTimes(times).Problem.empty()) return false;
  for (std::size_t f = 1; f < times.size(); ++f)
    if (times[f] == times[f - 1]) return false;
  return times.back() - times.front() <= Day;
}

std::string CountText(std::int32_t declared) {
  return declared == 0 ? std::string("the header counts no frames")
                       : fmt::format("the header counts {} frames", declared);
}

}  // namespace

TSerStructure SerStructureOf(std::uint64_t dataBytes, std::uint64_t frameBytes,
                             std::int32_t declared, const TSerDataReader& read) {
  TSerStructure s;
  const std::uint64_t count = declared > 0 ? static_cast<std::uint64_t>(declared) : 0;
  const std::uint64_t complete = std::min<std::uint64_t>(dataBytes / frameBytes, SerMaxFrames);
  const auto useTimes = [&](std::uint64_t frames) {
    std::optional<std::vector<std::int64_t>> times = ReadStamps(frames, frameBytes, read);
    if (!times) return;
    const TTimesCheck check = CheckTimes(*times);
    if (!check.Problem.empty()) s.Notes.push_back(check.Problem);
    if (check.Usable) s.Times = std::move(*times);
  };

  // The header's count, with or without its trailer.
  if (count > 0 && count <= complete) {
    const std::uint64_t extra = dataBytes - count * frameBytes;
    if (extra == 0 || extra == count * StampBytes) {
      s.Frames = static_cast<std::uint32_t>(count);
      if (extra != 0) useTimes(count);
      return s;
    }
  }
  // Frames and their times fill the file exactly: the count is the file's, when the times look
  // like times (a file of frames alone may have the same size).
  if (const std::uint64_t withTimes = dataBytes / (frameBytes + StampBytes);
      withTimes > 0 && withTimes <= SerMaxFrames && dataBytes % (frameBytes + StampBytes) == 0) {
    std::optional<std::vector<std::int64_t>> times = ReadStamps(withTimes, frameBytes, read);
    if (times && LookLikeATrailer(*times)) {
      s.Frames = static_cast<std::uint32_t>(withTimes);
      s.Times = std::move(*times);
      s.Notes.push_back(fmt::format("{}; the file holds {} frames and their times: all are read",
                                    CountText(declared), withTimes));
      return s;
    }
  }
  if (dataBytes % frameBytes == 0 && complete > 0) {
    s.Frames = static_cast<std::uint32_t>(complete);
    s.Notes.push_back(fmt::format("{}; the file holds {} frames and no times: all are read",
                                  CountText(declared), complete));
    return s;
  }
  // The bytes after the counted frames are neither frames nor their whole trailer.
  if (count > 0 && count <= complete) {
    const std::uint64_t extra = dataBytes - count * frameBytes;
    if (extra < frameBytes || extra < count * StampBytes) {
      s.Frames = static_cast<std::uint32_t>(count);
      s.Notes.push_back(
          extra < count * StampBytes
              ? fmt::format("the frame times are cut short ({} of their {} bytes): not used", extra,
                            count * StampBytes)
              : fmt::format("{} bytes after the {} frames are not their times: not used", extra,
                            count));
      return s;
    }
  }
  s.Frames = static_cast<std::uint32_t>(complete);
  if (dataBytes == 0 && declared == 0) return s;  // a capture of no frame, as its header says
  const std::uint64_t rest = dataBytes - complete * frameBytes;
  s.Notes.push_back(
      fmt::format("{}; the file holds {} whole frames and {} bytes more, no times to trust",
                  declared < 0 ? fmt::format("the header's frame count {} is not usable", declared)
                               : CountText(declared),
                  complete, rest));
  return s;
}
