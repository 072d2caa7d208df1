// The output folder that appears only when complete: it replaces an earlier output folder whole,
// never a folder that holds folders or a file, and leaves nothing behind when it fails.
#include "platform/SafeFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/Exceptions.h"
#include "support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Put(const std::string& path, char byte) {
  WriteAllBytes(path, {static_cast<std::uint8_t>(byte)});
}

TEST(SafeFolder, TheFolderAppearsOnlyOnCommit) {
  TempDir dir;
  const std::string final = dir.File("jup_vorlisk");
  {
    TSafeFolder folder(final);
    EXPECT_EQ(fs::path(folder.TempName()).parent_path(), dir.Path());
    EXPECT_THAT(folder.TempName(), EndsWith(".part"));
    Put(folder.TempName() + "/a.png", 'a');
    EXPECT_FALSE(fs::exists(final));
    folder.Commit();
    EXPECT_TRUE(folder.Committed());
  }
  EXPECT_THAT(Entries(dir.Path()), ElementsAre("jup_vorlisk"));
  EXPECT_THAT(Entries(final), ElementsAre("a.png"));
}

TEST(SafeFolder, AFolderNotCommittedIsRemovedWithItsFiles) {
  TempDir dir;
  {
    TSafeFolder folder(dir.File("jup_vorlisk"));
    Put(folder.TempName() + "/a.png", 'a');
    Put(folder.TempName() + "/b.png", 'b');
  }
  EXPECT_THAT(Entries(dir.Path()), ElementsAre());
}

// An earlier run's folder is replaced whole: none of its images stays beside the new ones.
TEST(SafeFolder, ReplacesAnEarlierFolderOfFilesWhole) {
  TempDir dir;
  const std::string final = dir.File("jup_vorlisk");
  fs::create_directory(final);
  for (const char* name : {"/jup_00001.png", "/jup_00002.png", "/jup_00003.png"})
    Put(final + name, 'o');
  TSafeFolder folder(final);
  Put(folder.TempName() + "/jup_00001.png", 'n');
  folder.Commit();
  EXPECT_THAT(Entries(dir.Path()), ElementsAre("jup_vorlisk"));
  EXPECT_THAT(Entries(final), ElementsAre("jup_00001.png"));
  EXPECT_EQ(ReadAllBytes(final + "/jup_00001.png"), std::vector<std::uint8_t>{'n'});
}

// What is under the final name stays as it was when it is no earlier output folder: a folder with
// folders in it, or a file. That is refused before the work, and again when the folder is complete
// (the thing may have appeared meanwhile).
TEST(SafeFolder, NeverReplacesAFolderOfFoldersOrAFile) {
  for (const bool file : {false, true})
    for (const bool beforeWork : {true, false}) {
      SCOPED_TRACE(std::string(file ? "a file" : "a folder of folders") +
                   (beforeWork ? " before the work" : " when complete"));
      TempDir dir;
      const std::string final = dir.File("jup_vorlisk");
      const auto putThere = [&] {
        if (file) {
          Put(final, 'f');
        } else {
          fs::create_directories(final + "/nights");
          Put(final + "/nights/keep.txt", 'k');
        }
      };
      const std::string why = file ? "it is a file" : "the folder holds folders (nights)";
      if (beforeWork) {
        putThere();
        try {
          TSafeFolder folder(final);
          ADD_FAILURE() << "took the name of " << why;
        } catch (const EInOutError& e) {
          EXPECT_THAT(e.what(), HasSubstr(why));
        }
      } else {
        TSafeFolder folder(final);
        Put(folder.TempName() + "/jup_00001.png", 'n');
        putThere();
        try {
          folder.Commit();
          ADD_FAILURE() << "committed over " << why;
        } catch (const EInOutError& e) {
          EXPECT_THAT(e.what(), HasSubstr(why));
        }
      }
      EXPECT_THAT(Entries(dir.Path()), ElementsAre("jup_vorlisk"));
      if (file)
        EXPECT_EQ(ReadAllBytes(final), std::vector<std::uint8_t>{'f'});
      else
        EXPECT_EQ(ReadAllBytes(final + "/nights/keep.txt"), std::vector<std::uint8_t>{'k'});
    }
}

TEST(SafeFolder, AParentThatTakesNoFolderIsReported) {
  TempDir dir;
  Put(dir.File("plain"), 'p');
  for (const std::string& final :
       {dir.File("missing/jup_vorlisk"), dir.File("plain/jup_vorlisk")}) {
    SCOPED_TRACE(final);
    try {
      TSafeFolder folder(final);
      ADD_FAILURE() << "made a folder in " << final;
    } catch (const EInOutError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Cannot create file '" + final + "'"));
    }
  }
}

}  // namespace
