// The one-line progress display of vorlisk-cli on a terminal.
#pragma once

#include <string>

struct TProgress {
  int File = 0;      // 1-based position in the selection
  int Files = 0;     // size of the selection
  int Frame = 0;     // last frame processed
  int FrameMax = 0;  // index of the last frame
  double Fps = 0;    // frames a second in the current file; 0 while unknown
};

// "file 2/3  frame 120/499 [#####.........]  850 fps  0:01 left", cut to `width` columns.
std::string FormatProgress(const TProgress& progress, int width);
