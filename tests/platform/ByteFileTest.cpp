#include "platform/ByteFile.h"
#include "platform/ByteSource.h"
#include "platform/Exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "support/TempDir.h"

using ::testing::HasSubstr;

TEST(ByteFile, WritesReadsAndSeeks) {
  TempDir dir;
  TByteFile out;
  out.Create(dir.File("a.bin"));
  out.Write("abcdef", 6);
  out.Seek(2);
  out.Write("XY", 2);
  EXPECT_EQ(out.Position(), 4u);
  out.Close();

  TByteFile in;
  in.OpenExisting(dir.File("a.bin"));
  char buffer[10] = {};
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 6u);  // short read at the end is not an error
  EXPECT_STREQ(buffer, "abXYef");
  EXPECT_EQ(in.Size(), 6u);
}

// Room is reserved on the disk ahead of the writes: the file's length must stay what was written,
// and the room it did not use must be given back when it closes, or every output would hold on to
// tens of MiB of the user's disk.
TEST(ByteFile, ReservedRoomNeverShowsInTheFileAndIsGivenBackAtClose) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  TByteFile out;
  out.Create(path);
  const std::vector<std::uint8_t> block(3 << 20, 7);
  out.Write(block.data(), block.size());
  out.Write("end", 3);
  out.Seek(0);
  out.Write("head", 4);
  EXPECT_EQ(out.Size(), block.size() + 3);
  out.Close();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), block.size() + 3);
  EXPECT_LT(static_cast<std::uint64_t>(info.st_blocks) * 512, block.size() + (1 << 20));
  std::vector<std::uint8_t> expected = block;
  std::copy_n("head", 4, expected.begin());
  expected.insert(expected.end(), {'e', 'n', 'd'});
  EXPECT_EQ(ReadAllBytes(path), expected);

  // The same when the file is given up without Close.
  {
    TByteFile dropped;
    dropped.Create(dir.File("dropped.bin"));
    dropped.Write("x", 1);
  }
  ASSERT_EQ(::stat(dir.File("dropped.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 1);
  EXPECT_LT(static_cast<std::uint64_t>(info.st_blocks) * 512, std::uint64_t{1} << 20);
}

// Gathered writes: the same bytes as written one by one, blocks larger than the gathering going
// out as they are, a seek back (a header patched at the end) and a failure that shows when the
// gathered bytes are handed on.
TEST(ByteFile, GatheredWritesGiveTheSameBytesAndTheirFailureShows) {
  TempDir dir;
  std::vector<std::uint8_t> expected;
  TByteFile out;
  out.Create(dir.File("g.bin"));
  out.GatherWrites(64);
  for (std::size_t size : {10u, 30u, 20u, 100u, 5u, 64u, 1u, 63u}) {
    const std::vector<std::uint8_t> block(size, static_cast<std::uint8_t>(size));
    out.Write(block.data(), block.size());
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(out.Position(), expected.size());
    EXPECT_EQ(out.Size(), expected.size());
  }
  out.Seek(2);
  out.Write("ab", 2);
  std::copy_n("ab", 2, expected.begin() + 2);
  out.Close();
  EXPECT_EQ(ReadAllBytes(dir.File("g.bin")), expected);

  TByteFile full;
  full.Create("/dev/full");
  full.GatherWrites(64);
  full.Write("x", 1);  // only gathered
  EXPECT_THROW(full.Flush(), EInOutError);
  full.Write("y", 1);
  EXPECT_THROW(full.Close(), EInOutError);
  EXPECT_FALSE(full.IsOpen());
}

TEST(ByteFile, FailuresNameTheOperationTheFileAndTheReason) {
  TempDir dir;
  TByteFile file;
  const std::string missing = dir.File("no/such/folder.avi");
  try {
    file.Create(missing);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOENT);
    EXPECT_THAT(e.what(), HasSubstr("Cannot create file '" + missing + "'"));
    EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
  }
  EXPECT_THROW(file.OpenExisting(missing), EInOutError);
  EXPECT_THROW(file.Write("x", 1), EInOutError);  // not open
}

TEST(ByteFile, FullDiskIsAnErrorNotAShortWrite) {
  TByteFile full;
  full.Create("/dev/full");
  try {
    full.Write("x", 1);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOSPC);
  }
}

TEST(ByteFile, FileExistsIgnoresFoldersAndEmptyNames) {
  TempDir dir;
  WriteAllBytes(dir.File("f"), {1});
  EXPECT_TRUE(FileExists(dir.File("f")));
  EXPECT_FALSE(FileExists(dir.Path().string()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(dir.File("g")));
}

TEST(ByteSource, FileAndMemoryReportShortReadsAndReadNothingPastTheEnd) {
  TempDir dir;
  WriteAllBytes(dir.File("s"), {1, 2, 3, 4, 5});
  FileByteSource file(dir.File("s"));
  MemoryByteSource memory(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
  for (ByteSource* source : {static_cast<ByteSource*>(&file), static_cast<ByteSource*>(&memory)}) {
    std::uint8_t buffer[8] = {};
    // Hints to read ahead, of any range, change nothing.
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{4}, UINT64_MAX - 1})
      for (const std::uint64_t count : {std::uint64_t{0}, std::uint64_t{3}, UINT64_MAX})
        source->WillNeed(at, count);
    source->Seek(3);
    EXPECT_EQ(source->Remaining(), 2u);
    EXPECT_EQ(source->Read(buffer, 8), 2u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(source->Position(), 5u);
    source->Seek(1000);
    EXPECT_EQ(source->Read(buffer, 8), 0u);
    EXPECT_EQ(source->Remaining(), 0u);
    source->Seek(0);
    EXPECT_FALSE(source->ReadExact(buffer, 6));
  }
}
