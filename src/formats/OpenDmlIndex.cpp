#include "formats/OpenDmlIndex.h"

#include <array>
#include <unordered_set>
#include <vector>

#include "formats/FourCC.h"

namespace tinyavi {

namespace {

constexpr std::size_t IndexHeaderSize = 24;  // the same for super and standard indexes
constexpr std::uint8_t IndexOfIndexes = 0;   // bIndexType of a super index
constexpr std::uint8_t IndexOfChunks = 1;    // bIndexType of a standard index
constexpr std::uint32_t NotKeyFrame = 0x80000000u;
constexpr std::size_t EntriesPerRead = 1024;

struct TIndexHeader {
  std::uint16_t LongsPerEntry = 0;
  std::uint8_t SubType = 0;
  std::uint8_t Type = 0;
  std::uint32_t EntriesInUse = 0;
  std::uint32_t ChunkId = 0;
  std::uint64_t BaseOffset = 0;  // standard indexes only
};

TIndexHeader ParseIndexHeader(const std::uint8_t* p) {
  TIndexHeader h;
  h.LongsPerEntry = ReadLE16(p);
  h.SubType = p[2];
  h.Type = p[3];
  h.EntriesInUse = ReadLE32(p + 4);
  h.ChunkId = ReadLE32(p + 8);
  h.BaseOffset = ReadLE64(p + 12);
  return h;
}

// How many entries of `entryBytes` each a chunk really holds after its header: nEntriesInUse, but
// never more than its size has room for.
std::uint64_t EntriesHeld(const TChunkHeader& chunk, const TIndexHeader& h,
                          std::uint64_t entryBytes) {
  const std::uint64_t room = (chunk.Size - IndexHeaderSize) / entryBytes;
  return h.EntriesInUse < room ? h.EntriesInUse : room;
}

// One standard index at `position` (its chunk header). False when the walk must end: an entry's
// frame reaches past the end of the file, or the table is full.
bool ReadStandardIndex(ByteSource& file, std::uint64_t position, TFrameTable& table) {
  const std::uint64_t fileSize = file.Size();
  file.Seek(position);
  TChunkHeader chunk;
  std::array<std::uint8_t, IndexHeaderSize> header;
  if (!ReadChunkHeader(file, chunk) || chunk.ListKind != 0 || chunk.Size < IndexHeaderSize ||
      !chunk.EndsWithin(fileSize) || !file.ReadExact(header.data(), header.size()))
    return true;  // no index here: its frames are unknown, later indexes may still be sound
  const TIndexHeader h = ParseIndexHeader(header.data());
  // Field indexes (sub type 1) carry a third long per entry; offset and size come first in both.
  if (h.Type != IndexOfChunks || h.LongsPerEntry < 2 || !IsFrameChunk(h.ChunkId)) return true;
  const std::uint64_t entryBytes = 4u * h.LongsPerEntry;
  std::uint64_t left = EntriesHeld(chunk, h, entryBytes);

  std::vector<std::uint8_t> block(EntriesPerRead * entryBytes);
  while (left > 0) {
    const std::uint64_t count = left < EntriesPerRead ? left : EntriesPerRead;
    if (!file.ReadExact(block.data(), count * entryBytes)) return false;
    for (std::uint64_t e = 0; e < count; ++e) {
      const std::uint8_t* entry = &block[e * entryBytes];
      const std::uint32_t size = ReadLE32(entry + 4) & ~NotKeyFrame;
      // The entry points at the frame's data; the chunk header lies 8 bytes before it.
      const std::uint64_t offset = ReadLE32(entry);
      if (h.BaseOffset > fileSize || offset > fileSize - h.BaseOffset) return false;
      const std::uint64_t data = h.BaseOffset + offset;
      if (data < 8 || size > fileSize - data || table.Full()) return false;
      table.Add(data - 8, size);
    }
    left -= count;
  }
  return true;
}

}  // namespace

void ReadOpenDmlIndex(ByteSource& file, const TChunkHeader& indx, TFrameTable& table) {
  const std::uint64_t fileSize = file.Size();
  if (indx.ListKind != 0 || indx.Size < IndexHeaderSize || !indx.EndsWithin(fileSize)) return;
  std::array<std::uint8_t, IndexHeaderSize> header;
  file.Seek(indx.DataPos);
  if (!file.ReadExact(header.data(), header.size())) return;
  const TIndexHeader h = ParseIndexHeader(header.data());
  constexpr std::uint64_t SuperEntryBytes = 16;  // qwOffset, dwSize, dwDuration
  if (h.Type != IndexOfIndexes || h.LongsPerEntry != 4 || !IsFrameChunk(h.ChunkId)) return;

  // In blocks, seeking back each time: every standard index moves the file's position. An index
  // named twice is read once, so a damaged super index cannot repeat frames.
  std::uint64_t left = EntriesHeld(indx, h, SuperEntryBytes);
  std::uint64_t next = indx.DataPos + IndexHeaderSize;
  std::vector<std::uint8_t> block(EntriesPerRead * SuperEntryBytes);
  std::unordered_set<std::uint64_t> visited;
  while (left > 0) {
    const std::uint64_t count = left < EntriesPerRead ? left : EntriesPerRead;
    file.Seek(next);
    if (!file.ReadExact(block.data(), count * SuperEntryBytes)) return;
    next += count * SuperEntryBytes;
    left -= count;
    for (std::uint64_t e = 0; e < count; ++e) {
      const std::uint64_t position = ReadLE64(&block[e * SuperEntryBytes]);
      if (visited.insert(position).second && !ReadStandardIndex(file, position, table)) return;
    }
  }
}

}  // namespace tinyavi
