/*
 * Builds AVI files in memory, byte by byte, for tests that need exact control of every field.
 * TRiffBuilder appends little-endian values, chunks and nested lists; BuildAvi and BuildOpenDml
 * use it to lay out whole files, the first with an idx1 index, the second with segments and two
 * levels of index. Both note the offsets of the parts they write, so that a test can patch one
 * field afterwards. Sizes and offsets unknown while writing are left as zeros and patched in
 * place, which moves nothing already noted.
 */
#include "support/RiffBuilder.h"

#include <cstdlib>
#include <stdexcept>

namespace {

// Overwrites four bytes that already exist, lowest byte first, and never grows the buffer: 0x10 is
// stored as 10 00 00 00.
void PutLE32(TBytes& bytes, std::size_t at, std::uint32_t value) {
  if (at + 4 > bytes.size()) throw std::out_of_range("patch beyond the built bytes");
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The stream header: type and handler, the rest zero up to the chosen size.
TBytes StreamHeader(const TAviStream& stream) {
  TRiffBuilder header;
  // The two codes take 8 of the chosen bytes, so StreamHeaderSize must be at least 8.
  header.Code(stream.Type).Code(stream.Handler).Fill(stream.StreamHeaderSize - 8);
  return header.Bytes();
}

// The 40-byte bitmap header of the stream, then its palette or other extra bytes.
TBytes StreamFormat(const TAviStream& stream, std::uint32_t imageSize) {
  TRiffBuilder format;
  // The first field stays 40 even when FormatExtra follows, since it counts the fixed fields
  // alone. A negative height passes through the cast with its bits unchanged.
  format.U32(40)
      .U32(static_cast<std::uint32_t>(stream.Width))
      .U32(static_cast<std::uint32_t>(stream.Height))
      .U16(1)
      .U16(stream.BitCount)
      .Code(stream.Compression)
      .U32(imageSize)
      .Fill(8)
      .U32(stream.ClrUsed)
      .Fill(4)
      .Raw(stream.FormatExtra);
  return format.Bytes();
}

}  // namespace

TRiffBuilder& TRiffBuilder::Raw(const TBytes& bytes) {
  FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
  return *this;
}

TRiffBuilder& TRiffBuilder::Fill(std::size_t count, std::uint8_t value) {
  FBytes.insert(FBytes.end(), count, value);
  return *this;
}

TRiffBuilder& TRiffBuilder::U16(std::uint16_t value) {
  FBytes.push_back(static_cast<std::uint8_t>(value));
  FBytes.push_back(static_cast<std::uint8_t>(value >> 8));
  return *this;
}

TRiffBuilder& TRiffBuilder::U32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) FBytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

TRiffBuilder& TRiffBuilder::Code(std::string_view code) {
  if (code.size() > 4) throw std::invalid_argument("a four-character code has four characters");
  // Short codes are padded with spaces, but an empty one becomes four zero bytes, which is how a
  // stream without a handler is written.
  for (std::size_t i = 0; i < 4; ++i)
    FBytes.push_back(i < code.size() ? static_cast<std::uint8_t>(code[i]) : code.empty() ? 0 : ' ');
  return *this;
}

// Returns the offset of the chunk's id, so its data starts 8 bytes further on. The size field
// leaves out the pad byte: 5 bytes of data are stored with size 5 but take 14 bytes in all.
std::size_t TRiffBuilder::Chunk(std::string_view id, const TBytes& data, bool padOdd) {
  const std::size_t at = FBytes.size();
  Code(id).U32(static_cast<std::uint32_t>(data.size())).Raw(data);
  if (padOdd && data.size() % 2 != 0) FBytes.push_back(0);
  return at;
}

std::size_t TRiffBuilder::BeginList(std::string_view kind, std::string_view type) {
  const std::size_t at = FBytes.size();
  // The size is a placeholder until EndList, so every list begun needs its own EndList.
  Code(kind).U32(0).Code(type);
  FOpenLists.push_back(at);
  return at;
}

// Closes the innermost open list. Its size counts the type code but not the kind and size fields:
// a list begun at 12 and closed at 100 gets 100 - 12 - 8 = 80.
void TRiffBuilder::EndList() {
  if (FOpenLists.empty()) throw std::logic_error("no open list");
  const std::size_t at = FOpenLists.back();
  FOpenLists.pop_back();
  PatchU32(at + 4, static_cast<std::uint32_t>(FBytes.size() - at - 8));
}

void TRiffBuilder::PatchU32(std::size_t at, std::uint32_t value) {
  PutLE32(FBytes, at, value);
}

void TBuiltAvi::PatchU32(std::size_t at, std::uint32_t value) {
  PutLE32(Bytes, at, value);
}

TBuiltAvi BuildAvi(const TAviFile& file) {
  TBuiltAvi built;
  TRiffBuilder b;
  // With no streams, a default one supplies the width and height of the main header.
  const TAviStream first = file.Streams.empty() ? TAviStream{} : file.Streams.front();
  b.BeginList("RIFF", "AVI ");
  built.HdrlList = b.BeginList("LIST", "hdrl");

  TBytes mainHeader(56, 0);
  PutLE32(mainHeader, 0, 100000);  // microseconds per frame
  PutLE32(mainHeader, 12, 0x10);   // has an index
  PutLE32(mainHeader, 16,
          file.TotalFrames.value_or(static_cast<std::uint32_t>(file.Frames.size())));
  PutLE32(mainHeader, 24, static_cast<std::uint32_t>(file.Streams.size()));
  PutLE32(mainHeader, 32, file.MainWidth.value_or(static_cast<std::uint32_t>(first.Width)));
  // Negating INT32_MIN would overflow 32 bits; in 64 bits it gives 2147483648, which the unsigned
  // field can hold.
  const std::int64_t height = first.Height;  // may be INT32_MIN in a damaged file
  PutLE32(mainHeader, 36, static_cast<std::uint32_t>(height < 0 ? -height : height));
  built.MainHeader = b.Chunk("avih", mainHeader);

  for (const TAviStream& stream : file.Streams) {
    built.StreamLists.push_back(b.BeginList("LIST", "strl"));
    b.Chunk("strh", StreamHeader(stream));
    // Every stream's format gets the size of the first frame, or 0 when there are none.
    const auto imageSize =
        file.Frames.empty() ? 0 : static_cast<std::uint32_t>(file.Frames.front().size());
    built.StreamFormats.push_back(b.Chunk("strf", StreamFormat(stream, imageSize)));
    b.EndList();
  }
  b.EndList();

  b.Raw(file.BeforeMovi);
  built.MoviList = b.BeginList("LIST", "movi");
  // Relative index offsets count from the "movi" code, not from the start of its list. Without
  // junk the first frame's chunk is at the list's offset + 12, so its index offset is 4.
  built.MoviCode = built.MoviList + 8;
  // MoviJunk is the length of the whole chunk, so the 8 bytes of its id and size come off the
  // data; values below 8 add no chunk.
  if (file.MoviJunk >= 8) b.Chunk("JUNK", TBytes(file.MoviJunk - 8, 0));
  std::vector<TIndexEntry> entries;
  for (const TBytes& frame : file.Frames) {
    const std::size_t at = b.Chunk(file.FrameId, frame, file.PadOddChunks);
    built.Frames.push_back(at);
    const std::size_t offset = file.AbsoluteOffsets ? at : at - built.MoviCode;
    entries.push_back({file.FrameId, 0x10, static_cast<std::uint32_t>(offset),
                       static_cast<std::uint32_t>(frame.size())});
  }
  b.EndList();

  if (file.WriteIndex) {
    // The hook changes the entries only, after the frames are written, so a test can make the
    // index disagree with the file.
    if (file.EditIndex) file.EditIndex(entries);
    TRiffBuilder index;
    for (const TIndexEntry& e : entries) index.Code(e.Id).U32(e.Flags).U32(e.Offset).U32(e.Size);
    built.Index = b.Chunk("idx1", index.Bytes());
  }
  b.EndList();
  // Taken after the outer list is closed, when every size is filled in.
  built.Bytes = b.Bytes();
  return built;
}

TBytes PaletteBytes(int entries) {
  TBytes bytes;
  for (int i = 0; i < entries; ++i) {
    // Each channel follows its own rule, so swapped channels or entries show up. Entry 40 is 215,
    // 24, 40, 0: its second byte is 280 cut to 8 bits.
    bytes.push_back(static_cast<std::uint8_t>(255 - i));
    bytes.push_back(static_cast<std::uint8_t>(i * 7));
    bytes.push_back(static_cast<std::uint8_t>(i));
    bytes.push_back(0);
  }
  return bytes;
}

void TBuiltOpenDml::PatchU32(std::size_t at, std::uint32_t value) {
  PutLE32(Bytes, at, value);
}

namespace {

// A standard index of chunks: header, then { offset from the base to the data, size } per frame.
TBytes StandardIndex(const TOpenDmlFile& file, std::uint64_t base,
                     const std::vector<std::size_t>& frames, std::size_t firstFrame) {
  TRiffBuilder ix;
  // Two 32-bit values per entry, then index type 1 for an index of chunks; the header comes to 24
  // bytes.
  ix.U16(2).Raw({0, 1}).U32(static_cast<std::uint32_t>(frames.size())).Code(file.FrameId);
  ix.U32(static_cast<std::uint32_t>(base)).U32(static_cast<std::uint32_t>(base >> 32)).U32(0);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::uint32_t size = static_cast<std::uint32_t>(file.Frames[firstFrame + i].size());
    // In this kind of index the top bit of the size marks a frame that is not a key frame. Odd
    // frames get it, counted through the whole file and not per segment.
    if (file.MarkDeltaFrames && (firstFrame + i) % 2 == 1) size |= 0x80000000u;
    // Offsets point past the 8-byte chunk header to the data. With the base on the "movi" code at
    // 1008 and a frame's chunk at 1012, the entry is 12.
    ix.U32(static_cast<std::uint32_t>(frames[i] + 8 - base)).U32(size);
  }
  return ix.Bytes();
}

// The stream list of 16-bit mono PCM sound at 8000 samples a second.
void SoundStreamList(TRiffBuilder& b) {
  b.BeginList("LIST", "strl");
  TRiffBuilder header;  // type, no handler, scale 1, rate 8000, 2 bytes a sample
  // The fields add up to 56 bytes.
  header.Code("auds").Code("").Fill(12).U32(1).U32(8000).Fill(16).U32(2).Fill(8);
  b.Chunk("strh", header.Bytes());
  TRiffBuilder format;  // WAVEFORMATEX
  format.U16(1).U16(1).U32(8000).U32(16000).U16(2).U16(16).U16(0);
  b.Chunk("strf", format.Bytes());
  b.EndList();
}

// A tenth of a second of sound: a rising ramp.
TBytes SoundChunk() {
  TRiffBuilder sound;
  // 800 samples of 2 bytes; the last is 799 * 40 = 31960, which still fits a signed 16-bit sample.
  for (int i = 0; i < 800; ++i) sound.U16(static_cast<std::uint16_t>(i * 40));
  return sound.Bytes();
}

}  // namespace

TBuiltOpenDml BuildOpenDml(const TOpenDmlFile& file) {
  TBuiltOpenDml built;
  TRiffBuilder b;
  const std::size_t segments = file.SegmentFrames.size();
  const TAviStream& stream = file.Stream;
  built.Segments.push_back(b.BeginList("RIFF", "AVI "));
  b.BeginList("LIST", "hdrl");
  TBytes mainHeader(56, 0);
  PutLE32(mainHeader, 0, 40000);
  PutLE32(mainHeader, 12, 0x10);
  PutLE32(
      mainHeader, 16,
      file.TotalFrames.value_or(static_cast<std::uint32_t>(segments ? file.SegmentFrames[0] : 0)));
  PutLE32(mainHeader, 24, file.Sound ? 2 : 1);
  PutLE32(mainHeader, 32, static_cast<std::uint32_t>(stream.Width));
  PutLE32(mainHeader, 36, static_cast<std::uint32_t>(std::abs(stream.Height)));
  built.MainHeader = b.Chunk("avih", mainHeader);
  b.BeginList("LIST", "strl");
  b.Chunk("strh", StreamHeader(stream));
  b.Chunk("strf", StreamFormat(stream, 0));
  TRiffBuilder superIndex;
  superIndex.U16(4).Raw({0, 0}).U32(static_cast<std::uint32_t>(segments)).Code(file.FrameId);
  // After the 12 reserved bytes come 16 zero bytes for each segment. Their values are patched in
  // at the end, when the places of the standard indexes are known.
  superIndex.Fill(12 + 16 * segments);
  built.SuperIndex = b.Chunk("indx", superIndex.Bytes());
  b.EndList();
  if (file.Sound) SoundStreamList(b);
  b.BeginList("LIST", "odml");
  TBytes dmlh(248, 0);
  // Counts the frames of the whole file, whereas the main header by default counts those of the
  // first segment only.
  PutLE32(dmlh, 0, static_cast<std::uint32_t>(file.Frames.size()));
  b.Chunk("dmlh", dmlh);
  b.EndList();
  b.EndList();

  std::vector<TBytes> indexes;  // written at the end when IndexesAtEnd
  std::vector<std::uint32_t> durations;
  std::size_t next = 0;
  for (std::size_t s = 0; s < segments; ++s) {
    // The first segment was opened before the headers, which lie inside it.
    if (s > 0) built.Segments.push_back(b.BeginList("RIFF", "AVIX"));
    const std::size_t movi = b.BeginList("LIST", "movi");
    built.MoviLists.push_back(movi);
    std::vector<std::size_t> frames;
    for (std::size_t f = 0; f < file.SegmentFrames[s]; ++f) {
      // The frame counts of the segments must not add up to more than the frames given, as nothing
      // checks this index.
      frames.push_back(b.Chunk(file.FrameId, file.Frames[next + f], true));
      if (file.Sound) b.Chunk("01wb", SoundChunk());
    }
    built.Frames.insert(built.Frames.end(), frames.begin(), frames.end());
    std::uint64_t base = 0;
    switch (file.Base) {
      case TIndexBase::MoviCode:
        base = movi + 8;
        break;
      case TIndexBase::MoviList:
        base = movi;
        break;
      case TIndexBase::RiffSegment:
        base = built.Segments[s];
        break;
      case TIndexBase::FileStart:
        base = 0;
        break;
    }
    // Made for each segment even when written later, since the super index needs its size. The
    // entries count from a base in the file, so they hold wherever the index itself is placed.
    indexes.push_back(StandardIndex(file, base, frames, next));
    durations.push_back(static_cast<std::uint32_t>(frames.size()));
    if (!file.IndexesAtEnd) built.StdIndexes.push_back(b.Chunk("ix00", indexes.back()));
    // Written in segment order inside the last segment's movi list, so StdIndexes[s] still belongs
    // to segment s.
    if (file.IndexesAtEnd && s + 1 == segments)
      for (const TBytes& ix : indexes) built.StdIndexes.push_back(b.Chunk("ix00", ix));
    b.EndList();
    // The older index covers the first segment alone, with offsets from its "movi" code.
    if (s == 0 && file.WriteIdx1) {
      TRiffBuilder idx1;
      for (std::size_t f = 0; f < frames.size(); ++f)
        idx1.Code(file.FrameId)
            .U32(0x10)
            .U32(static_cast<std::uint32_t>(frames[f] - (movi + 8)))
            .U32(static_cast<std::uint32_t>(file.Frames[next + f].size()));
      built.Index = b.Chunk("idx1", idx1.Bytes());
    }
    b.EndList();
    next += file.SegmentFrames[s];
  }
  built.Bytes = b.Bytes();
  for (std::size_t s = 0; s < segments; ++s) {
    // Skips the chunk header of 8 bytes, the index header of 24 and the earlier entries: segment 1
    // is at offset 48 from the chunk's start.
    const std::size_t entry = built.SuperIndex + 8 + 24 + 16 * s;
    const std::uint64_t at = built.StdIndexes[s];
    PutLE32(built.Bytes, entry, static_cast<std::uint32_t>(at));
    PutLE32(built.Bytes, entry + 4, static_cast<std::uint32_t>(at >> 32));
    // The size in the super index includes the 8-byte chunk header, unlike the chunk's own size
    // field.
    PutLE32(built.Bytes, entry + 8, static_cast<std::uint32_t>(indexes[s].size() + 8));
    PutLE32(built.Bytes, entry + 12, durations[s]);
  }
  return built;
}
