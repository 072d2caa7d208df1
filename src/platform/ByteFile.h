// The byte-granular file: open an existing file or create one, read and write blocks, seek, close.
// Every failing operation throws EInOutError with the OS error code, the operation and the file
// name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TByteFile {
 public:
  enum class TAccess { ReadOnly, ReadWrite };

  TByteFile() = default;
  ~TByteFile() noexcept;  // closes without reporting; call Close() to learn of a failure
  TByteFile(TByteFile&& other) noexcept;
  TByteFile& operator=(TByteFile&& other) noexcept;
  TByteFile(const TByteFile&) = delete;
  TByteFile& operator=(const TByteFile&) = delete;

  // Opens an existing file. Sources are always opened read-only.
  void OpenExisting(const std::string& fileName, TAccess access = TAccess::ReadOnly);
  // Creates the file for writing, replacing an existing one.
  void Create(const std::string& fileName);

  // Reads up to `count` bytes at the current position; returns how many arrived (fewer only at the
  // end of the file).
  std::size_t Read(void* buffer, std::size_t count);
  // Reads up to `count` bytes at `position` without moving the file position; several threads may
  // do so at once. Returns how many arrived (fewer only at the end of the file).
  std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t count) const;
  // A hint that [position, position + count) will be read soon: the system starts reading it into
  // its cache, unless the last of those bytes is there already (then the rest most likely is too,
  // and asking would cost more than it saves). Nothing fails; several threads may call it at once.
  void WillNeed(std::uint64_t position, std::uint64_t count) const noexcept;
  // Writes all `count` bytes or throws (a full disk is an error, never a short write). A created
  // file has its disk space reserved ahead of the writes, ReserveBytes at a time, where the file
  // system keeps files on a disk: finding room a page at a time as the writes arrive costs the
  // file system more than copying the bytes. The file's length is only ever what was written;
  // Close gives back the room it did not use.
  static constexpr std::uint64_t ReserveBytes = std::uint64_t{32} << 20;
  void Write(const void* buffer, std::size_t count);
  // From now on gathers what is written into writes of up to `bytes` that end on multiples of
  // `bytes` in the file (the file's bytes are the same; a few large, aligned writes cost the system
  // far less than many small ones). What is gathered goes out when its block is full, at Seek,
  // Flush and Close, whose failure then tells of it; the destructor drops it. 0 writes every block
  // as it comes.
  void GatherWrites(std::size_t bytes);
  void Flush();
  void Seek(std::uint64_t position);
  std::uint64_t Position() const { return FPosition; }
  std::uint64_t Size() const;
  void Close();

  bool IsOpen() const { return FHandle >= 0; }
  const std::string& FileName() const { return FFileName; }

 private:
  [[noreturn]] void Fail(const char* operation) const;
  void StartOn(const std::string& fileName);
  void WriteAt(std::uint64_t position, const void* buffer, std::size_t count);
  void Reserve(std::uint64_t start, std::uint64_t end) noexcept;
  void GiveBackReserve() noexcept;

  int FHandle = -1;
  std::uint64_t FPosition = 0;
  bool FReserving = false;         // disk space is reserved ahead of the writes
  std::uint64_t FReservedEnd = 0;  // the end of the room reserved so far
  std::size_t FGatherBytes = 0;
  std::vector<std::uint8_t> FGathered;  // bytes written up to FPosition, not yet handed on
  std::string FFileName;
};

// True when `path` names an existing regular file (a directory does not count).
bool FileExists(const std::string& path);
// True when `path` names an existing folder.
bool FolderExists(const std::string& path);
