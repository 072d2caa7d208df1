// The frame count and times of SER files whose header or trailer cannot be trusted, as capture
// programs leave them: counts of 0, too small or too large, trailers cut short or of times that are
// no dates. Frames are never read from trailer bytes, nor times from pixel bytes, and what could
// not be trusted is said.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/VideoFile.h"
#include "platform/ByteSource.h"
#include "support/SerBuilder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

constexpr std::int64_t FirstTime = 638399964000000000;  // a night in 2024

// `frames` frames of 4 × 4 8-bit samples, frame f all f % 200 + 1, and one time for each.
TSerFile Capture(int frames) {
  TSerFile file;
  file.Width = file.Height = 4;
  for (int f = 0; f < frames; ++f) {
    file.Frames.push_back(TBytes(16, static_cast<std::uint8_t>(f % 200 + 1)));
    file.Times.push_back(FirstTime + 200000 * std::int64_t{f});
  }
  file.Trailer = true;
  return file;
}

TEST(SerStructure, FramesAndTimesAreWhatTheFileHoldsWhateverTheHeaderSays) {
  struct TCase {
    const char* Name;
    int Frames;  // in the file
    std::function<void(TSerFile&)> Change;
    std::uint32_t FramesRead;
    bool TimesRead;
    const char* Note = nullptr;  // none when null
    std::size_t CutBytes = 0;    // from the end of the file
  };
  const auto count = [](std::int32_t n) { return [n](TSerFile& f) { f.FrameCount = n; }; };
  const auto noTrailer = [](std::int32_t n) {
    return [n](TSerFile& f) {
      f.FrameCount = n;
      f.Trailer = false;
    };
  };
  const TCase cases[] = {
      {"frames and their times", 12, {}, 12, true},
      {"frames alone", 12, noTrailer(12), 12, false},
      {"count 8 for 12 frames and 12 times", 12, count(8), 12, true, "counts 8 frames"},
      {"count 0, frames and a trailer longer than a frame", 300, count(0), 300, true,
       "counts no frames"},
      {"count 0, frames alone: a capture that crashed", 12, noTrailer(0), 12, false,
       "counts no frames"},
      {"count 0, the last frame cut short", 12, noTrailer(0), 11, false, "11 whole frames", 5},
      {"count past the file, frames and their times", 12, count(20), 12, true, "counts 20"},
      {"count past the file, the last frame cut short", 12, noTrailer(20), 11, false,
       "counts 20 frames", 5},
      {"negative count", 12, noTrailer(-1), 12, false, "-1"},
      {"trailer cut short", 12, {}, 12, false, "cut short", 5},
      {"times that go back: still each frame's own", 12,
       [](TSerFile& f) { std::swap(f.Times[3], f.Times[4]); }, 12, true, "not in order"},
      {"times that are no dates", 12, [](TSerFile& f) { f.Times.assign(12, 0); }, 12, false,
       "no date"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSerFile file = Capture(c.Frames);
    if (c.Change) c.Change(file);
    TBytes bytes = BuildSer(file);
    bytes.resize(bytes.size() - c.CutBytes);
    TVideoFile video;
    ASSERT_TRUE(video.Open(std::make_unique<MemoryByteSource>(bytes), "capture.ser"))
        << video.LastError();
    ASSERT_EQ(video.FrameCount(), c.FramesRead);
    TBitmap bitmap;
    const std::int32_t last = static_cast<std::int32_t>(c.FramesRead) - 1;
    ASSERT_TRUE(video.GetFrame(last, bitmap)) << video.LastError();
    EXPECT_EQ(bitmap.ScanLine(3)[9], last % 200 + 1);  // the frame's own bytes, never the trailer's
    if (c.TimesRead) {
      std::vector<std::int64_t> times = file.Times;
      times.resize(c.FramesRead);
      EXPECT_EQ(video.Times(), times);
    } else {
      EXPECT_THAT(video.Times(), IsEmpty());
    }
    if (c.Note)
      EXPECT_THAT(video.Layout().Notes, ElementsAre(HasSubstr(c.Note)));
    else
      EXPECT_THAT(video.Layout().Notes, IsEmpty());
  }
}

}  // namespace
