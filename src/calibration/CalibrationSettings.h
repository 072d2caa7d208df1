// What a front end asks of the calibration: the files of the masters (any capture Vorlisk reads,
// or a single FITS image such as a saved master), the hot-pixel switch and where to save the
// masters made. Empty names ask for nothing.
#pragma once

#include <string>

struct TCalibrationSettings {
  std::string Dark;  // taken at the lights' exposure and gain
  std::string Flat;  // of the same optics, sensor window and focus
  std::string Bias;  // the shortest exposure: taken from the flat when it has no dark of its own
  std::string FlatDark;  // taken at the flat's exposure and gain
  bool HotPixels = false;
  std::string SaveMastersDir;  // the masters made are written there as FITS; empty: not saved

  bool Asked() const { return HotPixels || !Dark.empty() || !Flat.empty(); }
  bool operator==(const TCalibrationSettings&) const = default;
};
