#include "platform/ByteFile.h"

#include "platform/Exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

TByteFile::~TByteFile() noexcept {
  if (FHandle >= 0) ::close(FHandle);
}

TByteFile::TByteFile(TByteFile&& other) noexcept
    : FHandle(std::exchange(other.FHandle, -1)),
      FPosition(other.FPosition),
      FFileName(std::move(other.FFileName)) {}

TByteFile& TByteFile::operator=(TByteFile&& other) noexcept {
  if (this != &other) {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = std::exchange(other.FHandle, -1);
    FPosition = other.FPosition;
    FFileName = std::move(other.FFileName);
  }
  return *this;
}

void TByteFile::Fail(const char* operation) const {
  throw EInOutError(errno, operation, FFileName);
}

void TByteFile::OpenExisting(const std::string& fileName, TAccess access) {
  if (FHandle >= 0) Close();
  FFileName = fileName;
  FPosition = 0;
  const int flags = (access == TAccess::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  FHandle = ::open(fileName.c_str(), flags);
  if (FHandle < 0) Fail("open");
}

void TByteFile::Create(const std::string& fileName) {
  if (FHandle >= 0) Close();
  FFileName = fileName;
  FPosition = 0;
  FNotHandedOn = 0;
  FHandle = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (FHandle < 0) Fail("create");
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

void TByteFile::Write(const void* buffer, std::size_t count) {
  if (FHandle < 0) {
    errno = EBADF;
    Fail("write to");
  }
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    if (FPosition + done > static_cast<std::uint64_t>(INT64_MAX)) {
      errno = EFBIG;
      Fail("write to");
    }
    const ssize_t n =
        ::pwrite(FHandle, in + done, count - done, static_cast<off_t>(FPosition + done));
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
  FPosition += done;
  FNotHandedOn += done;
  if (FNotHandedOn >= WriteBehindBytes) {
    // Starts the disk on what was written so far and returns at once; only a hint, so a failure
    // is of no matter (the flush at the end reports real ones).
    ::sync_file_range(FHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
    FNotHandedOn = 0;
  }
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
  FPosition = position;  // every read and write goes to FPosition itself
}

std::uint64_t TByteFile::Size() const {
  struct stat info {};
  if (FHandle < 0 || ::fstat(FHandle, &info) != 0) {
    if (FHandle < 0) errno = EBADF;
    Fail("read the size of");
  }
  return static_cast<std::uint64_t>(info.st_size);
}

void TByteFile::Close() {
  if (FHandle < 0) return;
  const int handle = std::exchange(FHandle, -1);
  if (::close(handle) != 0) Fail("close");
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
