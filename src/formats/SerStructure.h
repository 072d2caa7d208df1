// How many frames a SER file holds and whether its time stamps can be used. The header's frame
// count is often wrong: 0 from a capture that crashed before writing it, too small or too large
// from programs that fill it early, and the trailer of times (8 bytes a frame, after the frames)
// may be cut short or missing. The file's size decides between them: a file of exactly N frames and
// N time stamps, or of exactly N frames, holds N frames, whatever the header says. Frames are never
// read from trailer bytes, nor times from pixel bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads `count` bytes from `offset` after the header; false when they are not all there.
using TSerDataReader =
    std::function<bool(std::uint64_t offset, std::size_t count, std::uint8_t* buffer)>;

struct TSerStructure {
  std::uint32_t Frames = 0;
  std::vector<std::int64_t> Times;  // one a frame, or none when the file has none to trust
  std::vector<std::string> Notes;   // what of the header or the trailer could not be trusted
};

// The structure of `dataBytes` bytes after the header, for frames of `frameBytes` (above 0) bytes
// and a header count of `declared`.
TSerStructure SerStructureOf(std::uint64_t dataBytes, std::uint64_t frameBytes,
                             std::int32_t declared, const TSerDataReader& read);
