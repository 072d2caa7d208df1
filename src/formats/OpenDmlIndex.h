// The OpenDML ("AVI 2.0") index of files over 1 GiB: a super index "indx" in the stream list
// pointing at standard indexes ("ix00") of the frame chunks, one or more per "RIFF" segment.
// Internal to the reader.
#pragma once

#include <cstdint>

#include "formats/FrameTable.h"
#include "formats/tinyAviChunks.h"
#include "platform/ByteSource.h"

namespace tinyavi {

// Enters into `table` every frame that the standard indexes named by the super index `indx` hold,
// in their order. Entries give the frame data's position relative to their index's base offset;
// bit 31 of an entry's size marks a frame that is not a key frame. Indexes of another kind or
// stream, or lying outside the file, are passed over; the first entry whose frame reaches past the
// end of the file ends the whole walk (the file was cut short there).
void ReadOpenDmlIndex(ByteSource& file, const TChunkHeader& indx, TFrameTable& table);

}  // namespace tinyavi
