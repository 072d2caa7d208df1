// Chunk headers of a RIFF file as the AVI reader walks them. Internal to the reader.
#pragma once

#include <cstdint>

#include "platform/ByteSource.h"

namespace tinyavi {

struct TChunkHeader {
  std::uint32_t Id = 0;        // the chunk identifier; for a list, its type ("hdrl", "movi")
  std::uint32_t ListKind = 0;  // FourCC("RIFF") or FourCC("LIST") for a list, else 0
  std::uint64_t Position = 0;  // where the header begins
  std::uint64_t DataPos = 0;   // the first byte of the data; for a list, just after its type
  std::uint64_t Size = 0;      // bytes of data from DataPos; for a list, its declared size - 4
  bool SizeDamaged = false;    // a list whose declared size cannot even hold its type

  std::uint64_t End() const { return DataPos + Size; }
  // True when the whole chunk lies within the first `limit` bytes. A walk that meets a chunk
  // reaching further stops there: the size is damaged or the file was cut short.
  bool EndsWithin(std::uint64_t limit) const {
    return !SizeDamaged && DataPos <= limit && Size <= limit - DataPos;
  }
};

// Reads the chunk header at the source's position; for a list also its type. False when the
// header (or a list's type) does not arrive whole. The next chunk begins exactly at End(): an odd
// size is not rounded up for a pad byte.
bool ReadChunkHeader(ByteSource& source, TChunkHeader& header);

}  // namespace tinyavi
