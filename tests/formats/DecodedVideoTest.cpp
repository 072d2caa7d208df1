// Videos that FFmpeg's libraries decode, written by ffmpeg in every container and codec a
// beginner's camera or webcam gives: read through TVideoFile, they hand over exactly what ffmpeg
// itself decodes from them (the colours, and the luma as `-pix_fmt gray` makes it), in order and
// after seeks; lossless ones the very samples written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/VideoFile.h"
#include "formats/decoded/StreamIndex.h"
#include "platform/ByteSource.h"
#include "platform/Exceptions.h"
#include "support/FfmpegVideos.h"
#include "support/Process.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

constexpr int Frames = 10;

struct TEncoding {
  const char* Name;
  const char* File;
  std::vector<std::string> Options;
  bool Lossless;
  bool Deep;  // more than 8 bits a sample
};

// Names the case in gtest's messages (not its bytes).
void PrintTo(const TEncoding& encoding, std::ostream* out) {
  *out << encoding.Name;
}

const std::vector<std::string> X265 = {"-c:v", "libx265", "-x265-params", "log-level=error"};

std::vector<std::string> With(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

const TEncoding Encodings[] = {
    {"avi_yuy2", "v.avi", {"-c:v", "rawvideo", "-pix_fmt", "yuyv422"}, true, false},
    {"avi_uyvy", "v.avi", {"-c:v", "rawvideo", "-pix_fmt", "uyvy422"}, true, false},
    {"avi_i420", "v.avi", {"-c:v", "rawvideo", "-pix_fmt", "yuv420p"}, true, false},
    {"avi_yv12",
     "v.avi",
     {"-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-vtag", "YV12"},
     true,
     false},
    {"avi_mjpeg", "v.avi", {"-c:v", "mjpeg", "-q:v", "3"}, false, false},
    {"avi_ffv1", "v.avi", {"-c:v", "ffv1"}, true, false},
    {"avi_huffyuv", "v.avi", {"-c:v", "huffyuv", "-pix_fmt", "yuv422p"}, true, false},
    {"avi_h264", "v.avi", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, false, false},
    {"mp4_h264", "v.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, false, false},
    {"mov_h264", "v.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, false, false},
    {"mkv_h264", "v.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, false, false},
    {"mp4_h265", "v.mp4", With(X265, {"-pix_fmt", "yuv420p"}), false, false},
    {"mkv_h265_10bit", "v.mkv", With(X265, {"-pix_fmt", "yuv420p10le"}), false, true},
    {"mov_h265_10bit", "v.mov", With(X265, {"-pix_fmt", "yuv420p10le", "-tag:v", "hvc1"}), false,
     true},
    {"mov_prores", "v.mov", {"-c:v", "prores_ks", "-pix_fmt", "yuv422p10le"}, false, true},
    {"mov_mjpeg", "v.mov", {"-c:v", "mjpeg", "-q:v", "3"}, false, false},
};

// Frame `f` of `frames`, `frameBytes` each.
std::string FrameOf(const std::string& frames, int f, std::uint64_t frameBytes) {
  return frames.substr(static_cast<std::size_t>(f) * frameBytes, frameBytes);
}

std::string ReadFrame(TVideoFile& video, int f) {
  std::string bytes(video.Layout().BytesNeeded, '\0');
  if (!video.ReadFrameBytes(f, 0, bytes.size(), reinterpret_cast<std::uint8_t*>(bytes.data())))
    return "frame " + std::to_string(f) + " unreadable: " + video.FrameProblem(f);
  return bytes;
}

class DecodedVideoTest : public ::testing::TestWithParam<TEncoding> {};

TEST_P(DecodedVideoTest, HandsOverWhatFfmpegDecodes) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const TEncoding& encoding = GetParam();
  TempDir dir;
  const std::string master = dir.File("master.nut"), path = dir.File(encoding.File);
  WritePlanetMaster(master, Frames);
  ASSERT_EQ(Encode(master, path, encoding.Options), "");

  TVideoFile video;
  ASSERT_TRUE(video.Open(path)) << video.LastError();
  EXPECT_THAT(video.DecoderText(), ::testing::Not(::testing::IsEmpty()));
  ASSERT_EQ(video.FrameCount(), static_cast<std::uint32_t>(Frames));
  const TVideoLayout& layout = video.Layout();
  ASSERT_EQ(layout.Width, PlanetWidth);
  ASSERT_EQ(layout.Height, PlanetHeight);
  EXPECT_EQ(layout.Samples.Kind, encoding.Deep ? TSampleKind::Rgb : TSampleKind::Bgr);
  EXPECT_EQ(layout.Samples.SampleBytes, encoding.Deep ? 2 : 1);

  // The colours in order, each frame's followed by its luma (what the centring samples).
  const std::uint64_t colourBytes = layout.RowStride * PlanetHeight;
  const std::uint64_t greyBytes = std::uint64_t{PlanetWidth} * PlanetHeight;
  ASSERT_EQ(layout.LumaOffset, colourBytes);
  ASSERT_EQ(layout.BytesNeeded, colourBytes + greyBytes);
  const std::string colour = FfmpegFrames(path, encoding.Deep ? "rgb48le" : "bgr24");
  const std::string grey = FfmpegFrames(path, "gray");
  ASSERT_EQ(colour.size(), colourBytes * Frames);
  ASSERT_EQ(grey.size(), greyBytes * Frames);
  for (int f = 0; f < Frames; ++f)
    ASSERT_TRUE(ReadFrame(video, f) ==
                FrameOf(colour, f, colourBytes) + FrameOf(grey, f, greyBytes))
        << "frame " << f;

  // The luma alone, in order and then as the preview seeks: back, forward past key frames, the
  // same frame twice.
  video.TakeLuma(true);
  ASSERT_EQ(video.Layout().Samples.Kind, TSampleKind::Mono);
  ASSERT_EQ(video.Layout().Samples.SampleBytes, 1);
  ASSERT_EQ(video.Layout().BytesNeeded, greyBytes);
  EXPECT_EQ(video.Layout().LumaOffset, 0u);
  for (const int f : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 2, 9, 0, 5, 5, 6})
    ASSERT_TRUE(ReadFrame(video, f) == FrameOf(grey, f, greyBytes)) << "frame " << f;
  // Written losslessly: the samples of the master, limited range expanded as ffmpeg expands it.
  if (encoding.Lossless) {
    EXPECT_TRUE(grey == FfmpegFrames(master, "gray"));
  }

  // Through memory (as the fuzzing target reads) the same, the view changed while the frames
  // after the one read are decoded ahead in the other.
  TVideoFile fromMemory;
  ASSERT_TRUE(fromMemory.Open(std::make_unique<MemoryByteSource>(ReadAllBytes(path)), "memory"));
  EXPECT_TRUE(ReadFrame(fromMemory, 2).substr(0, colourBytes) == FrameOf(colour, 2, colourBytes));
  fromMemory.TakeLuma(true);
  for (const int f : {3, 4})
    EXPECT_TRUE(ReadFrame(fromMemory, f) == FrameOf(grey, f, greyBytes)) << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Encodings, DecodedVideoTest, ::testing::ValuesIn(Encodings),
                         [](const auto& info) { return std::string(info.param.Name); });

// The frames' times: from the container's creation time, one frame every tenth of a second.
TEST(DecodedVideo, TimesRunFromTheCreationTime) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::string master = dir.File("master.nut");
  WritePlanetMaster(master, Frames);
  // 2024-03-01 21:30:00 UTC in 100 ns ticks since 0001-01-01.
  const std::int64_t start = 621355968000000000 + std::int64_t{1709328600} * 10000000;
  for (const char* file : {"t.mp4", "t.mkv"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(Encode(master, dir.File(file),
                     {"-c:v", "libx264", "-metadata", "creation_time=2024-03-01T21:30:00Z"}),
              "");
    TVideoFile video;
    ASSERT_TRUE(video.Open(dir.File(file))) << video.LastError();
    ASSERT_EQ(video.Times().size(), static_cast<std::size_t>(Frames));
    for (int f = 0; f < Frames; ++f) EXPECT_EQ(video.Times()[f], start + f * 1000000) << f;
    EXPECT_EQ(video.Texts().DateTimeUtc, start);
  }
  // Without a creation time there is no start to count from, and so no times.
  ASSERT_EQ(Encode(master, dir.File("none.mp4"), {"-c:v", "libx264"}), "");
  TVideoFile video;
  ASSERT_TRUE(video.Open(dir.File("none.mp4"))) << video.LastError();
  EXPECT_TRUE(video.Times().empty());
}

// What cannot be read is refused with the reasons of both readers; a frame whose data is damaged
// is one unreadable frame, and the frames around it are read.
TEST(DecodedVideo, BadInput) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::string master = dir.File("master.nut");
  WritePlanetMaster(master, Frames);

  // An MP4 whose index (written last) never made it to the disk.
  ASSERT_EQ(Encode(master, dir.File("whole.mp4"), {"-c:v", "libx264"}), "");
  std::vector<std::uint8_t> mp4 = ReadAllBytes(dir.File("whole.mp4"));
  mp4.resize(mp4.size() / 2);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* says;
  };
  const std::string text = "not a video at all\n";
  const Case refused[] = {
      {"mp4 without its index", mp4, "not an AVI file; FFmpeg cannot read it either"},
      {"text", {text.begin(), text.end()}, "not an AVI file; FFmpeg cannot read it either"},
      {"empty", {}, "FFmpeg cannot read it either"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    TVideoFile video;
    EXPECT_FALSE(video.Open(std::make_unique<MemoryByteSource>(c.bytes), "bad"));
    EXPECT_THAT(video.LastError(), HasSubstr(c.says));
    EXPECT_EQ(video.OpenFileName(), "");
  }

  // An MJPEG AVI whose fifth picture lost its data: the AVI's "00dc" chunks hold one JPEG each.
  ASSERT_EQ(Encode(master, dir.File("m.avi"), {"-c:v", "mjpeg", "-q:v", "3"}), "");
  std::vector<std::uint8_t> avi = ReadAllBytes(dir.File("m.avi"));
  ASSERT_TRUE(DamageMjpegPicture(avi, 4));
  TVideoFile video;
  ASSERT_TRUE(video.Open(std::make_unique<MemoryByteSource>(avi), "damaged.avi"))
      << video.LastError();
  ASSERT_EQ(video.FrameCount(), static_cast<std::uint32_t>(Frames));
  for (int f = 0; f < Frames; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(video.FrameReadable(f), f != 4);
    EXPECT_EQ(video.FrameProblem(f).empty(), f != 4) << video.FrameProblem(f);
  }
  EXPECT_FALSE(video.CheckFrame(4));
  EXPECT_THAT(video.LastError(), HasSubstr("frame 4 cannot be decoded: "));
  EXPECT_TRUE(video.CheckFrame(5)) << video.LastError();
}

// Bytes in memory that fail to read, as a disk might, once `failAt` bytes have been read.
class TFailingSource final : public ByteSource {
 public:
  // `read` counts the bytes read.
  TFailingSource(std::vector<std::uint8_t> bytes, std::uint64_t failAt, std::uint64_t& read)
      : FBytes(std::move(bytes)), FFailAt(failAt), FRead(read) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    const std::size_t n = FBytes.ReadAt(FPosition, buffer, count);
    FRead += n;
    if (FRead > FFailAt) throw EInOutError(5, "Cannot read from file", "v.avi");
    FPosition += n;
    return n;
  }
  void Seek(std::uint64_t position) override { FPosition = position; }
  std::uint64_t Position() const override { return FPosition; }
  std::uint64_t Size() const override { return FBytes.Size(); }

 private:
  MemoryByteSource FBytes;
  std::uint64_t FFailAt, FPosition = 0;
  std::uint64_t& FRead;
};

// A failing disk is told apart from a damaged file: its error ends the open with the system's
// reason, and reaches the batch run from a frame's read as the other readers' do.
TEST(DecodedVideo, ReadErrorsAreReported) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::string master = dir.File("master.nut");
  WritePlanetMaster(master, Frames);
  // Raw frames, larger than what FFmpeg reads ahead.
  ASSERT_EQ(Encode(master, dir.File("v.avi"), {"-c:v", "rawvideo", "-pix_fmt", "yuv420p"}), "");
  const std::vector<std::uint8_t> bytes = ReadAllBytes(dir.File("v.avi"));

  std::uint64_t read = 0;
  TVideoFile early;
  EXPECT_FALSE(early.Open(std::make_unique<TFailingSource>(bytes, 100, read), "v.avi"));
  EXPECT_THAT(early.LastError(), HasSubstr("Cannot read from file"));

  // What opening reads (every packet once for the count, then the start again for the first
  // frame) succeeds; the next read fails.
  read = 0;
  TVideoFile counting;
  ASSERT_TRUE(counting.Open(std::make_unique<TFailingSource>(bytes, UINT64_MAX, read), "v.avi"));
  const std::uint64_t opening = read;
  read = 0;
  TVideoFile late;
  ASSERT_TRUE(late.Open(std::make_unique<TFailingSource>(bytes, opening, read), "v.avi"))
      << late.LastError();
  EXPECT_THROW(
      {
        for (int f = 0; f < Frames; ++f) late.FrameReadable(f);
      },
      EInOutError);
}

// The packet scan's view of a stream: frames numbered in presentation order whatever order the
// packets come in, and placed by their times only when every packet has a time of its own.
TEST(StreamIndex, FramesAndKeyFrames) {
  constexpr std::int64_t None = TScannedPacket::NoTime;
  struct Case {
    const char* name;
    std::vector<TScannedPacket> packets;
    bool byTime;
    std::vector<std::int64_t> times;
    std::vector<std::int32_t> keyBefore;  // KeyAtOrBefore(f)->Frame for each frame, −1 for none
  };
  const Case cases[] = {
      {"in order",
       {{0, 0, true}, {1, 1, false}, {2, 2, true}, {3, 3, false}},
       true,
       {0, 1, 2, 3},
       {0, 0, 2, 2}},
      // I P B B as H.264 stores them: decoding order 0 3 1 2.
      {"reordered",
       {{10, 8, true}, {40, 9, false}, {20, 10, false}, {30, 11, false}},
       true,
       {10, 20, 30, 40},
       {0, 0, 0, 0}},
      {"no key frame first", {{0, 0, false}, {1, 1, true}}, true, {0, 1}, {-1, 1}},
      {"a packet without a time", {{0, 0, true}, {None, 1, false}}, false, {}, {-1, -1}},
      {"two at one time", {{0, 0, true}, {0, 1, false}}, false, {}, {-1, -1}},
      {"empty", {}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TStreamIndex index(c.packets);
    EXPECT_EQ(index.Frames(), c.packets.size());
    EXPECT_EQ(index.ByTime(), c.byTime);
    EXPECT_EQ(index.Times(), c.times);
    for (std::size_t f = 0; f < c.keyBefore.size(); ++f) {
      const TKeyFrame* key = index.KeyAtOrBefore(static_cast<std::int32_t>(f));
      EXPECT_EQ(key ? key->Frame : -1, c.keyBefore[f]) << "frame " << f;
    }
  }
  const TStreamIndex reordered({{10, 8, true}, {40, 9, false}, {20, 10, false}});
  EXPECT_EQ(reordered.FrameAt(40), 2);
  EXPECT_EQ(reordered.FrameAt(25), -1);
  EXPECT_EQ(reordered.KeyAtOrBefore(2)->SeekTime, 8);  // a key frame is sought by its decoding time
}

}  // namespace
