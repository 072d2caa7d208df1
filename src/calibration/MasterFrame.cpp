/*
 * Decides whether a master fits a capture or another master, and words the refusal when it does
 * not. Both public overloads reduce their second side to a width, height and pattern, and Mismatch
 * compares those exactly.
 */
#include "calibration/MasterFrame.h"

#include <fmt/format.h>

namespace {

// A layout as the messages show it, such as "1920 x 1080 mono".
std::string LayoutText(int width, int height, TBayerPattern pattern) {
  return fmt::format("{} x {} {}", width, height,
                     pattern == TBayerPattern::None
                         ? std::string("mono")
                         : std::string(BayerPatternName(pattern)) + " mosaic");
}

std::string Mismatch(const TMasterFrame& master, const std::string& role, int width, int height,
                     TBayerPattern pattern, const std::string& otherName) {
  if (master.Width == width && master.Height == height && master.Pattern == pattern) return {};
  return fmt::format("the {} {} ({}) does not fit {} ({})", role, master.Source,
                     LayoutText(master.Width, master.Height, master.Pattern), otherName,
                     LayoutText(width, height, pattern));
}

}  // namespace

std::string MasterMismatch(const TMasterFrame& master, const std::string& role,
                           const TVideoLayout& layout, const std::string& captureName) {
  // Tested before the layouts are compared: Mismatch sees only size and pattern, so it cannot tell
  // colour pixels from raw samples.
  if (!layout.Samples.GreySamples())
    return fmt::format(
        "{} holds colour pixels, not raw mono or mosaic samples: the {} {} cannot calibrate it",
        captureName, role, master.Source);
  return Mismatch(master, role, layout.Width, layout.Height, layout.Samples.Pattern, captureName);
}

std::string MasterMismatch(const TMasterFrame& master, const std::string& role,
                           const TMasterFrame& other, const std::string& otherRole) {
  // The other master is named by role and source, as in "the dark d.fits".
  return Mismatch(master, role, other.Width, other.Height, other.Pattern,
                  "the " + otherRole + " " + other.Source);
}
