/*
 * Identifies a file by device and inode together, because inode numbers repeat from one file
 * system to another.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

std::optional<TFileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return TFileIdentity{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
}
