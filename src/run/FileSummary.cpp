/*
 * Formats the threshold and radius used on a file as one log phrase, from the settings alone.
 */
#include "run/FileSummary.h"

#include <fmt/format.h>

#include <cmath>

std::string SettingsLine(const TSettingsUsed& s) {
  const bool both = s.ThresholdMeasured && s.RadiusMeasured;
  std::string line = fmt::format("threshold {}", s.Threshold);
  if (s.ThresholdMeasured)
    line += fmt::format(" of {} (sky {}, noise {}){}", s.FullScale, std::lround(s.Sky),
                        std::lround(s.Noise), both ? "" : " measured");
  line += fmt::format(", radius {}", s.Radius);
  // The comma makes the word cover both values; without it, only the radius was measured.
  if (s.RadiusMeasured) line += both ? ", measured" : " measured";
  return line;
}
