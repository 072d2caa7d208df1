// Fuzzes the decoded-video source (FFmpeg's demuxers and decoders behind it) on bytes in memory:
// open, then frames read in order, again after a seek back, as colour and as luma, whole and via
// the 8-bit view. A broken rule of the source's contract aborts; the sanitizers catch the rest.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "formats/decoded/DecodedVideo.h"
#include "platform/Bitmap.h"
#include "platform/ByteSource.h"

namespace {

void Broken(const char* rule) {
  std::fprintf(stderr, "%s\n", rule);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TDecodedVideo video;
  video.SetDecodeThreads(1);  // the same run every time
  if (!video.Open(std::make_unique<MemoryByteSource>(data, size), "fuzz")) {
    if (video.LastError().empty()) Broken("a refusal without a reason");
    if (!video.OpenFileName().empty()) Broken("a refused file still counts as open");
    return 0;
  }
  const std::int32_t last = static_cast<std::int32_t>(video.FrameCount()) - 1;
  if (last < 0) Broken("an open video without frames");
  std::vector<std::uint8_t> frame;
  TBitmap bitmap;
  for (const TDecodedView view : {TDecodedView::Stored, TDecodedView::Luma}) {
    video.SetView(view);
    const TVideoLayout& layout = video.Layout();
    if (layout.Width <= 0 || layout.Height <= 0 || layout.Width > TDecodedVideo::MaxSide ||
        layout.Height > TDecodedVideo::MaxSide ||
        layout.BytesNeeded !=
            layout.RowStride * static_cast<std::uint64_t>(layout.Height) +
                (layout.LumaOffset ? static_cast<std::uint64_t>(layout.Width) * layout.Height : 0))
      Broken("a layout out of bounds");
    frame.resize(layout.BytesNeeded);
    for (const std::int32_t f : {0, 1, last / 2, last, 0, last + 1, -1}) {
      const bool readable = video.FrameReadable(f);
      if (readable && !video.ReadFrameBytes(f, 0, frame.size(), frame.data()))
        Broken("a readable frame whose bytes cannot be read");
      if (!readable && f >= 0 && f <= last && video.FrameProblem(f).empty())
        Broken("an unreadable frame without a reason");
      if (video.GetFrame(f, bitmap) != readable) Broken("GetFrame disagrees with FrameReadable");
      if (readable && (bitmap.Width() != layout.Width || bitmap.Height() != layout.Height))
        Broken("a decoded frame of the wrong size");
    }
  }
  return 0;
}
