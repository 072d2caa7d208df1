// Which file a path names, as the file system knows it: a hard link, a symbolic link and another
// spelling of the same path ("./a.avi", "out//a.avi") all give the same identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TFileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const TFileIdentity& other) const {
    return Device == other.Device && Inode == other.Inode;
  }
};

// The identity of the file that `path` names (following symbolic links), or nothing when there
// is no such file.
std::optional<TFileIdentity> IdentityOf(const std::string& path);
