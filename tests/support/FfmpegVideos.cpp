/*
 * Runs ffmpeg as a child process to draw, encode and decode test videos, and spoils one picture of
 * an encoded AVI in memory. A failed run is a fatal test failure in the master, a returned message
 * in the encoder and a non-fatal failure in the decoder, which still returns its output.
 */
#include "support/FfmpegVideos.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/Process.h"

void WritePlanetMaster(const std::string& path, int frames) {
  // Within the disc: texture on the luma and a colour of its own; X / SW is the picture's column
  // on every plane.
  const std::string inside = "lt(hypot(X/SW-(120+6*N)\\,Y/SH-(100+3*N))\\,50)";
  // The backslashes keep the commas inside the expressions from ending a filter. On the half-size
  // chroma planes SW is 0.5, so column 60 there is picture column 120.
  const std::string filter = "color=c=black:s=320x240:r=10,format=yuv420p,geq=lum='if(" + inside +
                             "\\,150+40*sin(X/SW/4)*cos(Y/SH/5)\\,16)':cb='if(" + inside +
                             "\\,100\\,128)':cr='if(" + inside + "\\,160\\,128)'";
  const ProcessResult r =
      RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", filter,
                  "-frames:v", std::to_string(frames), "-c:v", "rawvideo", path});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
}

std::string Encode(const std::string& master, const std::string& path,
                   const std::vector<std::string>& options) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", master};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path);
  const ProcessResult r = RunProcess(args);
  return r.ExitCode == 0 ? std::string() : "ffmpeg failed: " + r.Stderr;
}

std::string FfmpegFrames(const std::string& path, const std::string& pixelFormat) {
  const ProcessResult r = RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f",
                                      "rawvideo", "-pix_fmt", pixelFormat, "-"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  return r.Stdout;
}

bool DamageMjpegPicture(std::vector<std::uint8_t>& avi, int frame) {
  const std::string tag = "00dc";
  auto chunk = avi.begin();
  // Picture 0 takes two searches, the header's mention and then its chunk; adding 4 steps past the
  // tag just found.
  for (int seen = 0; seen < frame + 2 && chunk != avi.end(); ++seen)  // named once in the headers
    chunk = std::search(chunk + (seen ? 4 : 0), avi.end(), tag.begin(), tag.end());
  if (avi.end() - chunk < 8 + 2000) return false;
  // The code and size stay, so the chunks after it can still be found.
  std::fill(chunk + 8, chunk + 8 + 2000, std::uint8_t{0});
  return true;
}
