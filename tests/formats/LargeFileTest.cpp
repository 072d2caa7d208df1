// An OpenDML file over 1 GiB, written by ffmpeg as a long capture would be: every frame is read,
// also those of the "AVIX" segment after the first GiB, and they decode as ffmpeg decodes them.
// The one slow test of the reader (some tens of seconds, ~1.1 GB of temporary disk); its suite
// name lets it be left out with --gtest_filter=-LargeFile.* or ctest -E LargeFile.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "formats/FourCC.h"
#include "formats/tinyAvi.h"
#include "platform/ByteFile.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

constexpr int Width = 1280, Height = 960, Frames = 900;  // 1.03 GiB of 8-bit grey

TEST(LargeFile, OpenDmlCaptureOver1GiBGivesEveryFrameAsFfmpegDecodesIt) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::string path = dir.File("big.avi");
  const ProcessResult written = RunProcess(
      {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       "testsrc2=size=" + std::to_string(Width) + "x" + std::to_string(Height) + ":rate=25",
       "-frames:v", std::to_string(Frames), "-c:v", "rawvideo", "-pix_fmt", "gray", path},
      300);
  ASSERT_EQ(written.ExitCode, 0) << written.Stderr;
  ASSERT_GT(std::filesystem::file_size(path), std::uint64_t{1} << 30);

  // The file continues after the first "RIFF" in an "AVIX" segment.
  TByteFile file;
  file.OpenExisting(path);
  std::uint8_t riff[12];
  ASSERT_EQ(file.Read(riff, 8), 8u);
  file.Seek(8 + std::uint64_t{ReadLE32(riff + 4)});
  ASSERT_EQ(file.Read(riff, 12), 12u);
  ASSERT_EQ(ReadLE32(riff + 8), FourCC("AVIX"));
  file.Close();

  TTinyAvi avi;
  ASSERT_TRUE(avi.Open(path)) << avi.LastError();
  ASSERT_EQ(avi.FrameCount(), static_cast<std::uint32_t>(Frames));
  TBitmap bitmap;
  for (int f = 0; f < Frames; ++f)
    ASSERT_TRUE(avi.GetFrame(f, bitmap)) << f << ": " << avi.LastError();

  // One frame of the first segment and two of the last, as ffmpeg decodes them.
  const int compared[] = {0, 880, Frames - 1};
  const ProcessResult decoded =
      RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-vf",
                  "select=eq(n\\,0)+eq(n\\,880)+eq(n\\," + std::to_string(Frames - 1) + ")",
                  "-vsync", "0", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                 300);
  ASSERT_EQ(decoded.ExitCode, 0) << decoded.Stderr;
  const std::size_t frameBytes = std::size_t{Width} * Height * 3;
  ASSERT_EQ(decoded.Stdout.size(), frameBytes * std::size(compared));
  for (std::size_t i = 0; i < std::size(compared); ++i) {
    SCOPED_TRACE(compared[i]);
    ASSERT_TRUE(avi.GetFrame(compared[i], bitmap));
    for (int y = 0; y < Height; ++y) {
      const char* want = decoded.Stdout.data() + i * frameBytes + std::size_t{Width} * 3 * y;
      ASSERT_TRUE(
          std::equal(want, want + Width * 3, bitmap.ScanLine(y),
                     [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
          << "row " << y;
    }
  }

  // The same capture as a killed ffmpeg leaves it: the super index names the first segment's
  // standard index only, and the file ends inside the last frame. The frames after the first
  // segment are still found, all but the one cut short.
  avi.Close();
  const std::uint64_t size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size - 300000);
  TByteFile patched;
  patched.OpenExisting(path, TByteFile::TAccess::ReadWrite);
  std::vector<std::uint8_t> head(65536);
  head.resize(patched.Read(head.data(), head.size()));
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  const std::size_t indx = text.find("indx");
  ASSERT_NE(indx, std::string_view::npos);
  ASSERT_EQ(ReadLE32(&head[indx + 8 + 4]), 2u);  // nEntriesInUse: both segments
  std::uint8_t one[4];
  WriteLE32(one, 1);
  patched.Seek(indx + 8 + 4);
  patched.Write(one, sizeof one);
  patched.Close();
  ASSERT_TRUE(avi.Open(path)) << avi.LastError();
  EXPECT_EQ(avi.FrameCount(), static_cast<std::uint32_t>(Frames - 1));
  ASSERT_TRUE(avi.GetFrame(880, bitmap));
  const char* want = decoded.Stdout.data() + frameBytes;  // frame 880, decoded above
  for (int y = 0; y < Height; ++y)
    ASSERT_TRUE(
        std::equal(want + std::size_t{Width} * 3 * y, want + std::size_t{Width} * 3 * (y + 1),
                   bitmap.ScanLine(y),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        << "row " << y;
}

}  // namespace
