#include "platform/SafeFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/SafeOutput.h"

namespace {

// The names in `folder` other than "." and "..", with whether each is a folder; nothing when it
// cannot be read.
struct TEntry {
  std::string Name;
  bool Folder = false;
};

bool ListFolder(const std::string& folder, std::vector<TEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    const bool folderEntry =
        ::lstat((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    entries.push_back({name, folderEntry});
  }
  ::closedir(dir);
  return true;
}

// Makes a new, empty folder named after TempNamePattern(`finalName`); its name.
std::string MakeUniqueFolder(const std::string& finalName, const std::string& operationName) {
  const std::string pattern = TempNamePattern(finalName);
  const std::size_t unique = pattern.rfind("XXXXXX");
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    for (std::size_t i = 0; i < 6; ++i) name[unique + i] = kLetters[letter(random)];
    // The folder gets the permissions of any new folder the user creates (the umask applies).
    if (::mkdir(name.c_str(), 0777) == 0) return name;
    if (errno != EEXIST) throw EInOutError(errno, operationName, finalName);
  }
  throw EInOutError(EEXIST, operationName, finalName);
}

void SyncPath(const std::string& path, int flags) {
  const int handle = ::open(path.c_str(), flags | O_CLOEXEC);
  if (handle < 0) throw EInOutError(errno, "flush", path);
  const bool synced = ::fsync(handle) == 0 || errno == EINVAL;  // some file systems cannot sync
  const int error = errno;
  ::close(handle);
  if (!synced) throw EInOutError(error, "flush", path);
}

// Why what is under `finalName` must not be replaced by a folder ("" when nothing is there, or an
// earlier folder of files); `replacing` tells whether there is such a folder.
std::string ReplaceProblem(const std::string& finalName, bool& replacing) {
  replacing = false;
  struct stat existing {};
  if (::lstat(finalName.c_str(), &existing) != 0) return {};
  if (::stat(finalName.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode))
    return "Not replaced: it is a file, not a folder";
  std::vector<TEntry> entries;
  if (!ListFolder(finalName, entries)) return "Not replaced: the folder cannot be read";
  for (const TEntry& entry : entries)
    if (entry.Folder) return "Not replaced: the folder holds folders (" + entry.Name + ")";
  replacing = true;
  return {};
}

// Flushes everything written to the file system that holds `folder`.
void SyncFileSystem(const std::string& folder) {
  const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) throw EInOutError(errno, "flush", folder);
  const bool synced = ::syncfs(handle) == 0;
  const int error = errno;
  ::close(handle);
  if (!synced) throw EInOutError(error, "flush", folder);
}

}  // namespace

bool RemoveFolderOfFiles(const std::string& folder) noexcept {
  try {
    std::vector<TEntry> entries;
    if (!ListFolder(folder, entries)) return false;
    for (const TEntry& entry : entries)
      if (!entry.Folder) ::unlink((folder + "/" + entry.Name).c_str());
    return ::rmdir(folder.c_str()) == 0;
  } catch (...) {
    return false;  // out of memory: what stays, stays
  }
}

TSafeFolder::TSafeFolder(std::string finalName) : FFinalName(std::move(finalName)) {
  // Refused before any work, and checked again when the folder is complete.
  bool replacing = false;
  if (const std::string problem = ReplaceProblem(FFinalName, replacing); !problem.empty())
    throw EInOutError(problem, FFinalName);
  FTempName = MakeUniqueFolder(FFinalName, "create");
}

TSafeFolder::~TSafeFolder() noexcept {
  Discard();
}

void TSafeFolder::Commit() {
  if (FCommitted) return;
  if (FTempName.empty()) throw EInOutError(ENOENT, "rename", FFinalName);
  bool replacing = false;
  if (const std::string problem = ReplaceProblem(FFinalName, replacing); !problem.empty())
    throw EInOutError(problem, FFinalName);
  std::string aside;
  if (replacing) {
    // Flushed first, or a power cut right after the renames could leave neither the earlier
    // output nor the new one. One flush of the file system costs a wait for the disk; one per
    // image cost seconds for a few hundred.
    SyncFileSystem(FTempName);
    // A folder is renamed only onto an empty one: the earlier output goes aside, under a name of
    // its own, until the new one is in place.
    aside = MakeUniqueFolder(FFinalName, "replace");
    if (::rename(FFinalName.c_str(), aside.c_str()) != 0) {
      const int error = errno;
      ::rmdir(aside.c_str());
      throw EInOutError(error, "replace", FFinalName);
    }
  }
  if (::rename(FTempName.c_str(), FFinalName.c_str()) != 0) {
    const int error = errno;
    if (replacing) ::rename(aside.c_str(), FFinalName.c_str());
    throw EInOutError(error, "rename", FTempName);
  }
  FCommitted = true;
  FTempName.clear();
  if (replacing) {
    RemoveFolderOfFiles(aside);  // what cannot be removed stays, under its ".part" name
    const std::string parent = FolderOf(FFinalName);
    try {
      SyncPath(parent.empty() ? "." : parent, O_RDONLY | O_DIRECTORY);
    } catch (const EInOutError&) {
      // The renames are done; a folder that cannot be flushed is no failure of the output.
    }
  }
}

void TSafeFolder::Discard() noexcept {
  if (FCommitted || FTempName.empty()) return;
  RemoveFolderOfFiles(FTempName);
  FTempName.clear();
}
