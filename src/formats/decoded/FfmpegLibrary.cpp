/*
 * Looks up each FFmpeg function by name in four shared libraries, once per process, and hands
 * every caller the same table of pointers.
 */
#include "formats/decoded/FfmpegLibrary.h"

#include <string>

#include "platform/RuntimeLibraries.h"

namespace {

// The libraries by the names of the versions whose headers we were built with.
std::string SoName(const char* stem, unsigned major) {
  return "lib" + std::string(stem) + ".so." + std::to_string(major);
}

TFfmpegLibrary Open() {
  TRuntimeLibraries libraries(
      {SoName("avutil", LIBAVUTIL_VERSION_MAJOR), SoName("avcodec", LIBAVCODEC_VERSION_MAJOR),
       SoName("avformat", LIBAVFORMAT_VERSION_MAJOR), SoName("swscale", LIBSWSCALE_VERSION_MAJOR)});
  TFfmpegLibrary library;
// The cast trusts the header's declaration, which is why SoName asks for the header's own major
// version.
#define VORLISK_FFMPEG_FIND(name) \
  library.name = reinterpret_cast<decltype(library.name)>(libraries.Find(#name));
  VORLISK_FFMPEG_FUNCTIONS(VORLISK_FFMPEG_FIND)
#undef VORLISK_FFMPEG_FIND
  if (!libraries.Problem().empty())
    library.Problem = "FFmpeg's libraries cannot be used: " + libraries.Problem();
  return library;
}

}  // namespace

const TFfmpegLibrary& Ffmpeg() {
  // A failed opening is kept too: later calls return the same Problem without retrying.
  static const TFfmpegLibrary library = Open();
  return library;
}
