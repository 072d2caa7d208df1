// The masters of a batch run: each made once, from its file, when the first capture needs it, and
// kept for the captures after it; then the calibration of each capture from them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calibration/Calibration.h"
#include "calibration/CalibrationSettings.h"
#include "formats/VideoFile.h"

class TMasterStore {
 public:
  // Prepares a calibration capture opened for a master as the lights are (the mosaic named by the
  // user, or the mosaic taken as mono); returns why it cannot be, or "".
  using TTakeSamples = std::function<std::string(TVideoFile&)>;

  // Threads that make a master from a capture and prepare a calibration.
  int Threads = 1;

  // Forgets every master: the next capture makes them again from their files.
  void Clear();

  // The calibration of `capture` (named `captureName`) as `settings` ask, and a line for the log
  // that says what it does. Throws ECalibration when a master cannot be made or does not fit,
  // EInOutError when a master cannot be read or saved.
  std::shared_ptr<const TCalibration> Prepare(const TCalibrationSettings& settings,
                                              TVideoSource& capture, const std::string& captureName,
                                              const TTakeSamples& takeSamples,
                                              std::string& logLine);

 private:
  struct TEntry {
    std::string Path;
    TMasterFrame Master;
    bool Made = false;  // combined from a capture here, not read from a FITS master
  };
  const TEntry* Load(std::optional<TEntry>& entry, const std::string& path,
                     const TTakeSamples& takeSamples);
  void Save(const TCalibrationSettings& settings);

  std::optional<TEntry> FDark, FFlat, FBias, FFlatDark;
  std::optional<TMasterFrame> FPreparedFlat;  // of FFlat and the dark it was corrected with
  std::string FPreparedFrom;                  // the paths FPreparedFlat was made from
  std::optional<THotPixelMap> FDarkHotPixels;
  std::vector<std::string> FSaved;  // the masters saved so far, by path of the file they came from
};
