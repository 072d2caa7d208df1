// The sample's scenes beyond the banded planet: captures whose threshold and square no single pair
// of numbers fits, drawn at the capture's own depth. Each lies on a sky with a pedestal and a
// gradient, has the sensor's hot pixels, and its object's edge is blurred by the frame's seeing.
// - Dim: a small, dim, limb-darkened disk (an ice giant far away), with a hot column and two
//   faint moons beside it;
// - Jupiter: a large banded disk with a bright moon;
// - Moon: a full Moon, a bright disk with dark seas, over a twilight sky;
// - Saturn: a ball with rings near saturation (a Cassini division, the rings in front of the ball
//   and hidden behind it) and a moon.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace sample_detail {

enum class TScene { Planet, Dim, Jupiter, Moon, Saturn };

// What a scene looks like, in units of the capture's full scale.
struct TSceneLook {
  double Radius;                     // equatorial, in pixels
  double Oblateness;                 // polar over equatorial radius
  double RingOuter;                  // the rings' outer radius in equatorial radii; 0 without rings
  double Peak;                       // the disk's brightest light above the sky
  double Sky, GradientX, GradientY;  // the sky's level, and how much it rises across the frame
  double ReadNoise;
  int Width, Height;  // the frame's size when none is asked for
};

TSceneLook SceneLook(TScene scene);

// "planet", "dim", "jupiter", "moon", "saturn"; and back (false for another word).
const char* SceneName(TScene scene);
bool ParseScene(const std::string& name, TScene& scene);

// The object's half extent across and down, rings included, in pixels, for an equatorial radius r.
double SceneHalfWidth(TScene scene, double r);
double SceneHalfHeight(TScene scene, double r);
// How far from the object's centre anything of the scene shines (its moons), in equatorial radii.
double SceneReach(TScene scene);

// The frame of a scene with its object at (x, y), equatorial radius r, brightness (1 under a
// clear sky) and blur (the seeing's Gaussian sigma): each pixel's blue, green and red, and the
// grey a mono camera sees, in units of `fullScale`, noise, hot pixels and saturation included.
struct TSceneFrame {
  TScene Scene;
  double X, Y, Radius, Brightness, Blur;
  std::int32_t Index;
  std::uint32_t Seed;
  int Width, Height;
  double FullScale;
};

// Calls put(x, y, blue, green, red) for every pixel, row by row; mono cameras take the grey
// (0.3 red + 0.59 green + 0.11 blue). Values are clipped to 0 .. fullScale.
template <typename TPut>
void DrawScene(const TSceneFrame& frame, const TPut& put);

// The light of the object (no sky, no noise) at pixel (x, y), in units of its peak, blue, green,
// red: for DrawScene.
void SceneLight(const TSceneFrame& frame, double x, double y, double rgb[3]);

// Photosites stuck near full scale, and the sky's level at a pixel: for DrawScene.
bool SceneHotPixel(const TSceneFrame& frame, int x, int y);
double SceneSky(const TSceneFrame& frame, int x, int y);
double SceneNormal(std::uint64_t& state);

template <typename TPut>
void DrawScene(const TSceneFrame& frame, const TPut& put) {
  const TSceneLook look = SceneLook(frame.Scene);
  const double fs = frame.FullScale;
  // The box beyond which the object gives no light.
  const double reach = 4 * frame.Blur + 3;
  const double halfWidth = SceneReach(frame.Scene) * frame.Radius + reach;
  const double halfHeight = halfWidth;
  std::uint64_t random =
      (static_cast<std::uint64_t>(frame.Seed) << 32 ^ static_cast<std::uint32_t>(frame.Index)) *
          0x9E3779B97F4A7C15ull +
      77;
  for (int y = 0; y < frame.Height; ++y) {
    const bool rowNear = y >= frame.Y - halfHeight && y <= frame.Y + halfHeight;
    for (int x = 0; x < frame.Width; ++x) {
      double rgb[3] = {0, 0, 0};
      if (rowNear && x >= frame.X - halfWidth && x <= frame.X + halfWidth)
        SceneLight(frame, x, y, rgb);
      const double sky = SceneSky(frame, x, y);
      const bool hot = SceneHotPixel(frame, x, y);
      double out[3];
      for (int c = 0; c < 3; ++c) {
        const double signal = rgb[c] * look.Peak * frame.Brightness * fs;
        // Read noise and the light's own shot noise, independent: their variances add.
        const double sigma = std::sqrt(look.ReadNoise * look.ReadNoise * fs * fs +
                                       0.0002 * fs * std::max(0.0, signal));
        const double v = hot ? fs : sky * fs + signal + sigma * SceneNormal(random);
        out[c] = v < 0 ? 0 : v > fs ? fs : v;
      }
      put(x, y, out[0], out[1], out[2]);
    }
  }
}

}  // namespace sample_detail
