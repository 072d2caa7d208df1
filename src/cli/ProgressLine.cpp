/*
 * Formats a progress snapshot as one line of text, with speed and time left only once a speed is
 * known.
 */
#include "cli/ProgressLine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace {

std::string FormatDuration(double seconds) {
  // Rounded up, so 0.2 seconds still shows as 0:01.
  const auto total = static_cast<long long>(std::ceil(seconds));
  if (total >= 3600)
    return fmt::format("{}:{:02}:{:02}", total / 3600, total / 60 % 60, total % 60);
  return fmt::format("{}:{:02}", total / 60, total % 60);
}

}  // namespace

std::string FormatProgress(const TProgress& p, int width) {
  // FrameMax is an index, hence the 1 added, which also keeps the divisor below above 0.
  const int frames = std::max(p.FrameMax, 0) + 1;
  const int done = std::clamp(p.Frame + 1, 0, frames);
  constexpr int kBarWidth = 20;
  // 250 of 500 frames fill 10 of 20 places; the wide type keeps the product from overflowing.
  const int filled = static_cast<int>(static_cast<long long>(done) * kBarWidth / frames);
  std::string line = fmt::format("file {}/{}  frame {}/{} [{}{}]", p.File, p.Files, p.Frame,
                                 std::max(p.FrameMax, 0), std::string(filled, '#'),
                                 std::string(kBarWidth - filled, '.'));
  if (p.Fps > 0) {
    line += fmt::format("  {:.0f} fps  {} left", p.Fps, FormatDuration((frames - done) / p.Fps));
  }
  if (width > 0 && static_cast<int>(line.size()) > width)
    line.resize(static_cast<std::size_t>(width));
  return line;
}
