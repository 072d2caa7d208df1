// The SER writer: every kind of frame written, then checked byte by byte (header, samples,
// trailer), read back by our reader and, where it reads the file as written, by ffmpeg; the
// frame limit; and the safe-output guarantees (nothing under the final name unless finished).
#include "formats/SerWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "WriterPeers.h"
#include "formats/FourCC.h"
#include "formats/VideoFile.h"
#include "platform/Exceptions.h"
#include "support/Process.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;
using writer_test::U32;

namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<std::uint8_t>;

// One kind of capture to write. The defaults give small frames with odd sides, and a null
// FfprobePixelFormat keeps the kind out of the ffmpeg test.
struct TKind {
  const char* Name;
  std::int32_t ColorId;
  int Depth;
  int Width = 7, Height = 5;
  int Frames = 3;
  bool WithTimes = true;
  const char* FfprobePixelFormat = nullptr;  // ffmpeg's name for the frames, when it reads them
};

// Samples per pixel: the two colour IDs for RGB and BGR have three, while mono and Bayer frames
// have one.
int Planes(const TKind& kind) {
  return kind.ColorId == 100 || kind.ColorId == 101 ? 3 : 1;
}

// A sample as a sensor gives it: smooth across the picture, noise in the low bits, never above
// what `depth` bits hold; every sample of a frame differs from its neighbours.
std::uint16_t SampleValue(int x, int y, int plane, int f, int depth) {
  const unsigned step = ((1u << depth) - 1) / 255;  // 1 for 8 bits, 16 for 12, 257 for 16
  // The product wraps modulo 2^32, the shift leaves its top 12 bits, and the remainder brings that
  // into 0 to step.
  const unsigned noise =
      (static_cast<unsigned>(x * 7919 + y * 104729 + plane * 13 + f * 31) * 2654435761u >> 20) %
      (step + 1);
  // Wrapping at 256 keeps the level in range for wide frames: at x = 1023 the first term alone is
  // 5115.
  const unsigned level = static_cast<unsigned>(x * 5 + y * 11 + plane * 40 + f * 3) % 256;
  // The clamp is needed at the top level, where noise can pass the depth's maximum: for 12 bits
  // 255 * 16 + 16 = 4096, one more than 4095 and so a 13-bit value.
  return static_cast<std::uint16_t>(std::min(level * step + noise, (1u << depth) - 1));
}

std::vector<std::uint16_t> FrameSamples(const TKind& kind, int f) {
  std::vector<std::uint16_t> samples;
  // Row by row with a pixel's planes together, the order in which both the writer's input and the
  // file hold them.
  for (int y = 0; y < kind.Height; ++y)
    for (int x = 0; x < kind.Width; ++x)
      for (int p = 0; p < Planes(kind); ++p) samples.push_back(SampleValue(x, y, p, f, kind.Depth));
  return samples;
}

// The frame as AddFrame takes it: bytes up to 8 bits, else host-order 16-bit values.
TBytes FrameInput(const TKind& kind, int f) {
  const std::vector<std::uint16_t> samples = FrameSamples(kind, f);
  // Copying the memory keeps the machine's own byte order, so putting the low byte first is left
  // to the writer.
  if (kind.Depth > 8) {
    TBytes bytes(2 * samples.size());
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
  }
  return TBytes(samples.begin(), samples.end());
}

// The frame as the file must hold it: one byte a sample, or two with the low byte first.
TBytes FrameInFile(const TKind& kind, int f) {
  TBytes bytes;
  // Shifts give the same bytes on any machine, unlike the copy in FrameInput: 0x0ABC becomes BC
  // 0A. Up to 8 bits the low byte is the whole sample.
  for (const std::uint16_t s : FrameSamples(kind, f)) {
    bytes.push_back(static_cast<std::uint8_t>(s & 0xff));
    if (kind.Depth > 8) bytes.push_back(static_cast<std::uint8_t>(s >> 8));
  }
  return bytes;
}

std::int64_t FrameTime(int f) {
  return 638400000000000000 + std::int64_t{f} * 333333;  // 2024, every 33.3 ms
}

// The texts cover three cases for a 40-byte field: shorter than it, longer than it and empty. The
// two times differ by 36000000000 units of 100 ns, which is 3600 seconds, so swapping them would
// be noticed.
TSerHeader HeaderOf(const TKind& kind) {
  TSerHeader header;
  header.ColorId = kind.ColorId;
  header.Width = kind.Width;
  header.Height = kind.Height;
  header.PixelDepth = kind.Depth;
  header.Observer = "Ann Observer";
  header.Instrument = "A camera whose name runs past forty bytes, cut";  // 47 bytes
  header.Telescope = "";
  header.DateTime = FrameTime(0) + 36000000000;  // local, one hour ahead
  header.DateTimeUtc = FrameTime(0);
  return header;
}

void WriteSer(const std::string& path, const TKind& kind) {
  TSerWriter writer;
  writer.Open(path, HeaderOf(kind), kind.WithTimes);
  // The frame is a temporary that lives only until AddFrame returns, so the writer must have
  // copied or written the bytes by then. A time is passed even for kinds without times, and the
  // size check in the test then shows that it was not stored.
  for (int f = 0; f < kind.Frames; ++f) writer.AddFrame(FrameInput(kind, f).data(), FrameTime(f));
  EXPECT_EQ(writer.FramesWritten(), static_cast<std::uint32_t>(kind.Frames));
  writer.Finish();
}

// Returns all 40 bytes of a text field, zeros included, so that comparisons cover the padding too.
// The caller must make sure the file reaches at + 40.
std::string Text(const TBytes& file, std::size_t at) {
  return std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                     file.begin() + static_cast<std::ptrdiff_t>(at + 40));
}

void ExpectHeader(const TBytes& file, const TKind& kind) {
  // Every read below lies within these 178 bytes. A failure here returns from this helper only,
  // and the calling test goes on.
  ASSERT_GE(file.size(), 178u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 14), "LUCAM-RECORDER");
  // The fields are 32 bits wide and follow each other without gaps from 14 to 42. Three texts of
  // 40 bytes then reach 162, and two 8-byte times end the header at 178.
  const struct {
    std::size_t Offset;
    std::uint32_t Value;
    const char* Name;
  } fields[] = {
      {14, 0, "LuID"},
      {18, static_cast<std::uint32_t>(kind.ColorId), "ColorID"},
      {22, 0, "LittleEndian: 0 for little-endian samples, as capture programs write it"},
      {26, static_cast<std::uint32_t>(kind.Width), "ImageWidth"},
      {30, static_cast<std::uint32_t>(kind.Height), "ImageHeight"},
      {34, static_cast<std::uint32_t>(kind.Depth), "PixelDepthPerPlane"},
      {38, static_cast<std::uint32_t>(kind.Frames), "FrameCount"},
  };
  for (const auto& field : fields) EXPECT_EQ(U32(file, field.Offset), field.Value) << field.Name;
  // Twelve characters and 28 zeros fill the 40 bytes.
  EXPECT_EQ(Text(file, 42), std::string("Ann Observer") + std::string(28, '\0'));
  // A text that is too long fills its field completely, with no closing zero.
  EXPECT_EQ(Text(file, 82), "A camera whose name runs past forty byte");
  EXPECT_EQ(Text(file, 122), std::string(40, '\0'));
  EXPECT_EQ(ReadLE64(&file[162]), static_cast<std::uint64_t>(FrameTime(0) + 36000000000));
  EXPECT_EQ(ReadLE64(&file[170]), static_cast<std::uint64_t>(FrameTime(0)));
}

// What our reader shows of frame `f`: blue, green, red bytes; the high 8 bits of deeper samples.
std::uint8_t EightBitView(const TKind& kind, int x, int y, int byte, int f) {
  // The bitmap is blue first. RGB frames are red first, so byte 0 comes from plane 2; BGR frames
  // already have the bitmap's order.
  const int plane = Planes(kind) == 1 ? 0 : kind.ColorId == 100 ? 2 - byte : byte;
  const unsigned sample = SampleValue(x, y, plane, f, kind.Depth);
  return static_cast<std::uint8_t>(kind.Depth <= 8 ? sample : sample >> (kind.Depth - 8));
}

::testing::AssertionResult ReaderShowsFrames(const std::string& path, const TKind& kind) {
  TVideoFile reader;
  if (!reader.Open(path)) return ::testing::AssertionFailure() << reader.LastError();
  // The count is settled first, since a missing frame would otherwise be reported as a failed read
  // and an extra one not at all.
  if (reader.FrameCount() != static_cast<std::uint32_t>(kind.Frames))
    return ::testing::AssertionFailure() << "reader counts " << reader.FrameCount() << " frames";
  TBitmap bitmap;
  for (int f = 0; f < kind.Frames; ++f) {
    if (!reader.GetFrame(f, bitmap)) return ::testing::AssertionFailure() << reader.LastError();
    for (int y = 0; y < kind.Height; ++y)
      for (int x = 0; x < kind.Width; ++x)
        for (int b = 0; b < 3; ++b)
          if (bitmap.ScanLine(y)[3 * x + b] != EightBitView(kind, x, y, b, f))
            return ::testing::AssertionFailure()
                   << "frame " << f << " pixel (" << x << ", " << y << ") byte " << b << " is "
                   << int(bitmap.ScanLine(y)[3 * x + b]) << ", wanted "
                   << int(EightBitView(kind, x, y, b, f));
  }
  return ::testing::AssertionSuccess();
}

// Sizes are picked for the writer's paths: 1024 * 512 samples of 2 bytes are exactly 1 MiB a
// frame, and 8200 times of 8 bytes take 65600 bytes. The Bayer kinds have even sides, so their 2 x
// 2 pattern fits a whole number of times.
const TKind Kinds[] = {
    {"mono 8", 0, 8, 7, 5, 3, true, "gray"},
    {"mono 12", 0, 12},
    {"mono 16", 0, 16, 7, 5, 3, true, "gray16le"},
    {"mono 16 without times", 0, 16, 7, 5, 3, false},
    {"RGB 8", 100, 8, 7, 5, 3, true, "rgb24"},
    {"BGR 16", 101, 16},
    {"Bayer RGGB 8", 8, 8, 8, 6, 3, true, "bayer_rggb8"},
    {"Bayer GRBG 8", 9, 8, 8, 6, 3, true, "bayer_grbg8"},
    {"Bayer GBRG 12", 10, 12, 8, 6},
    {"Bayer BGGR 16", 11, 16, 8, 6},
    {"frames of 1 MiB, written as they come", 0, 16, 1024, 512},
    {"thousands of 1-pixel frames: the times fill more than one block", 0, 8, 1, 1, 8200},
};

TEST(SerWriter, WritesEveryKindOfFrameByteForByte) {
  for (const TKind& kind : Kinds) {
    SCOPED_TRACE(kind.Name);
    TempDir dir;
    const std::string path = dir.File("out.ser");
    WriteSer(path, kind);
    const TBytes file = ReadAllBytes(path);
    const std::size_t frameBytes = FrameInFile(kind, 0).size();
    // An exact size rules out padding between the parts and leftovers at the end. For mono 12 a
    // frame is 7 * 5 * 2 = 70 bytes, so the file is 178 + 210 + 24 = 412.
    ASSERT_EQ(file.size(),
              178 + kind.Frames * frameBytes + (kind.WithTimes ? 8u * kind.Frames : 0u));
    ExpectHeader(file, kind);
    for (int f = 0; f < kind.Frames; ++f) {
      const auto at = file.begin() + static_cast<std::ptrdiff_t>(178 + f * frameBytes);
      ASSERT_TRUE(std::equal(at, at + static_cast<std::ptrdiff_t>(frameBytes),
                             FrameInFile(kind, f).begin()))
          << "frame " << f;
    }
    // The times follow directly after the last frame, 8 bytes each and in frame order.
    if (kind.WithTimes) {
      for (int f = 0; f < kind.Frames; ++f)
        ASSERT_EQ(ReadLE64(&file[178 + kind.Frames * frameBytes + 8 * f]),
                  static_cast<std::uint64_t>(FrameTime(f)))
            << "time of frame " << f;
    }
    EXPECT_TRUE(ReaderShowsFrames(path, kind));
  }
}

// ffmpeg reads 16-bit samples as little-endian only when the header's flag is 1, the other
// convention: it reads a copy with the flag set.
TEST(SerWriter, FfmpegDecodesTheFramesExactly) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (const TKind& kind : Kinds) {
    if (!kind.FfprobePixelFormat) continue;
    SCOPED_TRACE(kind.Name);
    TempDir dir;
    const std::string path = dir.File("out.ser");
    WriteSer(path, kind);
    std::string ffmpegPath = path;
    // Only the flag at offset 22 changes, and only in a second file; the samples ffmpeg decodes
    // are the bytes the writer produced.
    if (kind.Depth > 8) {
      TBytes copy = ReadAllBytes(path);
      WriteLE32(&copy[22], 1);
      ffmpegPath = dir.File("flag1.ser");
      WriteAllBytes(ffmpegPath, copy);
    }
    const auto probe = writer_test::Probe(ffmpegPath);
    EXPECT_EQ(probe.at("exit"), "0");
    EXPECT_EQ(probe.at("pix_fmt"), kind.FfprobePixelFormat);
    EXPECT_EQ(probe.at("width"), std::to_string(kind.Width));
    EXPECT_EQ(probe.at("height"), std::to_string(kind.Height));
    EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(kind.Frames));

    const ProcessResult decoded = writer_test::Decode(ffmpegPath, kind.FfprobePixelFormat);
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Stderr;
    // The decoded output is expected to be the frames' bytes one after another, with nothing
    // between rows or frames.
    std::string expected;
    for (int f = 0; f < kind.Frames; ++f) {
      const TBytes frame = FrameInFile(kind, f);
      expected.append(frame.begin(), frame.end());
    }
    EXPECT_EQ(decoded.Stdout.size(), expected.size());
    // Compared as a bool, so that a mismatch does not print both binary strings; the size check
    // above still gives a first hint.
    EXPECT_TRUE(decoded.Stdout == expected);
  }
}

TEST(SerWriter, ColorIdsMatchTheBayerPatterns) {
  const struct {
    TBayerPattern Pattern;
    std::int32_t ColorId;
  } pairs[] = {{TBayerPattern::RGGB, 8},
               {TBayerPattern::GRBG, 9},
               {TBayerPattern::GBRG, 10},
               {TBayerPattern::BGGR, 11}};
  for (const auto& p : pairs) {
    EXPECT_EQ(SerColorIdFor(p.Pattern), p.ColorId);
    EXPECT_EQ(BayerPatternForSerColorId(p.ColorId), p.Pattern);
  }
  // None maps to 0, the mono ID. IDs 16 and 19 are mosaics too, but not of red, green and blue, so
  // they map to None as well.
  EXPECT_EQ(SerColorIdFor(TBayerPattern::None), 0);
  for (const std::int32_t notRgbMosaic : {0, 16, 19, 100, 101, -1})
    EXPECT_EQ(BayerPatternForSerColorId(notRgbMosaic), TBayerPattern::None) << notRgbMosaic;
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The order in which a directory is listed is unspecified, so the names are sorted before they
  // are compared.
  std::sort(names.begin(), names.end());
  return names;
}

// A frame is 64 * 64 = 4096 bytes, small enough for the writer to gather many before it writes.
const TKind Small = {"small", 0, 8, 64, 64};

TEST(SerWriter, AnUnfinishedFileNeverAppearsUnderItsFinalName) {
  TempDir dir;
  const std::string path = dir.File("out.ser");
  WriteAllBytes(path, {'o', 'l', 'd'});
  {
    // The inner scope ends without Finish, so the destructor has to clear away the unfinished
    // output.
    TSerWriter destroyed;
    destroyed.Open(path, HeaderOf(Small), true);
    destroyed.AddFrame(FrameInput(Small, 0).data());
  }
  TSerWriter abandoned;
  abandoned.Open(path, HeaderOf(Small), true);
  abandoned.AddFrame(FrameInput(Small, 0).data());
  abandoned.Abandon();
  EXPECT_THROW(abandoned.Finish(), EInOutError);
  // The folder is listed whole, so a temporary file left by either writer would fail this as
  // surely as a changed name.
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.ser"});
  EXPECT_EQ(ReadAllBytes(path), (TBytes{'o', 'l', 'd'}));

  // Opening again starts afresh.
  abandoned.Open(path, HeaderOf(Small), true);
  for (int f = 0; f < Small.Frames; ++f)
    abandoned.AddFrame(FrameInput(Small, f).data(), FrameTime(f));
  abandoned.Finish();
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.ser"});
  // The count at offset 38 is 3, not 4: the frame added before Abandon must not carry over into
  // the new file.
  EXPECT_EQ(U32(ReadAllBytes(path), 38), 3u);
}

TEST(SerWriter, AFileCutShortIsReadByItsSize) {
  // Frames of 1 MiB go to the disk as they come; the count stays 0 until Finish writes it.
  const TKind kind = {"cut", 0, 8, 1024, 1024, 2};
  TempDir dir;
  // Declared after the folder, so it is destroyed first and can remove its file while the folder
  // still exists.
  TSerWriter writer;
  writer.Open(dir.File("out.ser"), HeaderOf(kind), true);
  for (int f = 0; f < kind.Frames; ++f) writer.AddFrame(FrameInput(kind, f).data(), FrameTime(f));
  const std::vector<std::string> names = Entries(dir.Path());
  ASSERT_EQ(names.size(), 1u);
  const std::string part = dir.File(names[0]);
  EXPECT_THAT(part, ::testing::EndsWith(".part"));
  // Without a count the reader has to divide: 2097152 bytes after the header, at 1048576 a frame,
  // make 2 frames.
  EXPECT_EQ(U32(ReadAllBytes(part), 38), 0u);
  EXPECT_TRUE(ReaderShowsFrames(part, kind));
}

TEST(SerWriter, FailuresNameTheFinalFileAndLeaveNothingBehind) {
  TempDir dir;
  const std::string path = dir.File("out.ser");
  WriteAllBytes(path, {'o', 'l', 'd'});
  {
    TSerWriter writer;
    writer.Open(path, HeaderOf(Small), true);
    // The disk fills up at the first gathered write (1 MiB of frames).
    const writer_test::FileSizeCap cap(10000);
    try {
      // 300 frames of 4096 bytes are 1228800, more than 1 MiB, so a write far past the 10000-byte
      // cap is forced before the loop ends.
      for (int f = 0; f < 300; ++f) writer.AddFrame(FrameInput(Small, f).data());
      writer.Finish();
      FAIL() << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), EFBIG);
      EXPECT_EQ(e.FileName(), path);
      EXPECT_THAT(e.what(), HasSubstr("File too large"));
    }
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.ser"});  // already removed
    // A writer that has failed stays failed: neither call may carry on with a file that is already
    // gone.
    EXPECT_THROW(writer.AddFrame(FrameInput(Small, 0).data()), EInOutError);
    EXPECT_THROW(writer.Finish(), EInOutError);
  }
  // Checked again once the writer is destroyed, as its destructor must not touch the old file
  // either.
  EXPECT_EQ(ReadAllBytes(path), (TBytes{'o', 'l', 'd'}));

  TSerWriter missingFolder;
  try {
    missingFolder.Open(dir.File("no/such/out.ser"), HeaderOf(Small), false);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOENT);
    EXPECT_EQ(e.FileName(), dir.File("no/such/out.ser"));
  }
}

TEST(SerWriter, RefusesHeadersThatDescribeNoFrameBeforeCreatingAnything) {
  const struct {
    const char* Name;
    void (*Change)(TSerHeader&);
    const char* Message;
  } cases[] = {
      {"colour ID 7", [](TSerHeader& h) { h.ColorId = 7; }, "colour ID 7"},
      {"colour ID 102", [](TSerHeader& h) { h.ColorId = 102; }, "colour ID 102"},
      {"depth 0", [](TSerHeader& h) { h.PixelDepth = 0; }, "pixel depth 0"},
      {"depth 17", [](TSerHeader& h) { h.PixelDepth = 17; }, "pixel depth 17"},
      {"width 0", [](TSerHeader& h) { h.Width = 0; }, "0 x 64 frames"},
      {"negative height", [](TSerHeader& h) { h.Height = -1; }, "64 x -1 frames"},
      {"too wide", [](TSerHeader& h) { h.Width = 65537; }, "65537 x 64 frames"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from a valid header and spoils one field, so the message can only be about
    // that field.
    TSerHeader header = HeaderOf(Small);
    c.Change(header);
    TSerWriter writer;
    try {
      writer.Open(dir.File("out.ser"), header, false);
      FAIL() << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.Message));
      EXPECT_EQ(e.FileName(), dir.File("out.ser"));
    }
    // Neither the final file nor a temporary one may exist, so the header must be checked before
    // any file is created.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
}

TEST(SerWriter, RefusesTheFramePastTheLimitAndStillFinishes) {
  TempDir dir;
  const std::string path = dir.File("out.ser");
  // The limit is lowered to 2 here, as reaching the real one would take billions of frames.
  TSerWriter writer(2);
  writer.Open(path, HeaderOf(Small), true);
  writer.AddFrame(FrameInput(Small, 0).data(), FrameTime(0));
  writer.AddFrame(FrameInput(Small, 1).data(), FrameTime(1));
  // The message counts frames from 1, so the frame with index 2 is called frame 3.
  try {
    writer.AddFrame(FrameInput(Small, 2).data(), FrameTime(2));
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot add frame 3: a SER file holds at most 2 frames"));
    EXPECT_EQ(e.FileName(), path);
  }
  // Unlike a failed write, a refused frame leaves the writer usable, and the two frames already
  // taken are kept.
  writer.Finish();
  TKind two = Small;
  two.Frames = 2;
  const TBytes file = ReadAllBytes(path);
  EXPECT_EQ(file.size(), 178 + 2 * 64 * 64 + 2 * 8u);
  ExpectHeader(file, two);
  // The last 8 bytes are the time of frame 1, so the refused frame left no time behind either.
  EXPECT_EQ(ReadLE64(&file[file.size() - 8]), static_cast<std::uint64_t>(FrameTime(1)));

  // The real limit is the signed 32-bit frame count.
  EXPECT_EQ(SerMaxFrames, 2147483647u);
}

}  // namespace
