// The AVI reader on files on disk: opening by name, read-only sources, files that change under
// it, and positions beyond 2 GiB.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "formats/tinyAvi.h"
#include "platform/ByteFile.h"
#include "platform/Exceptions.h"
#include "support/RiffBuilder.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

// A grey movie of `frames` frames of 4 x 2 pixels whose pixels all hold the frame's number + 1.
TAviFile NumberedFrames(int frames) {
  TAviFile file;
  file.Streams[0].Width = 4;
  file.Streams[0].Height = 2;
  for (int f = 0; f < frames; ++f)
    file.Frames.push_back(TBytes(8, static_cast<std::uint8_t>(f + 1)));
  return file;
}

// The access mode (O_RDONLY, O_WRONLY, O_RDWR) of this process's open descriptors of `path`; -1
// when none is open.
int AccessModeOfOpenFile(const std::string& path) {
  const auto target = std::filesystem::canonical(path);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(fd.path(), error) != target || error) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string key;
    while (info >> key) {
      if (key == "flags:") {
        std::string octal;
        info >> octal;
        return static_cast<int>(std::stoi(octal, nullptr, 8) & O_ACCMODE);
      }
    }
  }
  return -1;
}

TEST(TinyAviFile, OpensByNameAndForgetsTheNameWhenClosed) {
  TempDir dir;
  const std::string good = dir.File("good.avi"), other = dir.File("other.avi");
  WriteAllBytes(good, BuildAvi(NumberedFrames(3)).Bytes);
  WriteAllBytes(other, BuildAvi(NumberedFrames(5)).Bytes);
  std::filesystem::create_directory(dir.File("folder.avi"));

  TTinyAvi avi;
  ASSERT_TRUE(avi.Open(good));
  EXPECT_EQ(avi.OpenFileName(), good);
  EXPECT_EQ(avi.FrameCount(), 3u);
  ASSERT_TRUE(avi.Open(other));  // closes the first
  EXPECT_EQ(avi.OpenFileName(), other);
  EXPECT_EQ(avi.FrameCount(), 5u);

  for (const std::string& bad : {dir.File("missing.avi"), dir.File("folder.avi"), std::string()}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(avi.Open(good));
    EXPECT_FALSE(avi.Open(bad));
    EXPECT_EQ(avi.OpenFileName(), "");
    EXPECT_THAT(avi.LastError(), HasSubstr("does not exist"));
    EXPECT_EQ(AccessModeOfOpenFile(good), -1);  // the file open before was closed
  }

  ASSERT_TRUE(avi.Open(good));
  avi.Close();
  EXPECT_EQ(avi.OpenFileName(), "");
  EXPECT_EQ(AccessModeOfOpenFile(good), -1);
}

TEST(TinyAviFile, ASourceMarkedReadOnlyIsReadAndLeftAsItWas) {
  TempDir dir;
  const std::string path = dir.File("jupiter.avi");
  const TBytes bytes = BuildAvi(NumberedFrames(3)).Bytes;
  WriteAllBytes(path, bytes);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const auto written = std::filesystem::last_write_time(path);

  TTinyAvi avi;
  ASSERT_TRUE(avi.Open(path)) << avi.LastError();
  // Tests may run as root, whom permissions do not stop: look at how the file was opened.
  EXPECT_EQ(AccessModeOfOpenFile(path), O_RDONLY);
  TBitmap bitmap;
  for (int f = 0; f < 3; ++f) {
    ASSERT_TRUE(avi.GetFrame(f, bitmap));
    EXPECT_EQ(bitmap.ScanLine(1)[11], f + 1);
  }
  avi.Close();
  EXPECT_EQ(ReadAllBytes(path), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(path), written);
}

// The frames were whole when the file was opened: losing them later is a failure of the file,
// which must stop the run of that file, not frames to skip.
TEST(TinyAviFile, AFileCutShortAfterOpeningFailsOnTheLostFrames) {
  TempDir dir;
  const std::string path = dir.File("growing.avi");
  const TBuiltAvi built = BuildAvi(NumberedFrames(3));
  WriteAllBytes(path, built.Bytes);
  TTinyAvi avi;
  ASSERT_TRUE(avi.Open(path));
  std::filesystem::resize_file(path, built.Frames[2] + 8 + 5);  // three bytes of frame 2 lost
  TBitmap bitmap;
  EXPECT_TRUE(avi.GetFrame(1, bitmap));
  const auto cutShort =
      ::testing::ThrowsMessage<EInOutError>(HasSubstr("cut short while it was being read"));
  EXPECT_THAT([&] { avi.GetFrame(2, bitmap); }, cutShort);
  std::filesystem::resize_file(path, built.Frames[1] + 4);  // frame 1's header lost
  EXPECT_THAT([&] { avi.GetFrame(1, bitmap); }, cutShort);
  EXPECT_TRUE(avi.GetFrame(0, bitmap));
}

// A sparse file of about 3 GiB: frame 0 at the start of the movie list, then a JUNK chunk of
// 2.75 GiB, then frames 1 and 2 and the index. Offsets past 2^31 must be read as unsigned and added
// in 64 bits.
TEST(TinyAviFile, FramesBeyondTwoGibibytesAreRead) {
  constexpr std::uint64_t JunkSize = 0xB0000000u;
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute offsets" : "offsets from the movie list");
    TAviFile head = NumberedFrames(1);
    head.WriteIndex = false;
    TBuiltAvi built = BuildAvi(head);
    TBytes bytes = built.Bytes;
    TRiffBuilder junk;
    junk.Code("JUNK").U32(static_cast<std::uint32_t>(JunkSize));
    const std::uint64_t tailPos = bytes.size() + 8 + JunkSize;
    TRiffBuilder tail;
    std::vector<std::uint64_t> frames{built.Frames[0]};
    for (int f = 1; f < 3; ++f)
      frames.push_back(tailPos + tail.Chunk("00db", TBytes(8, static_cast<std::uint8_t>(f + 1))));
    const std::uint64_t moviEnd = tailPos + tail.Size();
    TRiffBuilder index;
    for (std::uint64_t at : frames)
      index.Code("00db")
          .U32(0x10)
          .U32(static_cast<std::uint32_t>(absolute ? at : at - built.MoviCode))
          .U32(8);
    tail.Chunk("idx1", index.Bytes());
    const std::uint64_t fileSize = tailPos + tail.Size();
    ASSERT_LT(fileSize, std::uint64_t{1} << 32);
    built.Bytes = bytes;
    built.PatchU32(built.MoviList + 4, static_cast<std::uint32_t>(moviEnd - built.MoviList - 8));
    built.PatchU32(4, static_cast<std::uint32_t>(fileSize - 8));
    built.PatchU32(built.MainHeader + 8 + 16, 3);  // total frames
    if (absolute) {
      // Frame 0 too must lie at 100 or beyond for the offsets to count as absolute: it does.
      ASSERT_GE(frames[0], 100u);
    }

    TempDir dir;
    const std::string path = dir.File("big.avi");
    {
      TByteFile out;
      out.Create(path);
      out.Write(built.Bytes.data(), built.Bytes.size());
      out.Write(junk.Bytes().data(), junk.Size());
      out.Seek(tailPos);
      out.Write(tail.Bytes().data(), tail.Size());
      out.Close();
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    if (static_cast<std::uint64_t>(info.st_blocks) * 512 > JunkSize / 2)
      GTEST_SKIP() << "the temporary folder does not keep files sparse";

    TTinyAvi avi;
    ASSERT_TRUE(avi.Open(path)) << avi.LastError();
    ASSERT_EQ(avi.FrameCount(), 3u);
    TBitmap bitmap;
    for (int f = 0; f < 3; ++f) {
      ASSERT_TRUE(avi.GetFrame(f, bitmap)) << avi.LastError();
      EXPECT_EQ(bitmap.ScanLine(0)[0], f + 1);
    }
  }
}

}  // namespace
