#include "platform/ByteFile.h"

#include "platform/Exceptions.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

// True for file systems that keep files in memory: they have no disk space to reserve, and
// reserving would only fill pages with zeros that the writes then replace.
bool InMemoryFileSystem(int handle) {
  struct statfs info {};
  return ::fstatfs(handle, &info) == 0 &&
         (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC);
}

}  // namespace

TByteFile::~TByteFile() noexcept {
  if (FHandle < 0) return;
  GiveBackReserve();
  ::close(FHandle);
}

TByteFile::TByteFile(TByteFile&& other) noexcept
    : FHandle(std::exchange(other.FHandle, -1)),
      FPosition(other.FPosition),
      FReserving(other.FReserving),
      FReservedEnd(other.FReservedEnd),
      FGatherBytes(other.FGatherBytes),
      FGathered(std::move(other.FGathered)),
      FFileName(std::move(other.FFileName)) {}

TByteFile& TByteFile::operator=(TByteFile&& other) noexcept {
  if (this != &other) {
    if (FHandle >= 0) {
      GiveBackReserve();
      ::close(FHandle);
    }
    FHandle = std::exchange(other.FHandle, -1);
    FPosition = other.FPosition;
    FReserving = other.FReserving;
    FReservedEnd = other.FReservedEnd;
    FGatherBytes = other.FGatherBytes;
    FGathered = std::move(other.FGathered);
    FFileName = std::move(other.FFileName);
  }
  return *this;
}

void TByteFile::Fail(const char* operation) const {
  throw EInOutError(errno, operation, FFileName);
}

// Closes the file open before and starts as new on `fileName`: nothing reserved, nothing gathered.
void TByteFile::StartOn(const std::string& fileName) {
  if (FHandle >= 0) Close();
  FFileName = fileName;
  FPosition = 0;
  FReserving = false;
  FReservedEnd = 0;
  FGatherBytes = 0;
  FGathered.clear();
}

void TByteFile::OpenExisting(const std::string& fileName, TAccess access) {
  StartOn(fileName);
  const int flags = (access == TAccess::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  FHandle = ::open(fileName.c_str(), flags);
  if (FHandle < 0) Fail("open");
}

void TByteFile::Create(const std::string& fileName) {
  StartOn(fileName);
  FHandle = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (FHandle < 0) Fail("create");
  FReserving = !InMemoryFileSystem(FHandle);
}

std::size_t TByteFile::Read(void* buffer, std::size_t count) {
  const std::size_t done = ReadAt(FPosition, buffer, count);
  FPosition += done;
  return done;
}

std::size_t TByteFile::ReadAt(std::uint64_t position, void* buffer, std::size_t count) const {
  if (FHandle < 0) {
    errno = EBADF;
    Fail("read from");
  }
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    if (position + done > static_cast<std::uint64_t>(INT64_MAX)) break;  // nothing lies there
    const ssize_t n =
        ::pread(FHandle, out + done, count - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read from");
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void TByteFile::WillNeed(std::uint64_t position, std::uint64_t count) const noexcept {
  const auto largest = static_cast<std::uint64_t>(INT64_MAX);
  if (FHandle < 0 || count == 0 || position > largest || count > largest - position) return;
  // A read that may not wait for the disk tells whether the last byte is cached, for far less than
  // the system's walk over every page of a range it already holds.
  char last;
  iovec one{&last, 1};
  if (::preadv2(FHandle, &one, 1, static_cast<off_t>(position + count - 1), RWF_NOWAIT) == 1)
    return;
  ::posix_fadvise(FHandle, static_cast<off_t>(position), static_cast<off_t>(count),
                  POSIX_FADV_WILLNEED);
}

void TByteFile::Write(const void* buffer, std::size_t count) {
  if (FHandle < 0) {
    errno = EBADF;
    Fail("write to");
  }
  if (FGatherBytes == 0) {
    WriteAt(FPosition, buffer, count);
    FPosition += count;
    return;
  }
  // The gathered blocks end on multiples of FGatherBytes from the file's start, where the file
  // system takes them as whole large pages; whole blocks of the caller's go out as they are.
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    const std::uint64_t intoBlock = FPosition % FGatherBytes;
    if (intoBlock == 0 && FGathered.empty() && count >= FGatherBytes) {
      const std::size_t whole = count / FGatherBytes * FGatherBytes;
      WriteAt(FPosition, in, whole);
      FPosition += whole;
      in += whole;
      count -= whole;
      continue;
    }
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, FGatherBytes - intoBlock));
    FGathered.insert(FGathered.end(), in, in + take);
    FPosition += take;
    in += take;
    count -= take;
    if (FPosition % FGatherBytes == 0) Flush();
  }
}

void TByteFile::GatherWrites(std::size_t bytes) {
  Flush();
  FGatherBytes = bytes;
  FGathered.reserve(bytes);
}

void TByteFile::Flush() {
  if (FGathered.empty()) return;
  const std::uint64_t start = FPosition - FGathered.size();
  try {
    WriteAt(start, FGathered.data(), FGathered.size());
  } catch (...) {
    FGathered.clear();  // never written twice
    throw;
  }
  FGathered.clear();
}

void TByteFile::WriteAt(std::uint64_t position, const void* buffer, std::size_t count) {
  if (FReserving && position + count > FReservedEnd) Reserve(position, position + count);
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    if (position + done > static_cast<std::uint64_t>(INT64_MAX)) {
      errno = EFBIG;
      Fail("write to");
    }
    const ssize_t n =
        ::pwrite(FHandle, in + done, count - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write to");
    }
    if (n == 0) {
      errno = ENOSPC;
      Fail("write to");
    }
    done += static_cast<std::size_t>(n);
  }
}

// Reserves room from `start` (or the end of the room reserved before, when further on) up to `end`
// and ReserveBytes beyond, past the file's length (which stays what was written); a hole left by a
// seek forward stays a hole. Only a help: where the file system cannot, or the disk has no room
// left, the writes go on without it and meet the full disk themselves.
void TByteFile::Reserve(std::uint64_t start, std::uint64_t end) noexcept {
  const std::uint64_t from = std::max(FReservedEnd, start);
  const std::uint64_t to = end + ReserveBytes;
  if (to > static_cast<std::uint64_t>(INT64_MAX)) {
    FReserving = false;
    return;
  }
  // A failure may still have reserved part of the room: it is given back all the same.
  FReservedEnd = to;
  FReserving = ::fallocate(FHandle, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                           static_cast<off_t>(to - from)) == 0;
}

// Frees the room reserved past the file's end: cutting a file to its own length does that.
void TByteFile::GiveBackReserve() noexcept {
  if (FReservedEnd == 0) return;
  FReservedEnd = 0;
  FReserving = false;
  struct stat info {};
  if (::fstat(FHandle, &info) == 0) static_cast<void>(::ftruncate(FHandle, info.st_size));
}

void TByteFile::Seek(std::uint64_t position) {
  if (FHandle < 0) {
    errno = EBADF;
    Fail("seek in");
  }
  if (position > static_cast<std::uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    Fail("seek in");
  }
  Flush();
  FPosition = position;  // every read and write goes to FPosition itself
}

std::uint64_t TByteFile::Size() const {
  struct stat info {};
  if (FHandle < 0 || ::fstat(FHandle, &info) != 0) {
    if (FHandle < 0) errno = EBADF;
    Fail("read the size of");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  return FGathered.empty() ? size : std::max(size, FPosition);
}

void TByteFile::Close() {
  if (FHandle < 0) return;
  try {
    Flush();
  } catch (...) {
    GiveBackReserve();
    ::close(std::exchange(FHandle, -1));
    throw;
  }
  GiveBackReserve();
  const int handle = std::exchange(FHandle, -1);
  if (::close(handle) != 0) Fail("close");
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
