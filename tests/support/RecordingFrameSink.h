// A frame sink for tests: keeps a copy of every crop and the order of the calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/FrameSink.h"

class TRecordingFrameSink : public TFrameSink {
 public:
  struct TCrop {
    int Width = 0, Height = 0;
    std::int32_t FrameIndex = 0;
    bool Write = false;
    std::vector<std::uint8_t> Pixels;  // packed rows, blue green red

    std::uint8_t Pixel(int x, int y, int channel) const {
      return Pixels[(static_cast<std::size_t>(y) * Width + x) * 3 + channel];
    }
  };

  // "crop <index> write|preview" and "idle", in call order.
  std::vector<std::string> Events;
  std::vector<TCrop> Crops;

  void CropReady(const TBitmap& crop, std::int32_t frameIndex, bool write) override {
    Events.push_back("crop " + std::to_string(frameIndex) + (write ? " write" : " preview"));
    TCrop copy{crop.Width(), crop.Height(), frameIndex, write, {}};
    for (int y = 0; y < crop.Height(); ++y)
      copy.Pixels.insert(copy.Pixels.end(), crop.ScanLine(y), crop.ScanLine(y) + crop.RowBytes());
    Crops.push_back(std::move(copy));
  }
  void Idle() override { Events.push_back("idle"); }
};
