// Test captures whose dark, flat and hot pixels are known: a planet on a bright sky, seen through
// optics with vignetting and the ring of a dust speck, on a sensor with a bias level, a fixed
// pattern of column offsets, amp glow in the top-right corner and hot pixels, each frame with its
// own read noise. Lights are ideal × flat + dark + noise; darks are dark + noise; flats are an
// even panel × flat + bias + noise; bias frames are bias + noise. 16-bit SER files, mono or a
// mosaic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/BayerPattern.h"

struct TCalibrationScene {
  static constexpr int Width = 160, Height = 120;
  static constexpr int PlanetX = 80, PlanetY = 60, PlanetRadius = 18;
  static constexpr int DustX = 40, DustY = 30, DustInner = 6, DustOuter = 10;
  static constexpr float DustTransmission = 0.7f;
  static constexpr float Sky = 3000, Planet = 20000, Noise = 20;
  static constexpr float Bias = 1000, AmpGlow = 4000, FixedPattern = 60;
  static constexpr float Panel = 30000;

  TBayerPattern Pattern = TBayerPattern::None;
  int Lights = 6, Darks = 8, Flats = 8, BiasFrames = 8;

  // The planet's colour as the sensor records it at each colour of the mosaic ('R', 'G', 'B').
  static float PlanetColour(char colour) {
    return colour == 'R' ? 1.0f : colour == 'G' ? 0.8f : 0.5f;
  }
  // The flat panel's colour: a flat's own tint, which must not change the lights' balance.
  static float PanelColour(char colour) {
    return colour == 'R' ? 1.0f : colour == 'G' ? 0.85f : 0.6f;
  }
  // 'R', 'G' or 'B' at (x, y); 'G' everywhere in a mono capture.
  char ColourAt(int x, int y) const;
  // The optics' response at (x, y): vignetting times the dust ring.
  static float Optics(int x, int y);
  static bool InDustRing(int x, int y);
  // The dark signal at (x, y): bias, column pattern, amp glow and hot pixels.
  float Dark(int x, int y) const;
  static float BiasAt(int x, int y);
  // The hot pixels' places, y × Width + x.
  static std::vector<int> HotPixels();

  // The captures as SER files.
  std::vector<std::uint8_t> LightSer() const;
  std::vector<std::uint8_t> DarkSer() const;
  std::vector<std::uint8_t> FlatSer() const;
  std::vector<std::uint8_t> BiasSer() const;
  // Writes all four into `folder` as lights.ser, darks.ser, flats.ser and bias.ser.
  void WriteAll(const std::string& folder) const;
};

// The samples of a 16-bit little-endian frame, or of a whole SER file's frame `index`.
std::vector<std::uint16_t> SerFrameSamples(const std::vector<std::uint8_t>& ser, int index);
