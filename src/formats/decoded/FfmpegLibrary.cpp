#include "formats/decoded/FfmpegLibrary.h"

#include <dlfcn.h>

#include <string>

namespace {

// The libraries by the names of the versions whose headers we were built with.
std::string SoName(const char* stem, unsigned major) {
  return "lib" + std::string(stem) + ".so." + std::to_string(major);
}

TFfmpegLibrary Open() {
  TFfmpegLibrary library;
  const std::string names[] = {
      SoName("avutil", LIBAVUTIL_VERSION_MAJOR), SoName("avcodec", LIBAVCODEC_VERSION_MAJOR),
      SoName("avformat", LIBAVFORMAT_VERSION_MAJOR), SoName("swscale", LIBSWSCALE_VERSION_MAJOR)};
  void* handles[std::size(names)] = {};
  for (std::size_t k = 0; k < std::size(names); ++k) {
    handles[k] = dlopen(names[k].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handles[k]) {
      const char* why = dlerror();
      library.Problem = "FFmpeg's libraries cannot be loaded: " + std::string(why ? why : names[k]);
      return library;
    }
  }
  const auto find = [&](const char* name) -> void* {
    for (void* handle : handles)
      if (void* symbol = dlsym(handle, name)) return symbol;
    if (library.Problem.empty()) library.Problem = "FFmpeg's libraries lack " + std::string(name);
    return nullptr;
  };
#define VORLISK_FFMPEG_FIND(name) \
  library.name = reinterpret_cast<decltype(library.name)>(find(#name));
  VORLISK_FFMPEG_FUNCTIONS(VORLISK_FFMPEG_FIND)
#undef VORLISK_FFMPEG_FIND
  return library;
}

}  // namespace

const TFfmpegLibrary& Ffmpeg() {
  static const TFfmpegLibrary library = Open();
  return library;
}
