// What the writer tests share: frames with a pixel pattern, little-endian fields of a written file,
// and ffprobe/ffmpeg as independent readers of the output.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/FourCC.h"
#include "platform/Bitmap.h"
#include "support/Process.h"

namespace writer_test {

// While it lives, no file of this process may grow past `bytes`: writes beyond fail with EFBIG,
// as they would on a disk that fills up. (Each test runs in a process of its own under ctest.)
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit capped = FOld;
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};

// A 24-bit frame in which nearly every pixel differs from its neighbours in all three bytes.
inline TBitmap PatternFrame(int width, int height, int seed) {
  TBitmap frame(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = frame.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x + 0] = static_cast<std::uint8_t>(x * 7 + y * 3 + seed);
      row[3 * x + 1] = static_cast<std::uint8_t>(x * 13 + y * 29 + seed * 5);
      row[3 * x + 2] = static_cast<std::uint8_t>(x * 31 + y * 17 + seed * 11);
    }
  }
  return frame;
}

inline std::uint32_t U32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return offset + 4 <= bytes.size() ? ReadLE32(bytes.data() + offset) : 0xDEADBEEF;
}
inline std::uint16_t U16(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return offset + 2 <= bytes.size() ? ReadLE16(bytes.data() + offset) : 0xBEEF;
}

// ffprobe's view of the first video stream: codec_name, pix_fmt, width, height, r_frame_rate,
// nb_read_frames, plus "exit" (its exit code) and "errors" (what it printed on stderr).
inline std::map<std::string, std::string> Probe(const std::string& path) {
  const ProcessResult r = RunProcess(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
       "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames", "-of",
       "default=noprint_wrappers=1", path});
  std::map<std::string, std::string> fields{{"exit", std::to_string(r.ExitCode)},
                                            {"errors", r.Stderr}};
  std::istringstream lines(r.Stdout);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// The presentation time of every frame, in frames of the stream's rate, one per line.
inline std::string FrameTimes(const std::string& path) {
  return RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                     "frame=pts", "-of", "csv=p=0", path})
      .Stdout;
}

// Every frame ffmpeg decodes, as raw bytes in `pixelFormat` ("gray", "bgr24"), top row first.
// Frames are passed through as the file times them, none duplicated or dropped.
inline ProcessResult Decode(const std::string& path, const std::string& pixelFormat) {
  return RunProcess({"ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-f",
                     "rawvideo", "-pix_fmt", pixelFormat, "-"});
}

// The bytes a decoder should give for `frame`: its green bytes ("gray") or all three ("bgr24").
inline std::string ExpectedPixels(const TBitmap& frame, bool greenOnly) {
  std::string out;
  for (int y = 0; y < frame.Height(); ++y) {
    const std::uint8_t* row = frame.ScanLine(y);
    for (int x = 0; x < frame.Width(); ++x) {
      if (greenOnly) {
        out.push_back(static_cast<char>(row[3 * x + 1]));
      } else {
        out.append(reinterpret_cast<const char*>(row + 3 * x), 3);
      }
    }
  }
  return out;
}

}  // namespace writer_test
