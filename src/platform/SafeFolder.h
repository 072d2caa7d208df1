// An output folder that appears under its final name only once every file in it is written. The
// files go into a fresh temporary folder beside the final name (same parent, so the last step is a
// rename); a failure, or forgetting to commit, removes it with its files. An earlier folder of the
// final name (an earlier run's output) is replaced only by a complete one.
#pragma once

#include <string>

class TSafeFolder {
 public:
  // Creates an empty, uniquely named temporary folder beside `finalName`
  // ("jup_vorlisk.XXXXXX.part"). Throws EInOutError when the parent folder takes no new folder, or
  // when what has the final name may not be replaced (see Commit): refused before any work.
  explicit TSafeFolder(std::string finalName);
  ~TSafeFolder() noexcept;  // removes the temporary folder unless it was committed
  TSafeFolder(const TSafeFolder&) = delete;
  TSafeFolder& operator=(const TSafeFolder&) = delete;

  // Where the writer puts the files (plain files only); gone after Commit or Discard.
  const std::string& TempName() const { return FTempName; }
  const std::string& FinalName() const { return FFinalName; }
  bool Committed() const { return FCommitted; }

  // Gives the folder its final name. A folder already there is set aside first and removed once the
  // new one is in place, but only when it holds nothing but files: a folder with folders in it is
  // not Vorlisk's and is never replaced, nor is a file. When that replaces a folder, the new files
  // are flushed to the disk first. Throws EInOutError; the temporary folder is then still removed
  // by the destructor, and the earlier folder is back under its name.
  void Commit();
  // Removes the temporary folder and its files now.
  void Discard() noexcept;

 private:
  std::string FFinalName;
  std::string FTempName;
  bool FCommitted = false;
};

// Removes `folder`, which holds only files (and no folders), with its files. False when something
// stays.
bool RemoveFolderOfFiles(const std::string& folder) noexcept;
