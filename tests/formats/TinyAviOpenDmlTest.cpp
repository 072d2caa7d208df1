// The AVI reader on the files of long and of failed captures: OpenDML files over 1 GiB in the
// layouts that writers use, captures that crashed before writing an index, and the fallback scan
// on "AVIX" segments. Small files built in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/FourCC.h"
#include "formats/tinyAvi.h"
#include "platform/ByteSource.h"
#include "support/RiffBuilder.h"

using ::testing::HasSubstr;

namespace {

// Frames of 8 bytes unless a test says otherwise. The case tables below have members of the same
// names, which is why their defaults are written ::Width and ::Height.
constexpr int Width = 4, Height = 2;

// Grey frame `f`: every byte differs from those of the other frames.
TBytes GreyFrame(int f, int width = Width, int height = Height) {
  TBytes bytes;
  // Frame 0 starts with 0, frame 1 with 16, frame 2 with 32. The byte wraps at 256, so frames 16
  // apart are identical: a test must stay below 16 frames for its pictures to be told apart.
  for (int i = 0; i < width * height; ++i) bytes.push_back(static_cast<std::uint8_t>(f * 16 + i));
  return bytes;
}

::testing::AssertionResult ShowsFrame(const TBitmap& bitmap, int f, int width = Width,
                                      int height = Height) {
  // Must come first: the loops below index the rows by the expected size, not by that of the
  // bitmap.
  if (bitmap.Width() != width || bitmap.Height() != height)
    return ::testing::AssertionFailure()
           << "bitmap is " << bitmap.Width() << " x " << bitmap.Height();
  const TBytes grey = GreyFrame(f, width, height);
  // Each stored byte must appear in all three colour bytes of its pixel, with the first stored row
  // on top.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        if (bitmap.ScanLine(y)[3 * x + c] != grey[y * width + x])
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") is not frame " << f;
  return ::testing::AssertionSuccess();
}

// Sets only the size; the other fields keep their defaults, which give the 8-bit grey format used
// throughout these tests.
TAviStream GreyStream(int width = Width, int height = Height) {
  TAviStream stream;
  stream.Width = width;
  stream.Height = height;
  return stream;
}

// Frames 0 .. sum - 1 split into segments of the given sizes.
TOpenDmlFile OpenDml(std::vector<std::size_t> segments, int width = Width, int height = Height) {
  TOpenDmlFile file;
  file.Stream = GreyStream(width, height);
  file.SegmentFrames = segments;
  // The numbering runs on across segments: {3, 2, 2} puts frames 0 to 2 in the first, 3 and 4 in
  // the second, 5 and 6 in the third.
  int frames = 0;
  for (std::size_t n : segments) frames += static_cast<int>(n);
  for (int f = 0; f < frames; ++f) file.Frames.push_back(GreyFrame(f, width, height));
  return file;
}

// Opens `bytes` and reads every frame: the frame numbers of the pictures the frames show (-1 for a
// frame that is refused or shows none of them).
struct TOutcome {
  bool Opened = false;
  std::string Error;
  std::vector<int> Shown;
};
// Identifies each frame by its picture instead of trusting its position, so a frame that is
// missing, doubled or out of order shows up in Shown. Only the first `candidates` pictures are
// tried.
TOutcome ReadAll(const TBytes& bytes, int width = Width, int height = Height, int candidates = 64) {
  TOutcome outcome;
  TTinyAvi avi;
  outcome.Opened = avi.Open(std::make_unique<MemoryByteSource>(bytes), "capture.avi");
  // Taken right after the open, before reading frames can change it.
  outcome.Error = avi.LastError();
  TBitmap bitmap;
  for (std::uint32_t i = 0; i < avi.FrameCount(); ++i) {
    int shown = -1;
    // Stops at the first picture that fits. -1 stands both for a refused frame and for one that
    // shows something else.
    if (avi.GetFrame(static_cast<std::int32_t>(i), bitmap))
      for (int f = 0; f < candidates && shown < 0; ++f)
        if (ShowsFrame(bitmap, f, width, height)) shown = f;
    outcome.Shown.push_back(shown);
  }
  return outcome;
}

std::vector<int> Range(int count, int first = 0) {
  std::vector<int> frames;
  for (int f = first; f < first + count; ++f) frames.push_back(f);
  return frames;
}

// However the writer arranged its indexes, seven frames in three segments must come out as 0 to 6.
// The first segment is often listed twice, in idx1 and in its own index, and must not be counted
// twice. Unlike with a plain idx1, a main header that announces 2 or 0 frames does not shorten the
// result.
TEST(TinyAviOpenDml, EveryLayoutGivesEveryFrameOfEverySegment) {
  struct TCase {
    const char* Name;
    std::function<void(TOpenDmlFile&)> Change;
    // The qualified names are needed: a bare Width here would be the member itself.
    int Width = ::Width, Height = ::Height;
  };
  const TCase cases[] = {
      {"an index closing each movie list, base at the movi code, idx1 for the first segment", {}},
      {"base at the movie list's header, no idx1",
       [](TOpenDmlFile& f) {
         f.Base = TIndexBase::MoviList;
         // Without idx1, the first segment too can be found only through the OpenDML indexes, so a
         // wrong base cannot be hidden by it.
         f.WriteIdx1 = false;
       }},
      {"base at the segment's RIFF header",
       [](TOpenDmlFile& f) { f.Base = TIndexBase::RiffSegment; }},
      {"offsets from the start of the file",
       [](TOpenDmlFile& f) { f.Base = TIndexBase::FileStart; }},
      {"every index at the end of the file, no idx1",
       [](TOpenDmlFile& f) {
         // The standard indexes then lie behind all the movie data instead of inside the lists
         // they describe.
         f.IndexesAtEnd = true;
         f.WriteIdx1 = false;
         f.Base = TIndexBase::RiffSegment;
       }},
      {"frames that are no key frames marked in bit 31 of the size",
       [](TOpenDmlFile& f) { f.MarkDeltaFrames = true; }},
      {"main header one frame short of the first segment",
       [](TOpenDmlFile& f) { f.TotalFrames = 2; }},
      {"main header total frames 0", [](TOpenDmlFile& f) { f.TotalFrames = 0; }},
      {"frames named 00db", [](TOpenDmlFile& f) { f.FrameId = "00db"; }},
      {"odd-sized frames with a pad byte", {}, 5, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOpenDmlFile file = OpenDml({3, 2, 2}, c.Width, c.Height);
    if (c.Change) c.Change(file);
    const TOutcome outcome = ReadAll(BuildOpenDml(file).Bytes, c.Width, c.Height);
    ASSERT_TRUE(outcome.Opened) << outcome.Error;
    // Compares order and number at once: a lost frame, a repeated one or one too many all make the
    // lists differ.
    EXPECT_EQ(outcome.Shown, Range(7));
  }
}

// Damage to the indexes: what remains readable, frame by frame.
TEST(TinyAviOpenDml, DamagedIndexesCostOnlyWhatTheyName) {
  // Shown lists picture numbers by position. {0, 1, 2, 5, 6} means that frames 3 and 4 are gone
  // and the rest moved up; a -1 means that the frame keeps its place but is refused.
  struct TCase {
    const char* Name;
    std::function<void(TOpenDmlFile&)> Change;
    std::function<void(TBuiltOpenDml&)> Damage;
    std::vector<int> Shown;
  };
  // Position of entry n of the super index: 8 bytes of chunk header, 24 of index header, then 16
  // for each entry. Entry 1 starts 48 bytes into the chunk, with the low half of its offset.
  auto superEntry = [](const TBuiltOpenDml& b, int n) { return b.SuperIndex + 8 + 24 + 16 * n; };
  // In both kinds of index the number of entries in use lies 4 bytes into the data. Standard
  // entries take 8 bytes each, so + 8 + 24 + 8 is the second one, frame 4 for StdIndexes[1]. A gap
  // between two readable indexes is not filled; only frames behind the last one indexed are
  // walked.
  const TCase cases[] = {
      {"super index with no entry in use: idx1 holds the first segment",
       {},
       [](TBuiltOpenDml& b) { b.PatchU32(b.SuperIndex + 8 + 4, 0); },
       Range(3)},
      {"super index with no entry in use and no idx1: the movie data is walked",
       [](TOpenDmlFile& f) { f.WriteIdx1 = false; },
       [](TBuiltOpenDml& b) { b.PatchU32(b.SuperIndex + 8 + 4, 0); }, Range(7)},
      {"super index of another kind",
       {},
       [](TBuiltOpenDml& b) { b.Bytes[b.SuperIndex + 8 + 3] = 1; },
       Range(3)},
      {"a standard index past the end of the file is passed over",
       {},
       [&](TBuiltOpenDml& b) { b.PatchU32(superEntry(b, 1), 0xfffffff0u); },
       {0, 1, 2, 5, 6}},
      {"a standard index of another stream is passed over",
       {},
       [](TBuiltOpenDml& b) { b.Bytes[b.StdIndexes[1] + 8 + 9] = '1'; },
       {0, 1, 2, 5, 6}},
      {"a standard index named twice is read once",
       {},
       [&](TBuiltOpenDml& b) {
         // Entries 0 and 1 now both name the index of the first segment. Frames 3 and 4 are lost
         // with their index, but 0 to 2 must not appear a second time.
         b.PatchU32(superEntry(b, 1), static_cast<std::uint32_t>(b.StdIndexes[0]));
       },
       {0, 1, 2, 5, 6}},
      {"more entries in use than the index holds",
       {},
       [](TBuiltOpenDml& b) { b.PatchU32(b.StdIndexes[2] + 8 + 4, 1000); },
       Range(7)},
      {"an entry whose frame reaches past the end ends the indexes; the frames after are walked",
       {},
       [](TBuiltOpenDml& b) { b.PatchU32(b.StdIndexes[1] + 8 + 24 + 8, 0x7ffffff0u); },
       Range(7)},
      {"a capture stopped inside a later segment: indexed frames, then the complete ones after",
       {},
       [](TBuiltOpenDml& b) {
         b.PatchU32(b.SuperIndex + 8 + 4, 1);  // as ffmpeg leaves it when killed there
         // The segment's own size is useless as well, so the walk cannot rely on it to find the
         // end of the data.
         b.PatchU32(b.Segments[1] + 4, 0xffffffffu);
         // Keeps 3 of the 8 bytes of frame 6. The index gives frames 0 to 2 and the walk adds 3, 4
         // and 5; the incomplete one is not listed.
         b.Bytes.resize(b.Frames[6] + 8 + 3);
       },
       Range(6)},
      {"indexes that skip frames at the end: those are walked",
       {},
       [](TBuiltOpenDml& b) { b.PatchU32(b.StdIndexes[2] + 8 + 4, 1); },
       Range(7)},
      {"a frame chunk of another size is refused alone",
       {},
       [](TBuiltOpenDml& b) { b.PatchU32(b.Frames[3] + 4, 7); },
       {0, 1, 2, -1, 4, 5, 6}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOpenDmlFile file = OpenDml({3, 2, 2});
    if (c.Change) c.Change(file);
    TBuiltOpenDml built = BuildOpenDml(file);
    c.Damage(built);
    const TOutcome outcome = ReadAll(built.Bytes);
    ASSERT_TRUE(outcome.Opened) << outcome.Error;
    EXPECT_EQ(outcome.Shown, c.Shown);
  }
}

// Captures that crashed or lost power: sound headers, no index, sizes 0 or wrong, a file cut short.
TEST(TinyAviCrashedCapture, EveryCompleteFrameOfTheMovieDataIsRead) {
  struct TCase {
    const char* Name;
    std::function<TBytes()> Make;
    std::vector<int> Shown;
    int Width = ::Width, Height = ::Height;
  };
  // An undamaged movie with an index, from which the cases take away what a crash would leave out.
  auto grey = [](int frames, int width = Width, int height = Height) {
    TAviFile file;
    file.Streams = {GreyStream(width, height)};
    for (int f = 0; f < frames; ++f) file.Frames.push_back(GreyFrame(f, width, height));
    return file;
  };
  // Returns a maker that builds the file when the case runs. It captures by value, because the two
  // functions passed in no longer exist by then.
  auto crashed = [grey](std::function<void(TAviFile&)> change,
                        std::function<void(TBuiltAvi&)> damage = {}) {
    return [=] {
      TAviFile file = grey(3);
      file.WriteIndex = false;
      file.TotalFrames = 0;  // written only when the capture ends
      // Runs after the defaults of a crashed capture are set, so a case can override them. One
      // that assigns a whole new description loses them and must switch the index off again.
      if (change) change(file);
      TBuiltAvi built = BuildAvi(file);
      if (damage) damage(built);
      return built.Bytes;
    };
  };
  // The movie list is walked chunk by chunk and each complete frame counts. The sizes of the
  // enclosing lists are not to be relied on: 0, a value past the end and a list that ends too
  // early must all give the same frames.
  const TCase cases[] = {
      {"no idx1", crashed({}), Range(3)},
      {"RIFF and movi sizes 0",
       crashed({},
               [](TBuiltAvi& b) {
                 // Position 4 is the size of the RIFF list; together with the movie list below, no
                 // enclosing size says where the data ends.
                 b.PatchU32(4, 0);
                 b.PatchU32(b.MoviList + 4, 0);
               }),
       Range(3)},
      {"movi size past the end of the file",
       crashed({}, [](TBuiltAvi& b) { b.PatchU32(b.MoviList + 4, 0xfffffff0u); }), Range(3)},
      {"cut inside the data of the last frame",
       crashed({}, [](TBuiltAvi& b) { b.Bytes.resize(b.Frames[2] + 8 + 3); }), Range(2)},
      {"cut inside the header of the last frame",
       crashed({}, [](TBuiltAvi& b) { b.Bytes.resize(b.Frames[2] + 5); }), Range(2)},
      {"zeros after the last frame, as preallocated",
       crashed({}, [](TBuiltAvi& b) { b.Bytes.resize(b.Bytes.size() + 100000, 0); }), Range(3)},
      {"JUNK and a chunk of another stream among the frames", crashed([](TAviFile& f) {
         // The "movi" code and 21 bytes of JUNK put the first frame at the odd distance 25, so the
         // walk cannot count on even positions.
         f.MoviJunk = 21;
         f.FrameId = "00dc";
       }),
       Range(3)},
      {"odd frames with pad bytes", crashed([grey](TAviFile& f) {
         f = grey(3, 5, 1);
         // The new description from grey() writes an index by default; with it, no walk would be
         // needed.
         f.WriteIndex = false;
       }),
       Range(3), 5, 1},
      {"odd frames without pad bytes", crashed([grey](TAviFile& f) {
         f = grey(3, 5, 1);
         f.WriteIndex = false;
         // The chunks now follow at 8 + 5 = 13 bytes instead of 14. The walk has to find out from
         // the data whether a pad byte is there.
         f.PadOddChunks = false;
       }),
       Range(3), 5, 1},
      {"odd frames without pad bytes, sizes whose low byte is printable ('A')",
       crashed([grey](TAviFile& f) {
         // 5 x 13 = 65 is 'A'. Read one byte too late, as if a pad byte had been there, the next
         // header starts with "0db" and this 'A', which looks like a chunk code. The walk must
         // therefore prefer the position without a pad byte here.
         f = grey(3, 5, 13);
         f.WriteIndex = false;
         f.PadOddChunks = false;
       }),
       Range(3), 5, 13},
      {"odd frames without pad bytes in rec lists whose sizes' low byte is printable ('M')",
       [] {
         TAviFile file;
         file.Streams = {GreyStream(5, 13)};
         file.WriteIndex = false;
         // With no frames and no index, the file ends with an empty movie list, and what is
         // appended to it follows that list directly.
         TBytes bytes = BuildAvi(file).Bytes;
         TRiffBuilder rec;
         for (int f = 0; f < 3; ++f) {
           rec.BeginList("LIST", "rec ");
           // The list size is 4 for "rec ", 8 for the chunk header and 65 for the frame: 77, or
           // 'M'. One byte too late, the next list header reads "IST" and 'M', again four
           // printable characters.
           rec.Chunk("00db", GreyFrame(f, 5, 13));
           rec.EndList();
         }
         bytes.insert(bytes.end(), rec.Bytes().begin(), rec.Bytes().end());
         return bytes;
       },
       Range(3), 5, 13},
      {"an index that is there but reaches past the end: the file was cut inside the movie list",
       [grey] {
         TBuiltAvi built = BuildAvi(grey(3));
         // Cuts exactly where the third frame's chunk would begin, which also removes the index
         // behind it. The two frames before the cut are whole.
         built.Bytes.resize(built.Frames[2]);
         return built.Bytes;
       },
       Range(2)},
      {"frames in rec lists",
       [] {
         TAviFile file;
         file.Streams = {GreyStream()};
         file.WriteIndex = false;
         TBytes bytes = BuildAvi(file).Bytes;
         TRiffBuilder rec;
         for (int f = 0; f < 3; ++f) {
           rec.BeginList("LIST", "rec ");
           // The sound chunk comes first in each list and is padded to 8 + 3 + 1 = 12 bytes, so
           // the walk must enter the list and step over it to reach the frame.
           rec.Chunk("01wb", {1, 2, 3}, true);
           rec.Chunk("00db", GreyFrame(f));
           rec.EndList();
         }
         bytes.insert(bytes.end() - 0, rec.Bytes().begin(), rec.Bytes().end());
         return bytes;  // after the empty movie list, whose size no longer counts them
       },
       Range(3)},
      {"AVIX segments of an OpenDML capture that crashed before any index",
       [] {
         TOpenDmlFile file = OpenDml({2, 2, 1});
         file.WriteIdx1 = false;
         TBuiltOpenDml built = BuildOpenDml(file);
         // No entry of the super index is in use, so nothing leads to the standard indexes,
         // although their chunks still stand among the frames and must not be counted.
         built.PatchU32(built.SuperIndex + 8 + 4, 0);
         built.PatchU32(built.Segments[1] + 4, 0);
         // The second segment has lost its RIFF size and the third its movie list size: the walk
         // has to get through both to reach frame 4.
         built.PatchU32(built.MoviLists[2] + 4, 0);
         return built.Bytes;
       },
       Range(5)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TOutcome outcome = ReadAll(c.Make(), c.Width, c.Height);
    ASSERT_TRUE(outcome.Opened) << outcome.Error;
    EXPECT_EQ(outcome.Shown, c.Shown);
  }
}

// A capture that ended in its first frame has nothing to show. The open fails with a reason of its
// own instead of giving a movie of 0 frames.
TEST(TinyAviCrashedCapture, AMovieListWithoutACompleteFrameIsRefused) {
  TAviFile file;
  file.Streams = {GreyStream()};
  file.Frames = {GreyFrame(0)};
  file.WriteIndex = false;
  TBuiltAvi built = BuildAvi(file);
  // Leaves the 8 bytes of the chunk header and 4 of the 8 bytes of the picture.
  built.Bytes.resize(built.Frames[0] + 12);
  const TOutcome outcome = ReadAll(built.Bytes);
  EXPECT_FALSE(outcome.Opened);
  EXPECT_THAT(outcome.Error, HasSubstr("no complete frame"));
}

TEST(TinyAviScan, StepsIntoAvixSegments) {
  // A header that cannot be read (a stream header of 64 bytes): the first segment is stepped over
  // whole; the frames of the "AVIX" segments after it are found. The scan takes no format from
  // the file, so the reader first opens a file of the same frame size.
  TOpenDmlFile file = OpenDml({2, 3, 1});
  file.Stream.StreamHeaderSize = 64;
  TBytes bytes = BuildOpenDml(file).Bytes;
  // The scan searches full blocks of 8192 bytes only, and this small file would not fill one by
  // itself.
  bytes.resize(bytes.size() + 8192);
  TTinyAvi avi;
  ASSERT_TRUE(avi.Open(std::make_unique<MemoryByteSource>(BuildOpenDml(OpenDml({1})).Bytes), "a"));
  ASSERT_TRUE(avi.Open(std::make_unique<MemoryByteSource>(bytes), "b")) << avi.LastError();
  // 3 + 1 frames: the two of the first segment are not among them.
  ASSERT_EQ(avi.FrameCount(), 4u);
  TBitmap bitmap;
  for (int f = 0; f < 4; ++f) {
    ASSERT_TRUE(avi.GetFrame(f, bitmap));
    // Frames 0 and 1 were stepped over, so the first one found shows picture 2.
    EXPECT_TRUE(ShowsFrame(bitmap, f + 2));
  }
}

// A format that the header refuses stays refused: the scan would find the frame chunks of the
// "AVIX" segments and read them as grey.
TEST(TinyAviScan, FindsNoFramesOfAFormatTheHeaderRefused) {
  // Format makes the stream one that the reader does not support; Reason is part of the error that
  // must remain after the failed open.
  struct TCase {
    const char* Name;
    std::function<void(TAviStream&)> Format;
    const char* Reason;
    bool Message = false;  // the reader's message about unsupported handlers
  };
  const TCase cases[] = {
      {"32-bit bitmaps",
       [](TAviStream& s) {
         s.Handler = "";
         s.Compression = "";
         s.BitCount = 32;
       },
       "32-bit bitmaps"},
      {"YUY2", [](TAviStream& s) { s.Handler = s.Compression = "YUY2"; }, "'YUY2'", true},
      {"an 8-bit bitmap without a palette",
       [](TAviStream& s) {
         s.Handler = "DIB";
         s.Compression = "";
       },
       "no palette"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The same segments as in the test above, where the scan finds four frames. That the open
    // fails here is thus due to the format and not to the layout.
    TOpenDmlFile file = OpenDml({2, 3, 1});
    c.Format(file.Stream);
    TBytes bytes = BuildOpenDml(file).Bytes;
    bytes.resize(bytes.size() + 8192);  // long enough for the scan
    std::vector<std::string> messages;
    // Collects what the reader tells its user through the callback, which is separate from
    // LastError().
    TTinyAvi avi([&](const std::string& m) { messages.push_back(m); });
    EXPECT_FALSE(avi.Open(std::make_unique<MemoryByteSource>(bytes), "capture.avi"));
    EXPECT_THAT(avi.LastError(), HasSubstr(c.Reason));
    // The handler message comes exactly once for YUY2 and not at all for bitmaps, whose refusal
    // appears only in LastError().
    EXPECT_EQ(messages.size(), c.Message ? 1u : 0u);
    TBitmap bitmap;
    // After a refused open the reader must not hand out a frame either.
    EXPECT_FALSE(avi.GetFrame(0, bitmap));
  }
}

}  // namespace
