// An output file that appears under its final name only once it is complete. The data goes to a
// fresh temporary file beside the final name (same folder, so the last step is an atomic rename);
// a failure, or forgetting to commit, removes the temporary file, and an earlier file of the final
// name survives untouched.
#pragma once

#include <string>

class TSafeOutput {
 public:
  // Creates an empty, uniquely named temporary file in the folder of `finalName` (never opening an
  // existing file), its name no longer than the file system allows wherever `finalName` fits.
  // Throws EInOutError when the folder does not take new files.
  explicit TSafeOutput(std::string finalName);
  ~TSafeOutput() noexcept;  // removes the temporary file unless it was committed
  TSafeOutput(const TSafeOutput&) = delete;
  TSafeOutput& operator=(const TSafeOutput&) = delete;

  // Where the writer puts the data; gone after Commit or Discard.
  const std::string& TempName() const { return FTempName; }
  const std::string& FinalName() const { return FFinalName; }
  bool Committed() const { return FCommitted; }

  // Renames the finished data to the final name; when that replaces a file, the data is flushed to
  // the disk first. Throws EInOutError; the temporary file is then still removed by the destructor.
  void Commit();
  // Removes the temporary file now.
  void Discard() noexcept;

 private:
  std::string FFinalName;
  std::string FTempName;
  bool FCommitted = false;
};

// The pattern of a temporary name beside `finalName`: "jup_vorlisk.avi" gives
// "jup_vorlisk.avi.XXXXXX.part", the six X's to be replaced by a unique part (mkstemps does). A
// final name near the file system's limit is shortened first, at a character boundary, so that the
// temporary name fits wherever the final name does.
std::string TempNamePattern(const std::string& finalName);

// The folder part of `path` including its last "/", or "" when it has none.
std::string FolderOf(const std::string& path);
