// Palette pixels through a table of their 256 entries: the green of each (what the centring samples
// and a mono square keeps) or the colours of each (a colour square). These lookups are most of the
// processor time of a palette capture, so the byte lookups go 32 pixels at a time where the
// processor can (a version for 256-bit vectors chosen at run time).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/VideoSource.h"

using TByteTable = std::array<std::uint8_t, 256>;

// out[i] = table[in[i]] for every i below count. Returns the largest entry looked up (0 for none):
// the centring passes over rows with nothing above its threshold.
std::uint8_t LookUpBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                         const TByteTable& table);

// out[i] = table[in[i]] for the even i below count; the odd bytes of out below count are written
// too, with anything (for a row of which only every second column is sampled). Returns the largest
// entry of the even i (0 for none).
std::uint8_t LookUpEvenBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                             const TByteTable& table);

// A palette's entries as 4-byte units whose first three bytes are its blue, green and red, so
// that a pixel's colours move in one load and one store.
using TColourTable = std::array<std::uint32_t, 256>;
TColourTable ColourEntries(const TPalette& palette);

// The blue, green and red bytes of the entries of in[0 .. count): 3 · count bytes from out, and
// nothing past them.
void LookUpColours(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                   const TColourTable& table);
