#include "platform/SafeOutput.h"

#include "platform/Exceptions.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kTempSuffix[] = ".part";
constexpr char kUniquePart[] = ".XXXXXX";  // mkstemps fills in the X's

// Flushes a file or folder to the disk; `mustSucceed` turns a failure into an error.
void SyncPath(const std::string& path, int flags, bool mustSucceed) {
  const int handle = ::open(path.c_str(), flags | O_CLOEXEC);
  if (handle < 0) {
    if (mustSucceed) throw EInOutError(errno, "flush", path);
    return;
  }
  const bool synced = ::fsync(handle) == 0 || errno == EINVAL;  // some file systems cannot sync
  const int error = errno;
  ::close(handle);
  if (!synced && mustSucceed) throw EInOutError(error, "flush", path);
}

// The process's file-creation mask, read without changing it (umask() can only set it).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

// The longest file name, in bytes, that the folder's file system takes.
std::size_t NameLimit(const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

}  // namespace

std::string TempNamePattern(const std::string& finalName) {
  const std::string folder = FolderOf(finalName);
  std::string name = finalName.substr(folder.size());
  const std::size_t added = sizeof kUniquePart - 1 + sizeof kTempSuffix - 1;
  const std::size_t limit = NameLimit(folder);
  if (name.size() + added > limit) {
    std::size_t keep = limit > added ? limit - added : 1;
    // Never cut inside a UTF-8 sequence: its continuation bytes are 10xxxxxx.
    while (keep > 1 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return folder + name + kUniquePart + kTempSuffix;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

TSafeOutput::TSafeOutput(std::string finalName) : FFinalName(std::move(finalName)) {
  // An unfinished file left by a crash is easy to recognise and never mistaken for a video.
  const std::string pattern = TempNamePattern(FFinalName);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int handle = ::mkstemps(name.data(), static_cast<int>(sizeof kTempSuffix - 1));
  if (handle < 0) throw EInOutError(errno, "create", FFinalName);
  // mkstemps gives 0600; an output gets the permissions of any new file the user creates.
  ::fchmod(handle, 0666 & ~CurrentUmask());
  ::close(handle);
  FTempName.assign(name.data());
}

TSafeOutput::~TSafeOutput() noexcept {
  Discard();
}

void TSafeOutput::Commit() {
  if (FCommitted) return;
  if (FTempName.empty()) throw EInOutError(ENOENT, "rename", FFinalName);
  // Replacing a file: flush first, or a power cut right after the rename could leave neither the
  // earlier output nor the new one. A new name risks nothing that existed before, so it skips the
  // flushes and their wait for the disk (as long as the whole run on a short capture).
  struct stat existing {};
  const bool replacing = ::stat(FFinalName.c_str(), &existing) == 0;
  if (replacing) SyncPath(FTempName, O_RDONLY, true);
  if (::rename(FTempName.c_str(), FFinalName.c_str()) != 0)
    throw EInOutError(errno, "rename", FTempName);
  FCommitted = true;
  FTempName.clear();
  if (replacing) {
    // The rename itself lives in the folder.
    const std::string folder = FolderOf(FFinalName);
    SyncPath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY, false);
  }
}

void TSafeOutput::Discard() noexcept {
  if (FCommitted || FTempName.empty()) return;
  ::unlink(FTempName.c_str());
  FTempName.clear();
}
