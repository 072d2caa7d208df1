/*
 * Checks that an output is written under a temporary name beside its target and takes the final
 * name only when committed, while one that goes out of scope uncommitted leaves the earlier file
 * as it was. Each test works in a folder of its own, so listing that folder shows whether a
 * temporary file stayed behind. The temporary file exists from construction on, which lets one
 * test commit without writing anything.
 */
#include "platform/SafeOutput.h"

#include "platform/ByteFile.h"
#include "platform/Exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/TempDir.h"

namespace {

std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  // The directory iterator gives names in no set order; sorted, they can be compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteText(const std::string& path, const std::string& text) {
  TByteFile file;
  file.Create(path);
  file.Write(text.data(), text.size());
  file.Close();
}

}  // namespace

TEST(SafeOutput, TheFinalNameAppearsOnlyOnCommitAndReplacesTheOldFile) {
  TempDir dir;
  const std::string final = dir.File("out.avi");
  WriteAllBytes(final, {'o', 'l', 'd'});
  {
    TSafeOutput output(final);
    EXPECT_EQ(FolderOf(output.TempName()), dir.Path().string() + "/");
    EXPECT_THAT(output.TempName(), ::testing::EndsWith(".part"));
    WriteText(output.TempName(), "new");
    EXPECT_EQ(ReadAllBytes(final), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    output.Commit();
    EXPECT_TRUE(output.Committed());
  }
  EXPECT_EQ(ReadAllBytes(final), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.avi"});
  struct stat info {};
  ASSERT_EQ(::stat(final.c_str(), &info), 0);
  // 0644 holds under a umask of 022; a run under a stricter one fails here.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(SafeOutput, AnUncommittedOutputIsRemovedAndTheOldFileSurvives) {
  TempDir dir;
  const std::string final = dir.File("out.avi");
  WriteAllBytes(final, {'o', 'l', 'd'});
  {
    TSafeOutput output(final);
    WriteText(output.TempName(), "half");
  }
  EXPECT_EQ(ReadAllBytes(final), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.avi"});

  TSafeOutput discarded(final);
  const std::string temp = discarded.TempName();
  discarded.Discard();
  EXPECT_FALSE(FileExists(temp));
  // A late Commit must throw rather than pass silently, since the temporary file is gone.
  EXPECT_THROW(discarded.Commit(), EInOutError);
}

TEST(SafeOutput, TwoOutputsOfOneNameGetTheirOwnTemporaryFiles) {
  TempDir dir;
  // Both are alive at once, so neither may take the other's temporary name.
  TSafeOutput a(dir.File("x.avi")), b(dir.File("x.avi"));
  EXPECT_NE(a.TempName(), b.TempName());
}

TEST(SafeOutput, AFolderThatTakesNoFilesIsReportedWithTheFinalName) {
  TempDir dir;
  WriteAllBytes(dir.File("plain"), {1});
  // One parent is a plain file, the other does not exist; the error must name the file asked for,
  // not the temporary one.
  for (const std::string& final : {dir.File("plain/out.avi"), dir.File("none/out.avi")}) {
    SCOPED_TRACE(final);
    try {
      TSafeOutput output(final);
      FAIL() << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("Cannot create file '" + final + "'"));
    }
  }
}

TEST(SafeOutput, AnOutputGetsThePermissionsOfAnyNewFileOfTheUser) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    const mode_t previous = ::umask(mask);
    TSafeOutput output(dir.File("out.avi"));
    output.Commit();
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("out.avi").c_str(), &info), 0);
    // 0666 less the mask: 022 gives 0644, 077 gives 0600.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}
