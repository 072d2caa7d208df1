// SER files through the reader's AVI operations: every colour ID and depth, both byte orders
// whatever the header's flag says, crashed and cut captures, and the choice by content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/VideoFile.h"
#include "platform/ByteSource.h"
#include "support/RiffBuilder.h"
#include "support/SerBuilder.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// A sample as a sensor gives it: smooth across the picture, with noise in the low bits, never
// above what `depth` bits hold.
std::uint16_t SampleValue(int x, int y, int plane, int f, int depth) {
  const unsigned step = ((1u << depth) - 1) / 255;  // 1 for 8 bits, 257 for 16
  // The unsigned product wraps modulo 2^32, and the shift keeps its top 12 bits, 0 to 4095. The
  // remainder then lies between 0 and step, so for 16 bits the noise is at most 257, about one
  // unit of the high byte.
  const unsigned noise =
      (static_cast<unsigned>(x * 7919 + y * 104729 + plane * 13 + f * 31) * 2654435761u >> 20) %
      (step + 1);
  // Nothing clamps the result, so the weighted sum must stay at or below 254. The largest picture
  // here gives 15 * 5 + 5 * 11 + 2 * 40 + 2 * 3 = 216, and at 16 bits 216 * 257 + 257 = 55769,
  // which fits. A much wider picture would need a clamp.
  return static_cast<std::uint16_t>(
      static_cast<unsigned>(x * 5 + y * 11 + plane * 40 + f * 3) * step + noise);
}

// Describes the picture a capture should show. Frame writes the stored bytes and Expected works
// out the bitmap bytes, both from SampleValue, so no copy of the pixels is kept and the two must
// agree on plane order and depth.
struct TPicture {
  int Width = 16, Height = 6, Depth = 8;
  std::int32_t ColorId = 0;
  int Planes() const { return ColorId == 100 || ColorId == 101 ? 3 : 1; }
  TBytes Frame(int f, bool bigEndian) const {
    // Samples go in row by row from y = 0, with the planes of a pixel side by side: an RGB pixel
    // is three consecutive samples, not three separate pictures.
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        for (int p = 0; p < Planes(); ++p) samples.push_back(SampleValue(x, y, p, f, Depth));
    return StoreSamples(samples, Depth, bigEndian);
  }
  // The bitmap byte (blue, green, red) of pixel (x, y) of frame f.
  std::uint8_t Expected(int x, int y, int byte, int f) const {
    // RGB stores red first, BGR blue first; mono is one plane.
    const int plane = Planes() == 1 ? 0 : ColorId == 100 ? 2 - byte : byte;
    // Deeper samples show their top 8 bits: the 12-bit value 0xABC is shifted right by 4 and shows
    // as 0xAB. Up to 8 bits the value is shown unscaled, so a 6-bit sample is not stretched to
    // 255.
    const unsigned sample = SampleValue(x, y, plane, f, Depth);
    return static_cast<std::uint8_t>(Depth <= 8 ? sample : sample >> (Depth - 8));
  }
};

::testing::AssertionResult ShowsFrame(const TBitmap& bitmap, const TPicture& picture, int f) {
  // The size has to match before any pixel is looked at, because the loops below index the bitmap
  // by the picture's width and height.
  if (bitmap.Width() != picture.Width || bitmap.Height() != picture.Height)
    return ::testing::AssertionFailure()
           << "bitmap is " << bitmap.Width() << " x " << bitmap.Height();
  // Each bitmap pixel is 3 bytes, so byte b of pixel x is at 3 * x + b. The first difference ends
  // the comparison, which keeps the failure message to one pixel.
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x)
      for (int b = 0; b < 3; ++b)
        if (bitmap.ScanLine(y)[3 * x + b] != picture.Expected(x, y, b, f))
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") byte " << b
                                               << " is " << int(bitmap.ScanLine(y)[3 * x + b])
                                               << ", wanted " << int(picture.Expected(x, y, b, f));
  return ::testing::AssertionSuccess();
}

// Opens a capture held in memory. The name passed along is only a label here, as no file of that
// name is made.
bool OpenBytes(TVideoFile& avi, const TBytes& bytes) {
  return avi.Open(std::make_unique<MemoryByteSource>(bytes), "capture.ser");
}

TEST(SerReader, EveryKindOfCaptureGivesItsPicture) {
  // Three frames are built for each case, so an expected FrameCount of 2 means the reader must
  // drop the damaged last one. Change edits the file description after the frames are in it.
  struct TCase {
    const char* Name;
    std::int32_t ColorId;
    int Depth;
    bool BigEndianData;
    std::int32_t Flag;
    std::uint32_t FrameCount = 3;  // frames read
    std::function<void(TSerFile&)> Change = {};
    int Width = 16, Height = 6;
  };
  // The flag and the real byte order vary independently while the expected picture stays the same,
  // so a reader that simply obeyed either meaning of the flag would fail some rows. In the time
  // stamp row a 2 x 2 frame is only 4 bytes, so one 8-byte time is as long as two frames.
  const TCase cases[] = {
      {"mono 8", 0, 8, false, 0},
      {"mono 6 bits in bytes, read as they are", 0, 6, false, 0},
      {"Bayer RGGB 8 bits: one grey per photosite", 8, 8, false, 0},
      {"mono 16 little-endian, flag 0 as most capture programs write it", 0, 16, false, 0},
      {"mono 16 little-endian, flag 1 as the format's document has it", 0, 16, false, 1},
      {"mono 16 big-endian, flag 1", 0, 16, true, 1},
      {"mono 16 big-endian, flag 0", 0, 16, true, 0},
      {"mono 12 little-endian", 0, 12, false, 0},
      {"mono 12 big-endian, flag 0", 0, 12, true, 0},
      {"mono 10 little-endian, flag 1", 0, 10, false, 1},
      {"mono 9 big-endian, flag 1", 0, 9, true, 1},
      {"Bayer BGGR 16 bits", 11, 16, false, 0},
      {"Bayer MYYC 14 bits big-endian", 19, 14, true, 1},
      {"RGB 8", 100, 8, false, 0},
      {"BGR 8", 101, 8, false, 0},
      {"RGB 16 little-endian", 100, 16, false, 0},
      {"BGR 12 big-endian, flag 0", 101, 12, true, 0},
      {"odd width", 0, 16, false, 0, 3, {}, 7, 5},
      {"frame count 0, a crashed capture: counted from the size", 0, 16, false, 0, 3,
       [](TSerFile& f) { f.FrameCount = 0; }},
      {"last frame cut short", 0, 16, false, 0, 2,
       [](TSerFile& f) { f.Frames.back().resize(f.Frames.back().size() - 5); }},
      {"frame count 0 and the last frame cut short", 0, 8, false, 0, 2,
       [](TSerFile& f) {
         // With the count gone only the size is left to go by: three frames of 16 * 6 = 96 bytes
         // less one byte make 287, which holds two whole frames.
         f.FrameCount = 0;
         f.Frames.back().pop_back();
       }},
      {"time stamps after the frames are no frames", 0, 8, false, 0, 3,
       [](TSerFile& f) { f.Trailer = true; }, 2, 2},
      {"header count beyond the frames in the file", 0, 8, false, 0, 3,
       [](TSerFile& f) { f.FrameCount = 10; }},
      {"negative header count", 0, 8, false, 0, 3, [](TSerFile& f) { f.FrameCount = -1; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPicture picture;
    picture.Width = c.Width;
    picture.Height = c.Height;
    picture.Depth = c.Depth;
    picture.ColorId = c.ColorId;
    TSerFile file;
    file.ColorId = c.ColorId;
    file.LittleEndianFlag = c.Flag;
    file.Width = c.Width;
    file.Height = c.Height;
    file.Depth = c.Depth;
    for (int f = 0; f < 3; ++f) file.Frames.push_back(picture.Frame(f, c.BigEndianData));
    // This must come after the frames are added, since some changes shorten Frames.back(). The
    // test for an empty function is needed too, because calling one throws std::bad_function_call.
    if (c.Change) c.Change(file);
    std::vector<std::string> messages;
    TVideoFile avi([&](const std::string& m) { messages.push_back(m); });
    ASSERT_TRUE(OpenBytes(avi, BuildSer(file))) << avi.LastError();
    // Crashed and cut captures open without a word to the message callback, just like whole ones.
    EXPECT_THAT(messages, IsEmpty());
    ASSERT_EQ(avi.FrameCount(), c.FrameCount);
    TBitmap bitmap;
    // Going from the last frame to the first means a frame cannot pass merely by being the next
    // one in the file. The cast to a signed type matters: an unsigned f would satisfy f >= 0 for
    // ever.
    for (int f = static_cast<int>(c.FrameCount) - 1; f >= 0; --f) {
      ASSERT_TRUE(avi.GetFrame(f, bitmap)) << avi.LastError();
      EXPECT_TRUE(ShowsFrame(bitmap, picture, f)) << "frame " << f;
    }
    // One past the last frame must be refused. In the cut captures this index is that of the
    // incomplete frame itself.
    EXPECT_FALSE(avi.GetFrame(static_cast<std::int32_t>(c.FrameCount), bitmap));
  }
}

TEST(SerReader, SamplesStoredInTheHighBitsOf16ShowTheirValues) {
  // Programs store 8-bit data as value x 256 (the low byte always 0) and 12-bit data as value x 16,
  // declaring 16 bits.
  struct TCase {
    const char* Name;
    std::int32_t ColorId;
    // The number of bits that carry data, which differs from the 16 that the header declares in
    // all of these cases.
    int DataBits;
    bool BigEndianData;
    std::int32_t Flag;
  };
  const TCase cases[] = {
      {"mono 8-bit x 256 little-endian, flag 0", 0, 8, false, 0},
      {"mono 8-bit x 256 little-endian, flag 1", 0, 8, false, 1},
      {"mono 8-bit x 256 big-endian, flag 0", 0, 8, true, 0},
      {"mono 8-bit x 256 big-endian, flag 1", 0, 8, true, 1},
      {"Bayer RGGB 8-bit x 256 little-endian", 8, 8, false, 0},
      {"RGB 8-bit x 256 big-endian", 100, 8, true, 0},
      {"mono 12-bit x 16 little-endian", 0, 12, false, 0},
      {"mono 12-bit x 16 big-endian", 0, 12, true, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPicture picture;
    // The expected bytes come from the unshifted values at their real depth. The 12-bit value
    // 0xABC is stored as 0xABC0, and the top 8 bits of both are 0xAB.
    picture.Depth = c.DataBits;
    picture.ColorId = c.ColorId;
    TSerFile file;
    file.ColorId = c.ColorId;
    file.LittleEndianFlag = c.Flag;
    file.Width = picture.Width;
    file.Height = picture.Height;
    file.Depth = 16;
    for (int f = 0; f < 3; ++f) {
      // TPicture::Frame cannot be used here, as it would store the samples at the data's own
      // depth. They are shifted up first and then stored as 16-bit ones; the 8-bit value 0x37
      // becomes 0x3700, which read in the wrong byte order would be 0x0037 and show as 0.
      std::vector<std::uint16_t> samples;
      for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
          for (int p = 0; p < picture.Planes(); ++p)
            samples.push_back(static_cast<std::uint16_t>(SampleValue(x, y, p, f, c.DataBits)
                                                         << (16 - c.DataBits)));
      file.Frames.push_back(StoreSamples(samples, 16, c.BigEndianData));
    }
    TVideoFile avi;
    ASSERT_TRUE(OpenBytes(avi, BuildSer(file))) << avi.LastError();
    ASSERT_EQ(avi.FrameCount(), 3u);
    TBitmap bitmap;
    for (int f = 0; f < 3; ++f) {
      ASSERT_TRUE(avi.GetFrame(f, bitmap)) << avi.LastError();
      EXPECT_TRUE(ShowsFrame(bitmap, picture, f)) << "frame " << f;
    }
  }
}

TEST(SerReader, AFrameThatShowsNoByteOrderFollowsTheFlagAsCaptureProgramsWriteIt) {
  // Every sample the bytes 0x82, 0x81: nothing tells them apart, so 0 is taken as little-endian
  // (the high byte 0x81) and 1 as big-endian (0x82). Either way the samples span 16 bits.
  for (const auto& [flag, grey] : {std::pair{0, 0x81}, std::pair{1, 0x82}}) {
    SCOPED_TRACE(flag);
    TSerFile file;
    file.Depth = 16;
    file.LittleEndianFlag = flag;
    // One frame of 4 x 2 samples, 2 bytes each.
    file.Frames = {TBytes(4 * 2 * 2, 0)};
    for (std::size_t i = 0; i < file.Frames[0].size(); i += 2) {
      file.Frames[0][i] = 0x82;
      file.Frames[0][i + 1] = 0x81;
    }
    TVideoFile avi;
    ASSERT_TRUE(OpenBytes(avi, BuildSer(file)));
    TBitmap bitmap;
    ASSERT_TRUE(avi.GetFrame(0, bitmap));
    // Byte 9 of row 1 is the blue byte of pixel 3, the last of the frame. Grey data puts the same
    // value in all three bytes.
    EXPECT_EQ(bitmap.ScanLine(1)[9], grey);
  }
}

TEST(SerReader, HeadersItCannotReadAreRefusedWithAReason) {
  struct TCase {
    const char* Name;
    std::function<void(TSerFile&)> Change;
    const char* Reason;
    std::size_t Length = 0;  // cut the file to this length when not 0
  };
  const TCase cases[] = {
      {"colour ID 7", [](TSerFile& f) { f.ColorId = 7; }, "colour ID 7"},
      {"colour ID 102", [](TSerFile& f) { f.ColorId = 102; }, "colour ID 102"},
      {"colour ID -1", [](TSerFile& f) { f.ColorId = -1; }, "colour ID -1"},
      {"depth 0", [](TSerFile& f) { f.Depth = 0; }, "pixel depth 0"},
      {"depth 17", [](TSerFile& f) { f.Depth = 17; }, "pixel depth 17"},
      {"width 0", [](TSerFile& f) { f.Width = 0; }, "not usable"},
      {"negative height", [](TSerFile& f) { f.Height = -2; }, "not usable"},
      {"width past the cap", [](TSerFile& f) { f.Width = 70000; }, "too large"},
      {"header cut short", {}, "header is cut short", 100},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSerFile file;
    file.Frames = {TBytes(8, 1)};
    // The case of the short header has no change to make and is spoilt by its length alone: 100
    // bytes end inside the 178-byte header.
    if (c.Change) c.Change(file);
    TBytes bytes = BuildSer(file);
    if (c.Length) bytes.resize(c.Length);
    std::vector<std::string> messages;
    TVideoFile avi([&](const std::string& m) { messages.push_back(m); });
    EXPECT_FALSE(OpenBytes(avi, bytes));
    EXPECT_THAT(avi.LastError(), HasSubstr(c.Reason));
    // The reason for a refusal is given through LastError alone; the message callback stays
    // silent.
    EXPECT_THAT(messages, IsEmpty());
    // A failed Open must not leave the refused file's name behind as if it were open.
    EXPECT_EQ(avi.OpenFileName(), "");
  }
}

TEST(SerReader, TheContentDecidesNotTheName) {
  TempDir dir;
  TSerFile ser;
  ser.Frames = {TBytes{1, 2, 3, 4, 5, 6, 7, 8}};
  TAviFile avi;
  // The two frames hold different values, so reading a 7 below proves that frame 1 was fetched and
  // not frame 0.
  avi.Frames = {TBytes{9, 9, 9, 9, 9, 9, 9, 9}, TBytes(8, 7)};
  const std::string serNamedAvi = dir.File("capture.avi"), aviNamedSer = dir.File("capture.ser");
  WriteAllBytes(serNamedAvi, BuildSer(ser));
  WriteAllBytes(aviNamedSer, BuildAvi(avi).Bytes);

  TVideoFile reader;
  TBitmap bitmap;
  // The same reader is reopened without a close in between, so a layout or frame count left over
  // from the other format would show up here.
  for (int round = 0; round < 2; ++round) {  // from one kind to the other and back
    ASSERT_TRUE(reader.Open(serNamedAvi)) << reader.LastError();
    EXPECT_EQ(reader.OpenFileName(), serNamedAvi);
    ASSERT_EQ(reader.FrameCount(), 1u);
    ASSERT_TRUE(reader.GetFrame(0, bitmap));
    // The last of the eight samples, which also shows that both rows were read in order.
    EXPECT_EQ(bitmap.ScanLine(1)[9], 8);

    ASSERT_TRUE(reader.Open(aviNamedSer)) << reader.LastError();
    ASSERT_EQ(reader.FrameCount(), 2u);
    ASSERT_TRUE(reader.GetFrame(1, bitmap)) << reader.LastError();
    EXPECT_EQ(bitmap.ScanLine(1)[9], 7);
  }
  EXPECT_EQ(ReadAllBytes(serNamedAvi), BuildSer(ser));  // sources are only read
}

}  // namespace

namespace {

// Ten 16 × 8 frames of 2-byte samples (a ramp to `top`, declared `depth` bits), stored
// little-endian but for the frames in `bigEndianFrames`.
TBytes TwelveBitCapture(unsigned top, const std::vector<int>& bigEndianFrames, int depth = 12) {
  TSerFile file;
  file.Width = 16;
  file.Height = 8;
  file.Depth = depth;
  for (int f = 0; f < 10; ++f) {
    std::vector<std::uint16_t> samples;
    // The ramp ends exactly at top, since 127 * top / 127 = top. With top = 200 every high byte is
    // 0; with 4000 the values need 12 bits.
    for (unsigned i = 0; i < 128; ++i) samples.push_back(static_cast<std::uint16_t>(i * top / 127));
    const bool big =
        std::find(bigEndianFrames.begin(), bigEndianFrames.end(), f) != bigEndianFrames.end();
    // The 16 asks for two bytes a sample whatever depth the header declares, so only the header
    // changes with depth.
    file.Frames.push_back(StoreSamples(samples, 16, big));
  }
  return BuildSer(file);
}

TEST(SerReader, FramesAgainstTheByteOrderAreNamedAndTheUserCanDecide) {
  struct TCase {
    const char* Name;
    TBytes Bytes;
    TSampleChoice Choice;
    bool BigEndian;
    int Depth;
    const char* Note;  // none when null
  };
  using TOrder = TSampleChoice::TOrder;
  // Swapping bytes changes the depth found as well: 4000 is 0x0FA0, and read the wrong way round
  // it is 0xA00F, which needs 16 bits. In the same way 200 read as big-endian is 0xC800. A depth
  // of 0 in a choice asks for none, while 10 replaces the 12 declared.
  const TCase cases[] = {
      {"all little-endian", TwelveBitCapture(4000, {}), {}, false, 12, nullptr},
      {"frame 4 big-endian among little-endian ones",
       TwelveBitCapture(4000, {4}),
       {},
       false,
       12,
       "frame 4 of the 10 looked at read as big-endian"},
      {"big-endian asked for",
       TwelveBitCapture(4000, {}),
       {TOrder::Big, 0},
       true,
       16,
       "read as little-endian; taken as big-endian as asked"},
      // Samples below 256 in every frame read as 8-bit data stored as value x 256 unless told.
      {"values below 256 declared 16 bits, no byte order asked",
       TwelveBitCapture(200, {}, 16),
       {},
       true,
       16,
       nullptr},
      {"values below 256 declared 16 bits, little-endian asked for",
       TwelveBitCapture(200, {}, 16),
       {TOrder::Little, 0},
       false,
       9,
       "read as big-endian; taken as little-endian as asked"},
      {"depth asked for", TwelveBitCapture(4000, {}), {TOrder::FromData, 10}, false, 10, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVideoFile video;
    // The choice has to be set before Open, because the layout checked below is the one worked out
    // while opening.
    video.SetSampleChoice(c.Choice);
    ASSERT_TRUE(OpenBytes(video, c.Bytes)) << video.LastError();
    EXPECT_EQ(video.Layout().Samples.BigEndian, c.BigEndian);
    EXPECT_EQ(video.Layout().Samples.Depth, c.Depth);
    // A case with a note accepts other notes beside it, but a case without one allows none at all.
    if (c.Note)
      EXPECT_THAT(video.Layout().Notes, ::testing::Contains(HasSubstr(c.Note)));
    else
      EXPECT_THAT(video.Layout().Notes, IsEmpty());
  }
}

}  // namespace
