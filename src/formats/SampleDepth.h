// The depth that 2-byte samples really have. Headers are no guide: 12-bit cameras store their
// samples in the high bits of 16 (values step by 16) and declare 16, or in the low bits and declare
// 12 or 16. An 8-bit view scaled from a wrong depth turns a capture black or white, so the data
// decides: the largest sample of a few frames spread over the capture (measured once per file).
#pragma once

#include <cstdint>
#include <functional>

#include "formats/VideoSource.h"

// Reads `count` bytes from `offset` of the stored data of frame `index`; false when they are not
// all there.
using TFrameBytesReader = std::function<bool(std::uint32_t index, std::uint64_t offset,
                                             std::size_t count, std::uint8_t* buffer)>;

// The depth, 9 to 16 bits, of the 2-byte samples of a video laid out as `layout` (its byte order
// already known), whose header declares `declared` bits:
// - the declared depth when the largest sample needs it or one bit less (a dim capture);
// - else the bits the largest sample needs, rounded up to even (sensors have 8, 10, 12, 14 or 16
//   bits: a capture that never reaches its top bit is not taken for a shallower one);
// - the declared depth when no frame can be read or every sample is 0.
int MeasureSampleDepth(const TVideoLayout& layout, std::uint32_t frameCount, int declared,
                       const TFrameBytesReader& read);

// The depth rule alone, for the largest sample seen.
int DepthForLargestSample(unsigned largest, int declared);
