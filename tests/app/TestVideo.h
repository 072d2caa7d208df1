// A small planetary video written by ffmpeg: 160 × 120 Y800, a bright disc drifting right.
#pragma once

#include <string>

#include "support/Process.h"

// Returns false when ffmpeg is missing or failed.
inline bool MakeTestVideo(const std::string& path, int frames = 10) {
  if (!HaveFfmpeg()) return false;
  const ProcessResult result =
      RunProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "color=c=black:s=160x120:r=10", "-frames:v", std::to_string(frames), "-vf",
                  "geq=lum='if(lt(hypot(X-60-2*N,Y-58),14),200,12)',format=gray", "-c:v",
                  "rawvideo", "-pix_fmt", "gray", path});
  return result.ExitCode == 0;
}
