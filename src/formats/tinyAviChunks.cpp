/*
 * Decodes one RIFF chunk header and leaves the source at its first data byte, skipping no data.
 */
#include "formats/tinyAviChunks.h"

#include "formats/FourCC.h"

namespace tinyavi {

bool ReadChunkHeader(ByteSource& source, TChunkHeader& header) {
  header = TChunkHeader{};
  header.Position = source.Position();
  std::uint8_t bytes[8];
  if (!source.ReadExact(bytes, sizeof bytes)) return false;
  header.Id = ReadLE32(bytes);
  const std::uint32_t size = ReadLE32(bytes + 4);
  if (header.Id == FourCC("RIFF") || header.Id == FourCC("LIST")) {
    std::uint8_t type[4];
    if (!source.ReadExact(type, sizeof type)) return false;
    header.ListKind = header.Id;
    header.Id = ReadLE32(type);
    // The declared size includes the type just read: 4 is an empty list, while 3 - 4 would wrap to
    // 4294967295.
    header.SizeDamaged = size < 4;
    header.Size = header.SizeDamaged ? 0 : size - 4u;
  } else {
    header.Size = size;
  }
  header.DataPos = source.Position();
  return true;
}

}  // namespace tinyavi
