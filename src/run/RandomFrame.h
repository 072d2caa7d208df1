// The preview's frame picker: a 32-bit linear congruential generator seeded 0 and never from the
// clock, so the sequence of previewed frames is the same at every start for files of one length.
#pragma once

#include <cstdint>

class TRandomFrame {
 public:
  // A frame index in 0 to frameCount − 1 (0 when frameCount is 0).
  std::uint32_t Next(std::uint32_t frameCount) {
    FSeed = FSeed * 134775813u + 1u;  // modulo 2^32 by unsigned wrap-around
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(FSeed) * frameCount) >> 32);
  }

 private:
  std::uint32_t FSeed = 0;
};
