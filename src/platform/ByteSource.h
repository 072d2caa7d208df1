// What parsers read through: a position, reads that report how much really arrived, and a size.
// One parser then serves files on disk and bytes in memory (tests and fuzzers use the latter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ByteFile.h"

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to `count` bytes at the current position and advances past them. Returns how many
  // arrived: fewer than asked only at the end of the data. Never invents bytes.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Any position may be set; reads past the end then deliver nothing.
  virtual void Seek(std::uint64_t position) = 0;
  virtual std::uint64_t Position() const = 0;
  // The size now (a file may still grow or shrink under us).
  virtual std::uint64_t Size() const = 0;

  // Reads up to `count` bytes at `position`, like Seek then Read but leaving the current position
  // alone where the source can (ConcurrentReadAt). Returns how many arrived.
  virtual std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t count) {
    Seek(position);
    return Read(buffer, count);
  }
  // True when ReadAt neither moves the position nor minds being called from several threads at
  // once (as long as nothing else uses the source meanwhile).
  virtual bool ConcurrentReadAt() const { return false; }
  // A hint that [position, position + count) will be read soon; a file starts reading it ahead.
  // Safe wherever ReadAt is.
  virtual void WillNeed(std::uint64_t /*position*/, std::uint64_t /*count*/) {}

  // Reads exactly `count` bytes or returns false (leaving the position after what did arrive).
  bool ReadExact(void* buffer, std::size_t count) { return Read(buffer, count) == count; }
  std::uint64_t Remaining() const {
    const std::uint64_t size = Size(), position = Position();
    return position < size ? size - position : 0;
  }
};

// A file on disk, opened read-only. I/O errors throw EInOutError.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(const std::string& fileName);
  std::size_t Read(void* buffer, std::size_t count) override;
  void Seek(std::uint64_t position) override;
  std::uint64_t Position() const override { return FPosition; }
  std::uint64_t Size() const override;
  std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t count) override {
    return FFile.ReadAt(position, buffer, count);
  }
  bool ConcurrentReadAt() const override { return true; }
  void WillNeed(std::uint64_t position, std::uint64_t count) override {
    FFile.WillNeed(position, count);
  }

 private:
  TByteFile FFile;
  std::uint64_t FPosition = 0;
};

// Opens a file on disk read-only, as a reader's source: null, with `error` saying why ("the file
// does not exist", or the system's reason), when it cannot be opened.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& fileName, std::string& error);

// Bytes held in memory (owned).
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::vector<std::uint8_t> bytes) : FBytes(std::move(bytes)) {}
  MemoryByteSource(const std::uint8_t* data, std::size_t size) : FBytes(data, data + size) {}
  std::size_t Read(void* buffer, std::size_t count) override;
  void Seek(std::uint64_t position) override { FPosition = position; }
  std::uint64_t Position() const override { return FPosition; }
  std::uint64_t Size() const override { return FBytes.size(); }
  std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t count) override;
  bool ConcurrentReadAt() const override { return true; }

 private:
  std::vector<std::uint8_t> FBytes;
  std::uint64_t FPosition = 0;
};

// A source that several readers take turns with, each through its own view with its own
// position: a capture that one reader refuses is handed to the next without opening it again.
class SharedByteSource final : public ByteSource {
 public:
  explicit SharedByteSource(std::shared_ptr<ByteSource> base) : FBase(std::move(base)) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    const std::size_t n = FBase->ReadAt(FPosition, buffer, count);
    FPosition += n;
    return n;
  }
  void Seek(std::uint64_t position) override { FPosition = position; }
  std::uint64_t Position() const override { return FPosition; }
  std::uint64_t Size() const override { return FBase->Size(); }
  std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t count) override {
    return FBase->ReadAt(position, buffer, count);
  }
  bool ConcurrentReadAt() const override { return FBase->ConcurrentReadAt(); }
  void WillNeed(std::uint64_t position, std::uint64_t count) override {
    FBase->WillNeed(position, count);
  }

 private:
  std::shared_ptr<ByteSource> FBase;
  std::uint64_t FPosition = 0;
};
