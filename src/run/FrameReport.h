// The per-frame report of one source: a CSV file with a row for every frame of the capture, in
// frame order, that says what became of it and why:
//
//   frame,fate,centre_x,centre_y,left,top,quality,rank
//   0,kept,321.46875,240.03125,221,140,0.4184,3
//   1,below-cut,...
//   2,no-centre,,,,,,
//
// `fate` is one of FrameFateName's words. The centre is the unrounded one the centring found
// (also for a frame dropped for lying too near the edge); `left` and `top` are the column and row
// of the square's top-left corner in the source frame, and `quality` its score, for every frame
// whose square was cut; `rank` is the place among the frames that competed for the output (1 the
// sharpest). Fields that do not apply are empty. The file appears under its name only once it is
// complete.
#pragma once

#include <string>
#include <vector>

#include "platform/ByteFile.h"
#include "platform/SafeOutput.h"
#include "selection/FrameVerdict.h"

class TFrameReport {
 public:
  // Creates the report under a temporary name beside `fileName`. Each of `notes` (what was
  // measured on the capture, what of the file could not be trusted) goes above the column headings
  // as a line of its own that starts with "# ". Throws EInOutError.
  explicit TFrameReport(const std::string& fileName, const std::vector<std::string>& notes = {});

  void Add(const TFrameVerdict& verdict);
  // Writes what is left and gives the report its name. Throws EInOutError. Without it, the
  // temporary file is removed.
  void Finish();

  // The report's final name.
  const std::string& FileName() const { return FOutput.FinalName(); }

  // One row as the report writes it, with its line end.
  static std::string Row(const TFrameVerdict& verdict);

 private:
  TSafeOutput FOutput;
  TByteFile FData;
  std::string FBuffer;
};
