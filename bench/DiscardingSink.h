// A frame sink that only touches the crop, so that the benchmarks measure the crop's making.
#pragma once

#include <benchmark/benchmark.h>

#include "run/FrameSink.h"

class TDiscardingSink : public TFrameSink {
 public:
  void CropReady(const TBitmap& crop, std::int32_t, bool) override {
    benchmark::DoNotOptimize(crop.ScanLine(0));
  }
  void Idle() override {}
};
