/*
 * Builds two small valid captures and turns them into a list of broken files, one for each named
 * damage. BuildAvi returns the bytes together with the positions of the headers, frames and index,
 * and small helpers turn those positions into the place of a single field. The table holds
 * functions rather than edited bytes: a damage finds its place in the file it is handed, then
 * overwrites values or shortens the bytes. DamagedAvis gives each row a fresh copy of the grey or
 * colour capture, so that no damage carries over into the next file.
 */
#include "support/DamagedAvis.h"

#include <cstdint>
#include <functional>
#include <limits>

#include "formats/FourCC.h"

namespace {

// A multiple of 4, so a grey row of one byte a pixel needs no padding and its row size can be the
// width itself.
constexpr int Side = 96;
// All 32 bits set: the largest value where a field is read as unsigned, -1 where it is read as
// signed, so it serves both the "max" and the "negative" rows.
constexpr std::uint32_t Max32 = std::numeric_limits<std::uint32_t>::max();

// A dark frame with a bright disc of radius 10 in the middle, `channels` bytes a pixel, rows of
// `rowBytes` (padding zero).
TBytes DiscFrame(int width, int height, int channels, int rowBytes, std::uint8_t shade) {
  // The loops write only width * channels bytes of a row, and what is left up to rowBytes keeps
  // this zero. rowBytes must be at least width * channels, or the pixels of one row would run into
  // the next.
  TBytes frame(static_cast<std::size_t>(rowBytes) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int dx = x - width / 2, dy = y - height / 2;
      // 100 is the radius squared, edge included: 6 across and 8 down gives 36 + 64 = 100 and
      // takes the shade, 10 across and 1 down gives 101 and stays at 6.
      const std::uint8_t value = dx * dx + dy * dy <= 100 ? shade : 6;
      for (int c = 0; c < channels; ++c)
        frame[static_cast<std::size_t>(y) * rowBytes + x * channels + c] = value;
    }
  return frame;
}

// Where the fields of a built file lie.
std::size_t SizeField(std::size_t header) {
  // A chunk or list starts with its four-character code, and the 32-bit size follows.
  return header + 4;
}
std::size_t MainField(const TBuiltAvi& a, std::size_t offset) {
  // The offset counts from the chunk's data, past the 8 bytes of code and size.
  return a.MainHeader + 8 + offset;
}
std::size_t FormatField(const TBuiltAvi& a, std::size_t offset) {
  // The data of the first stream's format is a BITMAPINFOHEADER, so offset 4 is the width, 8 the
  // height, 14 the bit count and 16 the compression.
  return a.StreamFormats[0] + 8 + offset;
}
std::size_t IndexField(const TBuiltAvi& a, std::size_t entry, std::size_t offset) {
  // An entry is 16 bytes: code, flags, offset and size, at 0, 4, 8 and 12. The offset field of
  // entry 1 thus lies 8 + 16 + 8 = 32 bytes after the start of "idx1".
  return a.Index + 8 + 16 * entry + offset;
}
std::size_t StreamHeader(const TBuiltAvi& a) {
  // The position is derived from the list: 12 bytes of "LIST", size and list type, then the stream
  // header as the first chunk inside.
  return a.StreamLists[0] + 12;
}

using TDamage = std::function<void(TBuiltAvi&)>;

// The place is looked up when the damage is applied, not when the row is made, so the same field
// function works on either capture although their positions differ. The returned function keeps
// its own copies of both arguments.
TDamage Patch(std::function<std::size_t(const TBuiltAvi&)> where, std::uint32_t value) {
  return [where, value](TBuiltAvi& a) { a.PatchU32(where(a), value); };
}

// Keeps the bytes before the given place; the byte at it is the first one dropped. Sizes and
// counts written earlier in the file stay as they were, so after a cut they can promise more than
// is there.
TDamage CutAt(std::function<std::size_t(const TBuiltAvi&)> where) {
  return [where](TBuiltAvi& a) { a.Bytes.resize(where(a)); };
}

}  // namespace

TBuiltAvi ValidGreyAvi() {
  TAviFile file;
  file.Streams[0].Width = Side;
  file.Streams[0].Height = Side;
  // The discs are 200, 220 and 240, so the frames differ. A fourth with this step would be 260,
  // which wraps to 4 in a byte and is darker than the background of 6.
  for (int i = 0; i < 3; ++i)
    file.Frames.push_back(DiscFrame(Side, Side, 1, Side, static_cast<std::uint8_t>(200 + 20 * i)));
  return BuildAvi(file);
}

TBuiltAvi ValidColourAvi() {
  constexpr int Width = Side + 1;
  // Rounded up to whole 32-bit words: 97 pixels take 291 bytes, and (291 + 3) / 4 * 4 gives 292,
  // one byte of padding a row.
  constexpr int RowBytes = (3 * Width + 3) / 4 * 4;
  TAviFile file;
  TAviStream& stream = file.Streams[0];
  stream.Handler = "DIB ";
  stream.Width = Width;
  stream.Height = Side;
  stream.BitCount = 24;
  stream.Compression = "";
  for (int i = 0; i < 2; ++i)
    file.Frames.push_back(DiscFrame(Width, Side, 3, RowBytes, static_cast<std::uint8_t>(220 + i)));
  return BuildAvi(file);
}

std::vector<TDamagedAvi> DamagedAvis() {
  using A = const TBuiltAvi&;
  // The RIFF header opens the file, so its size field has a fixed place; the places below depend
  // on the built file and are worked out from it.
  const auto riff = [](A) { return std::size_t{4}; };
  const auto hdrl = [](A a) { return SizeField(a.HdrlList); };
  const auto avih = [](A a) { return SizeField(a.MainHeader); };
  const auto totalFrames = [](A a) { return MainField(a, 16); };
  const auto streams = [](A a) { return MainField(a, 24); };
  const auto mainWidth = [](A a) { return MainField(a, 32); };
  const auto mainHeight = [](A a) { return MainField(a, 36); };
  const auto strl = [](A a) { return SizeField(a.StreamLists[0]); };
  const auto strh = [](A a) { return SizeField(StreamHeader(a)); };
  const auto strf = [](A a) { return SizeField(a.StreamFormats[0]); };
  const auto biWidth = [](A a) { return FormatField(a, 4); };
  const auto biHeight = [](A a) { return FormatField(a, 8); };
  const auto biCompression = [](A a) { return FormatField(a, 16); };
  const auto movi = [](A a) { return SizeField(a.MoviList); };
  const auto frame0 = [](A a) { return SizeField(a.Frames[0]); };
  const auto idx1 = [](A a) { return SizeField(a.Index); };
  // An entry's offset says where its chunk lies and its size repeats the chunk's length, so either
  // can be made to contradict the chunks themselves.
  const auto offset0 = [](A a) { return IndexField(a, 0, 8); };
  const auto offset1 = [](A a) { return IndexField(a, 1, 8); };
  const auto entrySize1 = [](A a) { return IndexField(a, 1, 12); };

  // Colour comes last and has a default, so that a row naming no capture damages the grey one.
  struct TRow {
    const char* Name;
    TDamage Damage;
    bool Colour = false;
  };
  // Each name must stay unique, since it is all that tells one damaged file from another. In the
  // wrapping rows 0xFFFFFFF8 is -8 in 32 bits: added to the 8 bytes of code and size it gives 0,
  // so a reader that steps on by that sum would not move.
  const std::vector<TRow> rows = {
      // Sizes and counts of the headers.
      {"riff-size-0", Patch(riff, 0)},
      {"riff-size-max", Patch(riff, Max32)},
      {"hdrl-size-0", Patch(hdrl, 0)},
      {"hdrl-size-3", Patch(hdrl, 3)},  // cannot even hold its type
      {"hdrl-size-max", Patch(hdrl, Max32)},
      {"hdrl-size-past-end",
       [](TBuiltAvi& a) {
         // The size counts from 8 bytes after the list's start, so the file's whole length as a
         // size always ends past the file, yet stays small enough not to wrap in 32 bits.
         a.PatchU32(SizeField(a.HdrlList), static_cast<std::uint32_t>(a.Bytes.size()));
       }},
      {"avih-size-0", Patch(avih, 0)},
      {"avih-size-max", Patch(avih, Max32)},
      {"avih-total-frames-0", Patch(totalFrames, 0)},
      {"avih-total-frames-1", Patch(totalFrames, 1)},
      {"avih-total-frames-max", Patch(totalFrames, Max32)},
      {"avih-streams-0", Patch(streams, 0)},
      {"avih-streams-2", Patch(streams, 2)},  // the second stream list would be the movie list
      {"avih-streams-max", Patch(streams, 0x7FFFFFFF)},
      {"avih-streams-negative", Patch(streams, Max32)},
      {"avih-width-height-0",
       [mainWidth, mainHeight](TBuiltAvi& a) {
         // Both fields change in one damage, leaving the stream's own format as the only sensible
         // source of the dimensions.
         a.PatchU32(mainWidth(a), 0);
         a.PatchU32(mainHeight(a), 0);
       }},
      {"avih-width-height-max",
       [mainWidth, mainHeight](TBuiltAvi& a) {
         a.PatchU32(mainWidth(a), Max32);
         a.PatchU32(mainHeight(a), Max32);
       }},
      {"strl-size-0", Patch(strl, 0)},
      {"strl-size-max", Patch(strl, Max32)},
      {"strh-size-0", Patch(strh, 0)},
      {"strh-size-max", Patch(strh, Max32)},
      {"strf-size-0", Patch(strf, 0)},
      {"strf-size-max", Patch(strf, Max32)},
      {"movi-size-0", Patch(movi, 0)},
      {"movi-size-4", Patch(movi, 4)},  // the list ends after its type: the frames lie outside it
      {"movi-size-max", Patch(movi, Max32)},
      {"idx1-size-0", Patch(idx1, 0)},
      {"idx1-size-max", Patch(idx1, Max32)},
      {"frame-size-0", Patch(frame0, 0)},
      {"frame-size-max", Patch(frame0, Max32)},
      // Index entries.
      {"index-into-headers", Patch(offset0, 100)},  // absolute: inside "avih"
      {"index-relative-0", Patch(offset0, 0)},      // the "movi" code itself read as a chunk
      {"index-outside-file", Patch(offset0, 0xFFFFFFF0)},
      {"index-at-itself",
       [](TBuiltAvi& a) {
         // Index offsets count from the "movi" code, so this difference leads entry 0 to the
         // "idx1" chunk instead of a frame.
         a.PatchU32(IndexField(a, 0, 8), static_cast<std::uint32_t>(a.Index - a.MoviCode));
       }},
      {"index-all-same-frame",
       [](TBuiltAvi& a) {
         // Starts at 1 because entry 0 already leads to the first frame. With three grey frames,
         // entries 1 and 2 are redirected.
         for (std::size_t i = 1; i < a.Frames.size(); ++i)
           a.PatchU32(IndexField(a, i, 8), static_cast<std::uint32_t>(a.Frames[0] - a.MoviCode));
       }},
      {"index-frames-overlap",
       [offset1](TBuiltAvi& a) {
         // 100 bytes into the first frame's chunk is byte 92 of its pixels, still in the dark top
         // rows, so the code and size read there are made of bytes of value 6.
         a.PatchU32(offset1(a), static_cast<std::uint32_t>(a.Frames[0] + 100 - a.MoviCode));
       }},
      {"index-sizes-disagree", Patch(entrySize1, 100)},
      {"index-no-frame-entries",
       [](TBuiltAvi& a) {
         // Renames every entry to audio of stream 1, so that the index is well formed but lists no
         // picture.
         for (std::size_t i = 0; i < a.Frames.size(); ++i)
           a.PatchU32(IndexField(a, i, 0), FourCC("01wb"));
       }},
      // A size that, added in 32 bits, would lead back to the chunk itself or to the file's start.
      {"chunk-size-wraps-to-itself", Patch(movi, 0xFFFFFFF8)},
      {"riff-size-wraps-to-start", Patch(riff, 0xFFFFFFF8)},
      // A movie list cut short, and the file cut at every structure boundary.
      {"movi-cut-in-frame", [](TBuiltAvi& a) { a.Bytes.resize(a.Frames[1] + 8 + 1000); }},
      {"cut-empty", CutAt([](A) { return std::size_t{0}; })},
      {"cut-in-riff-header", CutAt([](A) { return std::size_t{6}; })},
      {"cut-after-riff-size", CutAt([](A) { return std::size_t{8}; })},
      {"cut-after-riff-type", CutAt([](A) { return std::size_t{12}; })},
      {"cut-after-hdrl-type", CutAt([](A a) { return a.HdrlList + 12; })},
      {"cut-after-avih-header", CutAt([](A a) { return a.MainHeader + 8; })},
      {"cut-in-avih", CutAt([](A a) { return a.MainHeader + 8 + 20; })},
      {"cut-after-avih", CutAt([](A a) { return a.StreamLists[0]; })},
      {"cut-after-strl-type", CutAt([](A a) { return a.StreamLists[0] + 12; })},
      {"cut-after-strh-header", CutAt([](A a) { return StreamHeader(a) + 8; })},
      {"cut-after-strh", CutAt([](A a) { return a.StreamFormats[0]; })},
      {"cut-in-strf", CutAt([](A a) { return a.StreamFormats[0] + 8 + 20; })},
      {"cut-after-hdrl", CutAt([](A a) { return a.MoviList; })},
      {"cut-after-movi-type", CutAt([](A a) { return a.MoviCode + 4; })},
      {"cut-after-frame-header", CutAt([](A a) { return a.Frames[0] + 8; })},
      {"cut-after-frame", CutAt([](A a) { return a.Frames[1]; })},
      {"cut-before-idx1", CutAt([](A a) { return a.Index; })},
      {"cut-after-idx1-header", CutAt([](A a) { return a.Index + 8; })},
      {"cut-after-first-entry", CutAt([](A a) { return a.Index + 8 + 16; })},
      {"cut-in-last-entry", CutAt([](A a) { return a.Bytes.size() - 1; })},
      // Frame sizes that disagree with the width and height, and odd widths and heights.
      {"width-larger-than-frames", Patch(biWidth, 200)},
      {"width-smaller-than-frames", Patch(biWidth, 48)},
      {"width-0", Patch(biWidth, 0)},
      {"width-1", Patch(biWidth, 1)},
      {"width-6", Patch(biWidth, 6)},
      {"width-7", Patch(biWidth, 7)},
      {"width-65536", Patch(biWidth, 65536)},
      {"width-huge", Patch(biWidth, 0x7FFFFFFF)},
      {"width-negative", Patch(biWidth, Max32)},
      {"height-0", Patch(biHeight, 0)},
      {"height-1", Patch(biHeight, 1)},
      {"height-6", Patch(biHeight, 6)},
      {"height-7", Patch(biHeight, 7)},
      {"height-huge", Patch(biHeight, 0x7FFFFFFF)},
      {"height-most-negative", Patch(biHeight, 0x80000000)},
      {"grey-height-negative", Patch(biHeight, static_cast<std::uint32_t>(-Side))},
      {"compression-unknown", Patch(biCompression, FourCC("XVID"))},
      {"handler-unknown", [](TBuiltAvi& a) { a.PatchU32(StreamHeader(a) + 12, FourCC("MJPG")); }},
      {"stream-type-audio", [](TBuiltAvi& a) { a.PatchU32(StreamHeader(a) + 8, FourCC("auds")); }},
      // 24-bit frames.
      {"colour-width-7", Patch(biWidth, 7), true},
      {"colour-width-larger", Patch(biWidth, 98), true},
      {"colour-height-negative", Patch(biHeight, static_cast<std::uint32_t>(-Side)), true},
      {"colour-16-bit", [](TBuiltAvi& a) { a.Bytes[FormatField(a, 14)] = 16; }, true},
      {"colour-main-width-odd", Patch(mainWidth, 5), true},
  };

  // Built once and kept intact, as the source of the copies below.
  const TBuiltAvi grey = ValidGreyAvi();
  const TBuiltAvi colour = ValidColourAvi();
  std::vector<TDamagedAvi> damaged;
  for (const TRow& row : rows) {
    // A copy, because the damage edits in place; the recorded positions are copied too and still
    // describe the undamaged layout.
    TBuiltAvi avi = row.Colour ? colour : grey;
    row.Damage(avi);
    // Only the bytes are kept: after a cut or patch the positions may no longer fit them. Moving
    // is fine here, as the copy ends with this pass.
    damaged.push_back({row.Name, std::move(avi.Bytes)});
  }
  return damaged;
}
