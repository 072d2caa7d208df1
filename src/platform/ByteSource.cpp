/*
 * Serves bytes from a disk file or from memory through a position that each read advances by what
 * really arrived, so a short read leaves it at the end of the data.
 */
#include "platform/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <exception>

FileByteSource::FileByteSource(const std::string& fileName) {
  FFile.OpenExisting(fileName, TByteFile::TAccess::ReadOnly);
}

std::size_t FileByteSource::Read(void* buffer, std::size_t count) {
  // The file layer seeks lazily: positions past the end are legal here and simply read nothing.
  if (FFile.Position() != FPosition) FFile.Seek(FPosition);
  const std::size_t n = FFile.Read(buffer, count);
  FPosition += n;
  return n;
}

void FileByteSource::Seek(std::uint64_t position) {
  // Only noted here; the file itself moves at the next Read, which is where a position it refuses
  // throws.
  FPosition = position;
}

std::uint64_t FileByteSource::Size() const {
  return FFile.Size();
}

std::size_t MemoryByteSource::Read(void* buffer, std::size_t count) {
  const std::size_t n = ReadAt(FPosition, buffer, count);
  FPosition += n;
  return n;
}

std::size_t MemoryByteSource::ReadAt(std::uint64_t position, void* buffer, std::size_t count) {
  // Also keeps the subtraction below from wrapping.
  if (position >= FBytes.size()) return 0;
  // With 10 bytes held, 4 asked for at position 8 become 2.
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, FBytes.size() - position));
  std::memcpy(buffer, FBytes.data() + position, n);
  return n;
}

std::unique_ptr<ByteSource> OpenFileSource(const std::string& fileName, std::string& error) {
  // A folder is turned away here too, since opening one read-only can succeed.
  if (!FileExists(fileName)) {
    error = "the file does not exist";
    return nullptr;
  }
  try {
    return std::make_unique<FileByteSource>(fileName);  // read-only: the source is never written
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}
