// The options of vorlisk-cli: what each sets, its help text and its range.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "calibration/CalibrationSettings.h"
#include "formats/BayerPattern.h"
#include "formats/VideoSource.h"
#include "sample/SampleVideo.h"

// The cores this process may run on (a container's or taskset's share), not all the machine has.
int DefaultJobs();

struct TCliOptions {
  std::vector<std::string> Files;
  int Radius = 100;
  int Threshold = 30;
  bool Measure = false;  // neither --radius nor --threshold given: both measured on each capture
  double Levels = 1.0;
  bool Y800 = false;
  bool Ser = false;
  bool Fits = false, Tiff = false, Png = false;
  std::optional<TBayerPattern> Bayer;
  bool MosaicAsMono = false;  // --bayer mono
  TSampleChoice Samples;      // --byte-order, --depth
  bool Join = false;
  std::string KeepBest;  // as FramesOrPercent checked it; empty keeps every frame
  bool SortByQuality = false;
  bool RejectPartial = false;
  std::string ReportFile;
  bool Json = false;
  bool ThreePixel = false;
  std::string OutputDir;
  bool Quiet = false;
  int Jobs = DefaultJobs();
  std::string PreviewFile;
  std::optional<int> Frame;
  std::string SampleFile;
  std::string TruthFile;
  TSampleVideoOptions Sample;
  TCalibrationSettings Calibration;
};

// The lines of usage and the description that head the help and a usage error's message.
extern const char kCliUsage[];
extern const char kCliDescription[];

// Declares every option on `app`, writing into `o`, with the help laid out for help2man.
void AddOptions(CLI::App& app, TCliOptions& o);
