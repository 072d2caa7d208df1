// Finds the frames of a file whose index is missing or unusable (a capture that crashed or lost
// power before it wrote "idx1" and patched the sizes of "RIFF" and "movi"): walks the chunks of the
// movie data itself. Internal to the reader.
#pragma once

#include <cstdint>

#include "formats/FrameTable.h"
#include "platform/ByteSource.h"

namespace tinyavi {

// Walks the chunks from `start` (the first chunk inside a "movi" list) to the end of the file and
// enters every complete frame chunk into `table`. List sizes are not trusted: "rec " and "movi"
// lists and "RIFF" "AVIX" segments are entered, every other chunk or list is stepped over, with
// the pad byte that follows an odd size (unless a frame chunk or an entered list begins right
// after the data, where a writer left the pad byte out). The walk ends at the end of the file, at
// a chunk that reaches past it (a final frame cut short is left out), or at bytes that are no
// chunk header.
void WalkMovieChunks(ByteSource& file, std::uint64_t start, TFrameTable& table);
// The same walk from the chunk after the one whose header lies at `chunk`.
void WalkMovieChunksAfter(ByteSource& file, std::uint64_t chunk, TFrameTable& table);

}  // namespace tinyavi
