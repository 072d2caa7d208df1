// What the data of a capture shows about its 2-byte samples: their byte order and the depth they
// really have. Headers are no guide: 12-bit cameras store their samples in the high bits of 16
// (values step by 16) and declare 16, or in the low bits and declare 12 or 16; SER files flag their
// byte order both ways. A frame alone can mislead (a capture that starts on dark sky, a bright
// frame between quiet ones), so the evidence is gathered over frames spread through the whole
// capture, first and last included, and frames that disagree with the decision are named.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/VideoSource.h"

// Reads `count` bytes from `offset` of the stored data of frame `index`; false when they are not
// all there.
using TFrameBytesReader = std::function<bool(std::uint32_t index, std::uint64_t offset,
                                             std::size_t count, std::uint8_t* buffer)>;

// At most this many frames are looked at, spread evenly from the first to the last.
inline constexpr std::uint32_t FramesLookedAt = 64;

// What one frame's 2-byte samples show. Lane 0 is the first byte of every sample as stored.
struct TFrameSamples {
  std::uint32_t Frame = 0;
  std::array<unsigned, 2> LargestByte{};
  // The change of each lane from one sample to the next, summed along the rows.
  std::array<std::uint64_t, 2> Variation{};
  unsigned LargestLittle = 0;  // the largest sample read little-endian
  unsigned LargestBig = 0;     // and big-endian
};

// The frames looked at (FramesLookedAt of them at most), each read whole; frames that cannot be
// read are left out.
std::vector<TFrameSamples> GatherFrameSamples(const TVideoLayout& layout, std::uint32_t frameCount,
                                              const TFrameBytesReader& read);

// What the data says of the byte order.
enum class TByteOrderVerdict { Little, Big, Unknown };

// The byte order of all `frames` together, for samples declared `depth` bits:
// - with a declared depth below 16 the high byte of every sample stays below 2^(depth - 8), which
//   the low byte of a real picture does not;
// - a byte that is 0 in every sample while the other is not is the low byte: 8-bit data stored as
//   value x 256 (16-bit data whose every value lies below 256 is the same bytes in the other order,
//   and is read as such 8-bit data too);
// - otherwise the high byte changes far less from one sample to the next than the low byte, which
//   wraps around with every step of 256 (sensor noise alone keeps the low byte busy).
// Unknown when the data shows nothing (frames of one value).
TByteOrderVerdict ByteOrderShownBy(const std::vector<TFrameSamples>& frames, int depth);

// The frames whose own samples clearly show the byte order other than `bigEndian` (a frame whose
// every sample lies below 256 shows none: it reads as well either way).
std::vector<std::uint32_t> FramesAgainstByteOrder(const std::vector<TFrameSamples>& frames,
                                                  int depth, bool bigEndian);

// The largest sample of `frames` in the byte order given.
unsigned LargestSample(const std::vector<TFrameSamples>& frames, bool bigEndian);

// The depth, 9 to 16 bits, of 2-byte samples whose largest is `largest` and whose header declares
// `declared` bits:
// - the declared depth when the largest sample needs it or one bit less (a dim capture);
// - else the bits the largest sample needs, rounded up to even (sensors have 8, 10, 12, 14 or 16
//   bits: a capture that never reaches its top bit is not taken for a shallower one);
// - the declared depth when every sample is 0.
// A sample of a frame not looked at may still lie beyond it: the frame path clips it to the
// depth's largest value, so that no output holds more bits than it declares.
int DepthForLargestSample(unsigned largest, int declared);

// The depth of the samples of a video laid out as `layout` (its byte order known), measured on
// the frames looked at; `declared` when none can be read.
int MeasureSampleDepth(const TVideoLayout& layout, std::uint32_t frameCount, int declared,
                       const TFrameBytesReader& read);

// "frames 3, 7 and 12" (the first few of a long list, and how many more).
std::string FrameListText(const std::vector<std::uint32_t>& frames);
