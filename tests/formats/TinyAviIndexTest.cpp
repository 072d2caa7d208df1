// The AVI reader's way to its frames: the index and its damage, and the scan of files whose
// headers cannot be followed.
#include "formats/tinyAvi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "TinyAviCases.h"
#include "formats/FourCC.h"
#include "platform/ByteSource.h"
#include "support/RiffBuilder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Damage that leaves the file readable: which frames remain, and why the others are refused.
TEST(TinyAviIndex, DamagedEntriesAndChunksCostOnlyTheirFrames) {
  // Change edits the description before the file is built, Damage patches the finished bytes. The
  // length of Readable is the expected frame count, so {true, true} also says that a third frame
  // must not be listed at all, while {true, false, true} keeps the refused frame in its place.
  struct TCase {
    const char* Name;
    std::function<void(TAviFile&)> Change;
    std::function<void(TBuiltAvi&)> Damage;
    std::vector<bool> Readable;
    const char* Reason;  // of the first refused frame
  };
  // Wraps an edit of the index entries as a Change. The edit is captured by value because it runs
  // only later, after this lambda has returned.
  auto entries = [](std::function<void(std::vector<TIndexEntry>&)> edit) {
    return [edit](TAviFile& f) { f.EditIndex = edit; };
  };
  // A grey 4 x 2 frame takes 8 bytes. An entry pointing outside the file shortens the list from
  // there on, whereas a frame whose size does not fit stays listed and is refused. In the patches,
  // + 8 steps over a chunk's code and size, and + 16 in the main header reaches its total frame
  // count.
  const TCase cases[] = {
      {"RIFF size never written",
       {},
       [](TBuiltAvi& b) { b.PatchU32(4, 0); },
       {true, true, true},
       ""},
      {"main header announces 4 billion frames",
       {},
       [](TBuiltAvi& b) { b.PatchU32(b.MainHeader + 8 + 16, 0xffffffffu); },
       {true, true, true},
       ""},
      {"entry 2 offset past the end",
       entries([](auto& e) { e[2].Offset = 0xfffffff0u; }),
       {},
       {true, true},
       ""},
      {"entry 1 offset past the end ends the walk",
       entries([](auto& e) { e[1].Offset = 0x7fffffffu; }),
       {},
       {true},
       ""},
      {"last entry size huge",
       entries([](auto& e) { e[2].Size = 0xffffffffu; }),
       {},
       {true, true},
       ""},
      {"every entry size zero",
       entries([](auto& e) {
         // The size in the last entry sets what a frame is expected to hold. With 0 there, all
         // three frames are still counted but fall short of the 8 bytes of a 4 x 2 picture.
         for (auto& x : e) x.Size = 0;
       }),
       {},
       {false, false, false},
       "fewer than a 4 x 2 picture needs"},
      {"first offset zero names the movie list",
       entries([](auto& e) { e[0].Offset = 0; }),
       {},
       {false, true, true},
       "frame 0 holds"},
      {"frame 1 chunk declares another size",
       {},
       [](TBuiltAvi& b) { b.PatchU32(b.Frames[1] + 4, 9); },
       {true, false, true},
       "frame 1 holds 9 bytes instead of the 8"},
      {"frame chunks smaller than the picture",
       [](TAviFile& f) { f.Streams[0].Height = 3; },
       {},
       {false, false, false},
       "fewer than a 4 x 3 picture needs"},
      {"file cut inside its index: the frames after the last whole entry are walked",
       {},
       [](TBuiltAvi& b) { b.Bytes.resize(b.Index + 8 + 16 + 5); },
       {true, true, true},
       ""},
      {"file cut inside the first entry of its index: the movie data is walked",
       {},
       [](TBuiltAvi& b) { b.Bytes.resize(b.Index + 8 + 5); },
       {true, true, true},
       ""},
      {"file cut inside its index: no more frames than the main header announces",
       {},
       [](TBuiltAvi& b) {
         // The cut below leaves one whole entry of 16 bytes and 5 bytes of the second. Walking on
         // from frame 0 would find two more frames, so an announced count of 2 must stop the walk
         // after one.
         b.PatchU32(b.MainHeader + 8 + 16, 2);
         b.Bytes.resize(b.Index + 8 + 16 + 5);
       },
       {true, true},
       ""},
      {"index size field wrong: entries are read to the end of the file",
       {},
       [](TBuiltAvi& b) { b.PatchU32(b.Index + 4, 16); },
       {true, true, true},
       ""},
  };
  // A new description and a new reader for each case: a reader keeps the frame size of the file it
  // opened before, which would let one case influence the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAviFile file = GreyMovie();
    if (c.Change) c.Change(file);
    TBuiltAvi built = BuildAvi(file);
    if (c.Damage) c.Damage(built);
    TReader reader;
    // None of this damage may make the open fail; the loss shows only in the frames.
    ASSERT_TRUE(reader.Open(built.Bytes)) << reader.Avi.LastError();
    EXPECT_EQ(reader.Readable(), c.Readable);
    // An empty Reason means that no frame of the case is refused, so there is no text to compare.
    if (*c.Reason) {
      EXPECT_THAT(reader.FirstRefusal, HasSubstr(c.Reason));
    }
    TBitmap bitmap;
    for (std::uint32_t f = 0; f < reader.Avi.FrameCount(); ++f)
      if (c.Readable[f]) {
        // Being readable is not enough: frame f must show picture f, which fails if a walk or a
        // shortened index shifts the numbering.
        ASSERT_TRUE(reader.Avi.GetFrame(static_cast<std::int32_t>(f), bitmap));
        EXPECT_TRUE(ShowsPicture(bitmap, TKind::Grey8, 4, 2, static_cast<int>(f)));
      }
  }
}

// The announced count caps the index and the index caps the announced count. A result of 0 is
// still a successful open, whether the header announces no frames or the index has no entries.
TEST(TinyAviIndex, FrameCountIsTheSmallerOfMainHeaderAndIndex) {
  struct TCase {
    std::uint32_t TotalFrames;
    int IndexedFrames;
    std::uint32_t FrameCount;
  };
  for (const TCase& c : {TCase{3, 5, 3}, TCase{5, 3, 3}, TCase{0, 3, 0}, TCase{4, 0, 0}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.TotalFrames << " announced, " << c.IndexedFrames << " indexed");
    // The movie is built with as many frames as the index shall list; TotalFrames is then set
    // apart from that, so the two counts disagree.
    TAviFile file = GreyMovie(c.IndexedFrames);
    file.TotalFrames = c.TotalFrames;
    TReader reader;
    ASSERT_TRUE(reader.Open(BuildAvi(file).Bytes));
    ASSERT_EQ(reader.Avi.FrameCount(), c.FrameCount);
    TBitmap bitmap;
    if (c.FrameCount > 0) {
      // With 3 announced and 5 indexed, this is frame 2: the last one within the smaller count
      // must still be the right picture.
      const int last = static_cast<int>(c.FrameCount) - 1;
      ASSERT_TRUE(reader.Avi.GetFrame(last, bitmap));
      EXPECT_TRUE(ShowsPicture(bitmap, TKind::Grey8, 4, 2, last));
    }
    // The count itself is the first number out of range. For a count of 0 this asks for frame 0,
    // which must be refused as well.
    EXPECT_FALSE(reader.Avi.GetFrame(static_cast<std::int32_t>(c.FrameCount), bitmap));
  }
}

// Entries of other chunks are passed over without using up a frame number. The comparison is
// exact: "00pc" does not count although it belongs to stream 00, nor does "00DB" in capitals.
TEST(TinyAviIndex, OnlyEntriesNamed00dbOr00dcAreFrames) {
  TAviFile file = GreyMovie(3);
  file.FrameId = "00dc";
  file.EditIndex = [](std::vector<TIndexEntry>& e) {
    // The order after both inserts is ix00, frame 0, 01wb, frame 1, frame 2, followed by the two
    // entries pushed at the end. Foreign entries thus stand before, between and behind the frames,
    // and 3 of 7 entries count.
    e.insert(e.begin() + 1, TIndexEntry{"01wb", 0, 4, 2});
    e.insert(e.begin(), TIndexEntry{"ix00", 0, 4, 2});
    e.push_back(TIndexEntry{"00pc", 0, 4, 8});
    e.push_back(TIndexEntry{"00DB", 0, 4, 8});
  };
  TReader reader;
  ASSERT_TRUE(reader.Open(BuildAvi(file).Bytes));
  ASSERT_EQ(reader.Avi.FrameCount(), 3u);
  TBitmap bitmap;
  for (int f = 0; f < 3; ++f) {
    ASSERT_TRUE(reader.Avi.GetFrame(f, bitmap));
    EXPECT_TRUE(ShowsPicture(bitmap, TKind::Grey8, 4, 2, f));
  }
}

// Frames whose size differs from that of the last index entry are refused, even when they hold
// enough bytes for the picture. Sizes 8, 12, 8 lose the middle frame; sizes 8, 8, 12 lose the
// first two.
TEST(TinyAviIndex, TheLastIndexedSizeDecidesWhichFramesAreRead) {
  const TBytes small = StoreFrame(TKind::Grey8, 4, 2, 0);
  TBytes large = StoreFrame(TKind::Grey8, 4, 2, 2);
  // Four filler bytes follow the 8 of the picture. A frame may be longer than its picture needs,
  // so this one is readable once 12 is the expected size.
  large.resize(12, 0xEE);
  // Zero frames: only the grey 4 x 2 stream is wanted here, the frames are set by hand.
  TAviFile file = GreyMovie(0);
  file.Frames = {small, large, StoreFrame(TKind::Grey8, 4, 2, 2)};
  TReader reader;
  ASSERT_TRUE(reader.Open(BuildAvi(file).Bytes));
  EXPECT_EQ(reader.Readable(), (std::vector<bool>{true, false, true}));

  // The same reader opens the second file, so the expected size of 8 from the first must give way
  // to 12.
  file.Frames = {small, small, large};
  ASSERT_TRUE(reader.Open(BuildAvi(file).Bytes));
  EXPECT_EQ(reader.Readable(), (std::vector<bool>{false, false, true}));
  EXPECT_THAT(reader.Avi.LastError(), IsEmpty());
}

TEST(TinyAviIndex, FirstOffsetBelow100CountsFromTheMovieList) {
  // 99: the first frame lies 99 bytes after the "movi" code, behind a JUNK chunk.
  TAviFile relative = GreyMovie();
  // The 4 bytes of the "movi" code and 95 of the JUNK chunk put the first frame at 99, the largest
  // offset still taken as relative.
  relative.MoviJunk = 95;
  TBuiltAvi built = BuildAvi(relative);
  // Guards the test itself: if the builder laid the file out differently, the limit would no
  // longer be what is tested.
  ASSERT_EQ(built.Frames[0] - built.MoviCode, 99u);
  TReader reader;
  ASSERT_TRUE(reader.Open(built.Bytes));
  EXPECT_EQ(reader.Readable(), (std::vector<bool>{true, true, true}));
  TBitmap bitmap;
  ASSERT_TRUE(reader.Avi.GetFrame(0, bitmap));
  EXPECT_TRUE(ShowsPicture(bitmap, TKind::Grey8, 4, 2, 0));

  // 100: an offset read from the start of the file. Position 100 holds the "strh" chunk (56 bytes),
  // so with 56-byte frames its bytes are what frame 0 shows.
  TAviFile absolute = GreyMovie(3, 8, 7);
  // The first entry decides the base for the whole index. With 100 there, the offsets of frames 1
  // and 2 are read from the start of the file too, so they must be written that way.
  absolute.AbsoluteOffsets = true;
  absolute.EditIndex = [](std::vector<TIndexEntry>& e) { e[0].Offset = 100; };
  built = BuildAvi(absolute);
  // Where 100 comes from: 12 bytes of RIFF header, 12 of the header list, 8 + 56 of the main
  // header and 12 of the stream list. The frame's data then begins at 108.
  ASSERT_EQ(ReadLE32(&built.Bytes[100]), FourCC("strh"));
  ASSERT_TRUE(reader.Open(built.Bytes));
  ASSERT_TRUE(reader.Avi.GetFrame(0, bitmap));
  // Grey bytes become three equal bytes per pixel, so pixel 4 starts at 3 * 4. The first 8 bytes
  // of the "strh" data are the stream type and the handler, which puts 'v' in pixel 0 and 'Y' in
  // pixel 4.
  EXPECT_EQ(bitmap.ScanLine(0)[0], 'v');      // "vids"
  EXPECT_EQ(bitmap.ScanLine(0)[3 * 4], 'Y');  // "Y800"
  // Frame 2 keeps its own offset and shows its own picture, which proves that the absolute base
  // holds beyond the first entry.
  ASSERT_TRUE(reader.Avi.GetFrame(2, bitmap));
  EXPECT_TRUE(ShowsPicture(bitmap, TKind::Grey8, 8, 7, 2));
}

// The JUNK chunk takes 8 + 3 = 11 bytes, and the movie list starts at the 12th. A reader that
// rounded up to an even position would miss the list by one byte.
TEST(TinyAviIndex, OddChunksBeforeTheMovieListHaveNoPadByte) {
  TAviFile file = GreyMovie();
  TRiffBuilder junk;
  junk.Chunk("JUNK", {1, 2, 3});  // odd, and the next chunk follows at once
  file.BeforeMovi = junk.Bytes();
  file.Frames[1].pop_back();  // odd frames, unpadded; the index still finds them
  file.PadOddChunks = false;
  TReader reader;
  ASSERT_TRUE(reader.Open(BuildAvi(file).Bytes)) << reader.Avi.LastError();
  // Frame 1 has 7 bytes where the last entry says 8, so it is refused. Frame 2 starts at an odd
  // distance behind it and is still found by its offset.
  EXPECT_EQ(reader.Readable(), (std::vector<bool>{true, false, true}));
}

// Files whose headers cannot be followed: the scan records top-level frame chunks.
TEST(TinyAviScan, FindsFrameChunksAfterLeadingZeros) {
  // Alternates the two frame codes, since the scan must accept both. `first` continues the
  // numbering after other chunks, so that the n-th frame found always shows picture n.
  auto frames = [](TRiffBuilder& b, int count, int width, int height, int first = 0) {
    for (int f = first; f < first + count; ++f)
      b.Chunk(f % 2 ? "00dc" : "00db", StoreFrame(TKind::Grey8, width, height, f));
  };
  struct TCase {
    const char* Name;
    std::function<TBytes()> Make;
    std::uint32_t FrameCount;  // 0: the open fails
    int Width = 4, Height = 2;
  };
  const TCase cases[] = {
      {"one block of zeros, then frames",
       [&] {
         TRiffBuilder b;
         // The scan looks for the first byte that is not zero in blocks of 8192 bytes. Here the
         // first block holds nothing and the frames start right at the second.
         b.Fill(8192);
         frames(b, 5, 4, 2);
         b.Fill(8192);  // a block that comes up short is not searched
         return b.Bytes();
       },
       5},
      {"zeros ending inside the second block",
       [&] {
         TRiffBuilder b;
         // 10001 = 8192 + 1809: the first frame starts 1809 bytes into the second block, at an odd
         // position, so no alignment can be assumed.
         b.Fill(10001);
         frames(b, 3, 4, 2);
         b.Fill(8192);  // so the second block is full
         return b.Bytes();
       },
       3},
      {"odd chunk sizes, no pad byte",
       [&] {
         TRiffBuilder b;
         b.Fill(8192);
         // A 3 x 1 frame makes a chunk of 8 + 3 = 11 bytes, so the chunks follow at distances of
         // 11. Rounding to 12 would lose every frame after the first.
         frames(b, 4, 3, 1);
         b.Fill(8192);
         return b.Bytes();
       },
       4, 3, 1},
      {"lists are stepped over whole, other chunks skipped",
       [&] {
         TRiffBuilder b;
         b.Fill(8192);
         frames(b, 1, 4, 2);
         b.BeginList("LIST", "rec ");
         // This chunk has a frame's code and a frame's 8 bytes. Only stepping over the list as a
         // whole keeps it out of the count of 3.
         b.Chunk("00db", TBytes(8, 0x77));
         b.EndList();
         b.Chunk("01wb", TBytes(5, 1));
         // Numbered from 1, because the frame before the list was 0 and neither the list nor the
         // sound chunk counts.
         frames(b, 2, 4, 2, 1);
         b.Fill(8192);
         return b.Bytes();
       },
       3},
      {"a chunk reaching past the end ends the walk",
       [&] {
         TRiffBuilder b;
         b.Fill(8192);
         frames(b, 2, 4, 2);
         b.Fill(8192);
         // The code is right and 8 bytes follow, as many as a frame needs; the declared size alone
         // rules the chunk out. The two frames found before it are kept.
         b.Code("00db").U32(0xfffffff0u).Fill(8);
         return b.Bytes();
       },
       2},
      {"at most 20,000 frames",
       [&] {
         TRiffBuilder b;
         // One more than the limit. No zeros lead here: the first frame stands at the start of the
         // file, and the last one to be read is 19999.
         for (int f = 0; f < 20001; ++f) b.Chunk("00db", StoreFrame(TKind::Grey8, 4, 2, f));
         return b.Bytes();
       },
       20000},
      {"a file shorter than 8192 bytes",
       [&] {
         TRiffBuilder b;
         // 100 chunks of 16 bytes make 1600 bytes. The frames are complete, but the scan never
         // gets a full block to search.
         frames(b, 100, 4, 2);
         return b.Bytes();
       },
       0},
      {"only zeros",
       [&] {
         TRiffBuilder b;
         b.Fill(3 * 8192);
         return b.Bytes();
       },
       0},
      {"a well-formed AVI file with an unread header is one list",
       [&] {
         TAviFile file = GreyMovie();
         file.Streams[0].StreamHeaderSize = 64;
         TBytes bytes = BuildAvi(file).Bytes;
         // Makes the file long enough to be searched, so that it fails because its only list is
         // stepped over and not because it is short.
         bytes.resize(bytes.size() + 8192);
         return bytes;
       },
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The scan takes no format from the file: frames keep the size of the file opened before.
    TReader reader;
    ASSERT_TRUE(reader.Open(BuildAvi(GreyMovie(1, c.Width, c.Height)).Bytes));
    const TBytes bytes = c.Make();
    ASSERT_EQ(reader.Open(bytes), c.FrameCount > 0) << reader.Avi.LastError();
    if (c.FrameCount == 0) continue;
    ASSERT_EQ(reader.Avi.FrameCount(), c.FrameCount);
    TBitmap bitmap;
    // First, second and last frame. Each case that opens has at least two, so all three numbers
    // are in range.
    for (std::uint32_t f : {0u, 1u, c.FrameCount - 1}) {
      ASSERT_TRUE(reader.Avi.GetFrame(static_cast<std::int32_t>(f), bitmap));
      EXPECT_TRUE(ShowsPicture(bitmap, TKind::Grey8, c.Width, c.Height, static_cast<int>(f)));
    }
  }
}

// A parse that fails after the header named a format it reads (here at a sound stream) leaves the
// frames to the scan, which reads them in that format. Only a file whose header names none gives
// grey frames, of the frame size known from the file opened before, and only chunks of exactly that
// size count. The frames lie after the RIFF list, where only the scan finds them.
TEST(TinyAviScan, ReadsFramesInTheFormatTheHeaderNamed) {
  // Puts a header without frames or index in front, then the frame chunks at top level. Without
  // streams there is no header at all and the file starts with the first frame chunk.
  auto scanned = [](std::vector<TAviStream> streams, std::vector<TBytes> frames) {
    TRiffBuilder b;
    if (!streams.empty()) {
      TAviFile header;
      header.Streams = std::move(streams);
      header.WriteIndex = false;
      b.Raw(BuildAvi(header).Bytes);
    }
    for (const TBytes& frame : frames) b.Chunk("00db", frame);
    b.Fill(8192);  // the scan searches full blocks only
    return b.Bytes();
  };
  // The video stream comes first, so its format has been read by the time the sound stream ends
  // the parse.
  auto withSound = [](TAviStream video) {
    TAviStream sound;
    sound.Type = "auds";
    sound.Handler = "";
    return std::vector<TAviStream>{video, sound};
  };
  auto twoOf = [](TKind kind, int width, int height) {
    return std::vector<TBytes>{StoreFrame(kind, width, height, 0),
                               StoreFrame(kind, width, height, 1)};
  };
  struct TCase {
    const char* Name;
    TBytes Bytes;
    TKind Shows;               // what the frames must show, 5 x 3 pixels
    std::uint32_t FrameCount;  // 0: the open fails
    const char* Refusal = "";  // why every frame is refused, when it is
  };
  std::vector<TBytes> mixed = twoOf(TKind::Grey8, 5, 3);
  // The 24-bit chunk stands between the two grey ones. A grey 5 x 3 frame has 15 bytes and this
  // one at least 45, so it must be skipped and the second grey chunk must become frame 1.
  mixed.insert(mixed.begin() + 1, StoreFrame(TKind::Bgr24, 5, 3, 7));
  const TCase cases[] = {
      {"24-bit", scanned(withSound(StreamOf(TKind::Bgr24, 5, 3)), twoOf(TKind::Bgr24, 5, 3)),
       TKind::Bgr24, 2},
      {"24-bit top row first",
       scanned(withSound(StreamOf(TKind::Bgr24, 5, -3)), twoOf(TKind::Bgr24, 5, -3)), TKind::Bgr24,
       2},
      {"Y16", scanned(withSound(StreamOf(TKind::Grey16, 5, 3)), twoOf(TKind::Grey16, 5, 3)),
       TKind::Grey16, 2},
      {"grey, as before",
       scanned(withSound(StreamOf(TKind::Grey8, 5, 3)), twoOf(TKind::Grey8, 5, 3)), TKind::Grey8,
       2},
      {"grey-sized chunks under a 24-bit header are not read as grey",
       scanned(withSound(StreamOf(TKind::Bgr24, 5, 3)), twoOf(TKind::Grey8, 5, 3)), TKind::Grey8, 2,
       "fewer than a 5 x 3 picture needs"},
      {"no header: grey chunks of the known size, no others", scanned({}, mixed), TKind::Grey8, 2},
      {"no header and only 24-bit chunks", scanned({}, twoOf(TKind::Bgr24, 5, 3)), TKind::Grey8, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReader reader;
    // Every case starts from a reader that knows grey 5 x 3. The 24-bit and Y16 cases therefore
    // also show that the new header wins over what was known before.
    ASSERT_TRUE(reader.Open(BuildAvi(GreyMovie(1, 5, 3)).Bytes));
    ASSERT_EQ(reader.Open(c.Bytes), c.FrameCount > 0) << reader.Avi.LastError();
    if (c.FrameCount == 0) continue;
    ASSERT_EQ(reader.Avi.FrameCount(), c.FrameCount);
    // Too small chunks under a readable format are counted and refused one by one; the open itself
    // succeeds, unlike in the cases with a count of 0.
    if (*c.Refusal) {
      EXPECT_EQ(reader.Readable(), std::vector<bool>(c.FrameCount, false));
      EXPECT_THAT(reader.FirstRefusal, HasSubstr(c.Refusal));
      continue;
    }
    TBitmap bitmap;
    for (int f = 0; f < 2; ++f) {
      ASSERT_TRUE(reader.Avi.GetFrame(f, bitmap)) << reader.Avi.LastError();
      EXPECT_TRUE(ShowsPicture(bitmap, c.Shows, 5, 3, f));
    }
  }

  // In a new reader no frame size is known: no chunk is taken for a grey frame.
  TReader fresh;
  EXPECT_FALSE(fresh.Open(scanned({}, twoOf(TKind::Grey8, 4, 2))));
}
}  // namespace
