// The squares of a file's frames, kept in a temporary file beside the output during the first pass
// of a run that ranks the frames, so that the kept ones are written from there instead of being
// read and cut again: for sources whose frames cost far more to read again (a compressed video
// decoded a second time) than their squares cost to write and read back. Each square is kept in
// the form the output takes, with the samples clipped to its depth, so the bytes written are
// those a second cut would give. The file is removed when the spool goes, whatever happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteFile.h"
#include "platform/SafeOutput.h"
#include "run/FrameCutter.h"

class TSquareSpool {
 public:
  // Creates the temporary file in the folder of `besideName`, for frames 0 to frames − 1 whose
  // crops are in `form`. Throws EInOutError.
  TSquareSpool(const std::string& besideName, std::int32_t frames, TCropForm form);
  ~TSquareSpool() noexcept = default;

  // Keeps the crop of frame crop.Verdict.Index. One call at a time, from any thread. Throws
  // Exception with what went wrong (a full disk) when the square cannot be written.
  void Append(const TCrop& crop);
  // Fills `crop` (but its verdict) with frame `frame`'s kept crop. False when none was kept for
  // it. The first call ends the appending. Throws EInOutError.
  bool Read(std::int32_t frame, TCrop& crop);

 private:
  static constexpr std::uint64_t NotKept = UINT64_MAX;

  TSafeOutput FFile;  // never committed: its destructor removes the file
  TCropForm FForm;
  TByteFile FData;
  bool FWriting = true;
  std::vector<std::uint64_t> FOffsets;  // of each frame's record; NotKept when none
  std::vector<std::uint8_t> FRecord;
};
