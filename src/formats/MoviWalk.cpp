#include "formats/MoviWalk.h"

#include "formats/FourCC.h"
#include "formats/tinyAviChunks.h"

namespace tinyavi {

namespace {

// Chunk identifiers are four printable characters. Zeros (a file the capture program had
// preallocated) or noise where a header should be mean the movie data ends there.
bool IsPrintableCode(std::uint32_t code) {
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t c = static_cast<std::uint8_t>(code >> (8 * i));
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

bool IsEnteredList(const TChunkHeader& chunk) {
  if (chunk.ListKind == FourCC("RIFF")) return chunk.Id == FourCC("AVIX");
  return chunk.ListKind == FourCC("LIST") &&
         (chunk.Id == FourCC("movi") || chunk.Id == FourCC("rec "));
}

// The header at `position`, when it looks like one.
bool ReadHeaderAt(ByteSource& file, std::uint64_t position, TChunkHeader& chunk) {
  file.Seek(position);
  return ReadChunkHeader(file, chunk) &&
         IsPrintableCode(chunk.ListKind ? chunk.ListKind : chunk.Id);
}

// How surely a header is the next one: a frame chunk of the video stream, then a list the walk
// enters, then any chunk whose identifier is printable.
int Likelihood(const TChunkHeader& chunk) {
  if (chunk.ListKind == 0 && IsFrameChunk(chunk.Id)) return 2;
  return IsEnteredList(chunk) ? 1 : 0;
}

// The header that follows data ending at `position`; `odd` tells that the data had an odd size.
// RIFF puts a pad byte after odd-sized data and writers follow it; a few leave it out, so the
// header is also looked for right after the data. The pad byte is taken unless the header without
// it is more surely the next one: without a pad byte, the byte after the data is the first of the
// next header, and the three after it with the low byte of that header's size (printable for one
// size in three) read as a printable identifier too.
bool ReadNextHeader(ByteSource& file, std::uint64_t position, bool odd, TChunkHeader& chunk) {
  TChunkHeader padded;
  const bool havePadded = odd && ReadHeaderAt(file, position + 1, padded);
  if (ReadHeaderAt(file, position, chunk) &&
      (!havePadded || Likelihood(chunk) > Likelihood(padded)))
    return true;
  chunk = padded;
  return havePadded;
}

}  // namespace

namespace {

// Walks on from `position`; `odd` tells that the chunk before it had an odd size.
void Walk(ByteSource& file, std::uint64_t position, bool odd, TFrameTable& table) {
  const std::uint64_t fileSize = file.Size();
  TChunkHeader chunk;
  while (!table.Full()) {
    if (!ReadNextHeader(file, position, odd, chunk)) return;
    if (IsEnteredList(chunk)) {
      position = chunk.DataPos;  // its size may be 0 or wrong: only its contents are walked
      odd = false;
      continue;
    }
    if (!chunk.EndsWithin(fileSize)) return;
    if (chunk.ListKind == 0 && IsFrameChunk(chunk.Id))
      table.Add(chunk.Position, static_cast<std::uint32_t>(chunk.Size));
    position = chunk.End();
    odd = chunk.Size % 2 != 0;
  }
}

}  // namespace

void WalkMovieChunks(ByteSource& file, std::uint64_t start, TFrameTable& table) {
  Walk(file, start, false, table);
}

void WalkMovieChunksAfter(ByteSource& file, std::uint64_t chunk, TFrameTable& table) {
  TChunkHeader header;
  file.Seek(chunk);
  if (ReadChunkHeader(file, header) && header.ListKind == 0 && header.EndsWithin(file.Size()))
    Walk(file, header.End(), header.Size % 2 != 0, table);
}

}  // namespace tinyavi
