// The verdicts of a file's frames, kept in a temporary file beside the output while the batch run
// goes through the frames, and read back in frame order once they are ranked: the report and the
// front end learn each frame's final fate then. A capture's length costs disk here, not memory. The
// file is removed when the spool goes, whatever happened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ByteFile.h"
#include "platform/SafeOutput.h"
#include "selection/FrameVerdict.h"

class TVerdictSpool {
 public:
  // Creates the temporary file in the folder of `besideName`. Throws EInOutError.
  explicit TVerdictSpool(const std::string& besideName);
  ~TVerdictSpool() noexcept = default;

  void Append(const TFrameVerdict& verdict);
  // Hands every verdict appended, in order, to `each`. Call once, after the last Append.
  void ReadBack(const std::function<void(const TFrameVerdict&)>& each);

 private:
  void Flush();

  TSafeOutput FFile;  // never committed: its destructor removes the file
  TByteFile FData;
  std::vector<std::uint8_t> FBuffer;
  std::int64_t FCount = 0;
};
