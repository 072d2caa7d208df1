// The AVI reader against a real peer: raw videos written by ffmpeg decode to exactly the pixels
// that ffmpeg itself decodes from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/FourCC.h"
#include "formats/tinyAvi.h"
#include "support/Process.h"
#include "support/RiffBuilder.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

constexpr int Frames = 3;

// Writes a short test-pattern video of `width` x `height` pixels in ffmpeg's raw `pixelFormat`.
// The pattern is drawn larger and cropped, so that odd sizes survive its 4:2:0 source.
void WriteVideo(const std::string& path, const std::string& pixelFormat, int width, int height,
                int frames = Frames) {
  const std::string source = "testsrc2=size=" + std::to_string(width + 8 - width % 8) + "x" +
                             std::to_string(height + 8 - height % 8) + ":rate=10";
  const std::string filter = "format=" + pixelFormat + ",crop=" + std::to_string(width) + ":" +
                             std::to_string(height) + ":0:0";
  const ProcessResult r = RunProcess(
      {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-vf", filter,
       "-frames:v", std::to_string(frames), "-c:v", "rawvideo", "-pix_fmt", pixelFormat, path});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
}

// What ffmpeg decodes from `path`: every frame as packed rows of blue, green, red, top row first.
std::string FfmpegPixels(const std::string& path, const std::string& pixelFormat = "bgr24") {
  const ProcessResult r = RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f",
                                      "rawvideo", "-pix_fmt", pixelFormat, "-"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  return r.Stdout;
}

// Reads every frame and compares it row by row with ffmpeg's decode.
void ExpectSamePixels(const std::string& path, const std::string& expected, int width, int height,
                      int frames = Frames) {
  TTinyAvi avi;
  ASSERT_TRUE(avi.Open(path)) << avi.LastError();
  ASSERT_EQ(avi.FrameCount(), static_cast<std::uint32_t>(frames));
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  ASSERT_EQ(expected.size(), rowBytes * height * frames);
  TBitmap bitmap;
  for (int f = 0; f < frames; ++f) {
    ASSERT_TRUE(avi.GetFrame(f, bitmap)) << avi.LastError();
    ASSERT_EQ(bitmap.Width(), width);
    ASSERT_EQ(bitmap.Height(), height);
    for (int y = 0; y < height; ++y) {
      const char* want = expected.data() + (static_cast<std::size_t>(f) * height + y) * rowBytes;
      ASSERT_TRUE(
          std::equal(want, want + rowBytes, bitmap.ScanLine(y),
                     [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
          << "frame " << f << " row " << y;
    }
  }
}

std::size_t Find(const TBytes& bytes, const char* code, std::size_t from = 0) {
  const std::string_view needle(code, 4);
  const auto at = std::search(
      bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), needle.begin(), needle.end(),
      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  if (at == bytes.end()) throw std::runtime_error(std::string("no ") + code);
  return static_cast<std::size_t>(at - bytes.begin());
}

// Turns ffmpeg's top-down 24-bit file into the classic bottom-up form: every frame's rows reversed
// and biHeight made positive. Relies on ffmpeg's layout: one stream, an idx1 with offsets from the
// "movi" code.
TBytes StoreBottomUp(TBytes bytes, int width) {
  const std::size_t heightAt = Find(bytes, "strf") + 8 + 8;
  const std::int32_t height = static_cast<std::int32_t>(ReadLE32(&bytes[heightAt]));
  if (height >= 0) throw std::runtime_error("expected a top-down bitmap");
  WriteLE32(&bytes[heightAt], static_cast<std::uint32_t>(-height));
  const std::size_t movi = Find(bytes, "movi");
  const std::size_t index = Find(bytes, "idx1", movi);
  const std::size_t entries = ReadLE32(&bytes[index + 4]) / 16;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  for (std::size_t e = 0; e < entries; ++e) {
    const std::uint8_t* entry = &bytes[index + 8 + 16 * e];
    std::uint8_t* data = &bytes[movi + ReadLE32(entry + 8) + 8];
    for (int top = 0, bottom = -height - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(data + top * stride, data + (top + 1) * stride, data + bottom * stride);
  }
  return bytes;
}

class TinyAviFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  TempDir Dir;
};

TEST_F(TinyAviFfmpeg, GreyAndColourVideosDecodeToFfmpegsPixels) {
  struct TCase {
    const char* PixelFormat;
    int Width, Height;
  };
  // gray at an odd width: rows packed, odd chunks followed by a pad byte. bgr24: stored top row
  // first with a negative biHeight.
  // pal8: an 8-bit bitmap with a palette, stored top row first, rows padded to 4 bytes.
  for (const TCase& c : {TCase{"gray", 64, 48}, TCase{"gray", 641, 5}, TCase{"bgr24", 64, 48},
                         TCase{"bgr24", 641, 5}, TCase{"pal8", 64, 48}, TCase{"pal8", 61, 5}}) {
    SCOPED_TRACE(::testing::Message() << c.PixelFormat << " " << c.Width << " x " << c.Height);
    const std::string path =
        Dir.File(std::string(c.PixelFormat) + std::to_string(c.Width) + ".avi");
    WriteVideo(path, c.PixelFormat, c.Width, c.Height);
    ExpectSamePixels(path, FfmpegPixels(path), c.Width, c.Height);
  }
}

TEST_F(TinyAviFfmpeg, BottomUpColourVideoDecodesToTheSamePicture) {
  const std::string topDown = Dir.File("topdown.avi"), bottomUp = Dir.File("bottomup.avi");
  WriteVideo(topDown, "bgr24", 641, 5);
  WriteAllBytes(bottomUp, StoreBottomUp(ReadAllBytes(topDown), 641));
  const std::string pixels = FfmpegPixels(topDown);
  ASSERT_EQ(FfmpegPixels(bottomUp), pixels);  // the rewrite itself is sound
  ExpectSamePixels(bottomUp, pixels, 641, 5);
}

TEST_F(TinyAviFfmpeg, ColourRowsWithoutPaddingDecodeAsFfmpegDecodesThem) {
  // Some writers leave out the padding of 24-bit rows at odd widths: the chunks hold exactly the
  // unpadded rows.
  constexpr int Width = 641, Height = 5;
  const std::string source = Dir.File("source.avi");
  WriteVideo(source, "bgr24", Width, Height);
  const std::string pixels = FfmpegPixels(source);
  const std::size_t frameBytes = static_cast<std::size_t>(Width) * Height * 3;
  ASSERT_EQ(pixels.size(), frameBytes * Frames);

  TAviFile file;
  file.Streams[0].Handler = "";
  file.Streams[0].Compression = "";
  file.Streams[0].BitCount = 24;
  file.Streams[0].Width = Width;
  file.Streams[0].Height = -Height;  // top row first, as the pixels are
  for (int f = 0; f < Frames; ++f)
    file.Frames.emplace_back(pixels.begin() + static_cast<std::ptrdiff_t>(f * frameBytes),
                             pixels.begin() + static_cast<std::ptrdiff_t>((f + 1) * frameBytes));
  const std::string packed = Dir.File("packed.avi");
  WriteAllBytes(packed, BuildAvi(file).Bytes);
  ASSERT_EQ(FfmpegPixels(packed), pixels);
  ExpectSamePixels(packed, pixels, Width, Height);
}

TEST_F(TinyAviFfmpeg, SixteenBitRgbBitmapsAreRefused) {
  // ffmpeg cannot tag gray16le as "Y16 " in an AVI: it writes a 16-bit RGB bitmap instead.
  const std::string path = Dir.File("gray16.avi");
  WriteVideo(path, "gray16le", 64, 48);
  std::vector<std::string> messages;
  TTinyAvi avi([&](const std::string& m) { messages.push_back(m); });
  EXPECT_FALSE(avi.Open(path));
  EXPECT_THAT(avi.LastError(), HasSubstr("16-bit bitmaps"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(TinyAviFfmpeg, Y16FramesGiveTheHighByteOfFfmpegsSamples) {
  constexpr int Width = 63, Height = 6;
  const std::string source = Dir.File("source.avi");
  WriteVideo(source, "gray16le", Width, Height);
  const std::string samples = FfmpegPixels(source, "gray16le");
  const std::size_t frameBytes = static_cast<std::size_t>(Width) * Height * 2;
  ASSERT_EQ(samples.size(), frameBytes * Frames);

  TAviFile file;
  file.Streams[0].Handler = "Y16";
  file.Streams[0].Compression = "Y16";
  file.Streams[0].BitCount = 16;
  file.Streams[0].Width = Width;
  file.Streams[0].Height = Height;
  for (int f = 0; f < Frames; ++f)
    file.Frames.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(f * frameBytes),
                             samples.begin() + static_cast<std::ptrdiff_t>((f + 1) * frameBytes));
  const std::string y16 = Dir.File("y16.avi");
  WriteAllBytes(y16, BuildAvi(file).Bytes);

  std::string expected;
  for (std::size_t i = 1; i < samples.size(); i += 2) expected.append(3, samples[i]);
  ExpectSamePixels(y16, expected, Width, Height);
}

TEST_F(TinyAviFfmpeg, CrashedCapturesGiveEveryCompleteFrameAsFfmpegDecodesThem) {
  // An odd frame size, so that the walk of the movie data must honour the pad bytes.
  constexpr int Width = 641, Height = 5, Written = 7;
  const std::string whole = Dir.File("whole.avi");
  WriteVideo(whole, "gray", Width, Height, Written);
  const TBytes bytes = ReadAllBytes(whole);
  const std::size_t index = Find(bytes, "idx1", Find(bytes, "movi"));
  struct TCase {
    const char* Name;
    std::size_t Length;
    int Frames;
  };
  const std::size_t frameChunk = 8 + Width * Height + 1;
  for (const TCase& c : {TCase{"cut before its index", index, Written},
                         TCase{"cut inside the last frame", index - frameChunk / 2, Written - 1},
                         TCase{"its index cut short", bytes.size() - 100, Written}}) {
    SCOPED_TRACE(c.Name);
    const std::string path = Dir.File("crashed.avi");
    WriteAllBytes(path,
                  TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.Length)));
    const std::string pixels = FfmpegPixels(path);
    ExpectSamePixels(path, pixels, Width, Height, c.Frames);
  }
}

// The video stream and frames of ffmpeg's file (one stream, an idx1 with offsets from the "movi"
// code), laid out as a capture over 1 GiB with sound: "AVIX" segments after the first, a sound
// stream in the header and a sound chunk after every frame.
TOpenDmlFile WithSoundOverAvixSegments(const TBytes& bytes, std::vector<std::size_t> segments) {
  auto code = [](std::uint32_t value) {
    const char text[] = {static_cast<char>(value), static_cast<char>(value >> 8),
                         static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    return value == 0 ? std::string() : std::string(text, 4);
  };
  TOpenDmlFile file;
  file.Sound = true;
  file.SegmentFrames = std::move(segments);
  file.Stream.Handler = code(ReadLE32(&bytes[Find(bytes, "strh") + 8 + 4]));
  const std::size_t strf = Find(bytes, "strf");
  const std::uint8_t* format = &bytes[strf + 8];
  file.Stream.Width = static_cast<std::int32_t>(ReadLE32(format + 4));
  file.Stream.Height = static_cast<std::int32_t>(ReadLE32(format + 8));
  file.Stream.BitCount = ReadLE16(format + 14);
  file.Stream.Compression = code(ReadLE32(format + 16));
  file.Stream.ClrUsed = ReadLE32(format + 32);
  file.Stream.FormatExtra.assign(format + 40, format + ReadLE32(&bytes[strf + 4]));
  const std::size_t movi = Find(bytes, "movi");
  const std::size_t index = Find(bytes, "idx1", movi);
  for (std::size_t e = 0; e < ReadLE32(&bytes[index + 4]) / 16; ++e) {
    const std::uint8_t* entry = &bytes[index + 8 + 16 * e];
    if (ReadLE32(entry) != FourCC("00dc") && ReadLE32(entry) != FourCC("00db")) continue;
    const std::uint8_t* data = &bytes[movi + ReadLE32(entry + 8) + 8];
    file.Frames.emplace_back(data, data + ReadLE32(entry + 12));
  }
  return file;
}

TEST_F(TinyAviFfmpeg, ScannedFramesOfACaptureWithSoundKeepTheirFormat) {
  // The sound stream fails the parse, and the scan finds the frames of the "AVIX" segments (not
  // those of the first segment, which it steps over whole): they are read in the format the header
  // named, never as grey.
  // An odd width, so that bitmap rows are padded; chunks of even size, since the scan steps from
  // one chunk to the next without pad bytes.
  constexpr int Width = 63, Height = 6, Written = 5, Skipped = 2;
  for (const char* pixelFormat : {"bgr24", "pal8", "gray"}) {
    SCOPED_TRACE(pixelFormat);
    const std::string source = Dir.File(std::string(pixelFormat) + ".avi");
    WriteVideo(source, pixelFormat, Width, Height, Written);
    const std::string capture = Dir.File(std::string(pixelFormat) + "-sound.avi");
    WriteAllBytes(
        capture,
        BuildOpenDml(WithSoundOverAvixSegments(ReadAllBytes(source), {Skipped, 2, 1})).Bytes);
    const std::string pixels = FfmpegPixels(capture);
    ASSERT_EQ(pixels, FfmpegPixels(source));  // the new layout holds the same video
    const std::size_t frameBytes = std::size_t{Width} * Height * 3;
    ExpectSamePixels(capture, pixels.substr(Skipped * frameBytes), Width, Height,
                     Written - Skipped);
  }
}

}  // namespace
