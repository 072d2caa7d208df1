#include "sample/SampleScene.h"

#include "sample/SampleDrawing.h"

namespace sample_detail {

namespace {

// Saturn's rings, in equatorial radii, and the sine of their tilt towards us.
constexpr double kRingTilt = 0.34;
struct TRing {
  double Inner, Outer, Light, Opacity;
};
constexpr TRing kRings[] = {
    {1.24, 1.53, 0.25, 0.3},  // C
    {1.53, 1.95, 1.00, 1.0},  // B: the brightest, near saturation
    {1.95, 2.03, 0.08, 0.1},  // the Cassini division
    {2.03, 2.27, 0.85, 0.9},  // A
};

// A point-like moon: where it lies from the object's centre in equatorial radii, its radius in
// pixels and its light in units of the object's peak.
struct TMoon {
  double Dx, Dy, Radius, Light;
};

// Light of a disk of radius `r` pixels at a distance `d` pixels from its centre, blurred by sigma.
double SoftDisk(double d, double r, double sigma) {
  return 0.5 * std::erfc((d - r) / (std::sqrt(2.0) * sigma));
}

void AddMoon(const TSceneFrame& f, const TMoon& moon, double x, double y, double sigma,
             double rgb[3]) {
  const double d = std::hypot(x - (f.X + moon.Dx * f.Radius), y - (f.Y + moon.Dy * f.Radius));
  const double light = moon.Light * SoftDisk(d, moon.Radius, sigma);
  for (int c = 0; c < 3; ++c) rgb[c] += light;
}

// The Moon's seas: dark patches, in radii from its centre.
struct TSea {
  double X, Y, Size;
};
constexpr TSea kSeas[] = {
    {-0.35, -0.30, 0.25}, {0.10, -0.40, 0.18}, {0.30, -0.05, 0.22},
    {-0.15, 0.20, 0.30},  {0.45, 0.40, 0.12},
};

}  // namespace

TSceneLook SceneLook(TScene scene) {
  switch (scene) {
    case TScene::Dim:
      return {20, 0.98, 0, 0.09, 0.045, 0.03, 0.015, 0.0045, 640, 480};
    case TScene::Jupiter:
      return {320, 0.935, 0, 0.62, 0.015, 0.01, 0.005, 0.003, 1280, 960};
    case TScene::Moon:
      return {850, 1.0, 0, 0.78, 0.08, 0.06, 0.02, 0.004, 3840, 2160};
    case TScene::Saturn:
      return {100, 0.9, kRings[3].Outer, 0.97, 0.01, 0.004, 0.002, 0.003, 800, 600};
    case TScene::Planet:
      break;
  }
  return {0, 0.935, 0, 0.84, 0.02, 0, 0, 0.012, 640, 480};
}

namespace {
constexpr TScene kScenes[] = {TScene::Planet, TScene::Dim, TScene::Jupiter, TScene::Moon,
                              TScene::Saturn};
}

const char* SceneName(TScene scene) {
  switch (scene) {
    case TScene::Dim:
      return "dim";
    case TScene::Jupiter:
      return "jupiter";
    case TScene::Moon:
      return "moon";
    case TScene::Saturn:
      return "saturn";
    case TScene::Planet:
      break;
  }
  return "planet";
}

bool ParseScene(const std::string& name, TScene& scene) {
  for (const TScene s : kScenes)
    if (name == SceneName(s)) {
      scene = s;
      return true;
    }
  return false;
}

double SceneHalfWidth(TScene scene, double r) {
  const TSceneLook look = SceneLook(scene);
  return look.RingOuter > 0 ? look.RingOuter * r : r;
}

double SceneHalfHeight(TScene scene, double r) {
  const TSceneLook look = SceneLook(scene);
  return std::max(look.Oblateness * r, look.RingOuter * kRingTilt * r);
}

double SceneReach(TScene scene) {
  switch (scene) {
    case TScene::Dim:
      return 4.8;
    case TScene::Jupiter:
      return 1.6;
    case TScene::Saturn:
      return 3.2;
    default:
      return SceneHalfWidth(scene, 1);
  }
}

void SceneLight(const TSceneFrame& f, double x, double y, double rgb[3]) {
  const TSceneLook look = SceneLook(f.Scene);
  const double r = f.Radius;
  const double sigma = std::max(f.Blur, 0.3);
  const double dx = (x - f.X) / r, dy = (y - f.Y) / (r * look.Oblateness);
  const double d = std::sqrt(dx * dx + dy * dy);
  // The distance to the limb in pixels, along the way from the centre.
  const double radial = std::hypot(x - f.X, y - f.Y);
  const double limbDistance = d > 0 ? radial * (1 - 1 / d) : -r;
  const double cover = 0.5 * std::erfc(limbDistance / (std::sqrt(2.0) * sigma));
  const double mu = std::sqrt(std::max(0.0, 1 - std::min(d, 1.0) * std::min(d, 1.0)));
  rgb[0] = rgb[1] = rgb[2] = 0;
  switch (f.Scene) {
    case TScene::Dim: {
      const double light = cover * (1 - 0.7 * (1 - mu));
      rgb[0] = light;
      rgb[1] = 0.95 * light;
      rgb[2] = 0.65 * light;
      AddMoon(f, {3.5, -1.0, 1.5, 0.3}, x, y, sigma, rgb);
      AddMoon(f, {-4.5, 1.75, 1.5, 0.2}, x, y, sigma, rgb);
      return;
    }
    case TScene::Jupiter: {
      const TRgb c = SurfaceColour(dx, dy, mu, 0.004 * f.Index, true);
      const double light = cover * (1 - 0.55 * (1 - mu));
      rgb[0] = light * c.B;
      rgb[1] = light * c.G;
      rgb[2] = light * c.R;
      AddMoon(f, {1.45, 0.1, 0.03 * r, 0.75}, x, y, sigma, rgb);
      return;
    }
    case TScene::Moon: {
      double albedo = 1;
      for (const TSea& sea : kSeas) {
        const double sx = (dx - sea.X) / sea.Size, sy = (dy - sea.Y) / sea.Size;
        albedo -= 0.35 * std::exp(-(sx * sx + sy * sy));
      }
      const double light = cover * std::max(albedo, 0.3) * (1 - 0.12 * (1 - mu));
      rgb[0] = 0.92 * light;
      rgb[1] = 0.97 * light;
      rgb[2] = light;
      return;
    }
    case TScene::Saturn: {
      const double ball = 0.9 * cover * (1 - 0.4 * (1 - mu));
      // The rings in their own plane; the near half (below the centre) in front of the ball.
      const double u = (x - f.X) / r, v = (y - f.Y) / (r * kRingTilt);
      const double rho = std::sqrt(u * u + v * v);
      double ringLight = 0, opacity = 0;
      for (const TRing& ring : kRings) {
        const double inside =
            SoftDisk(rho * r, ring.Outer * r, sigma) - SoftDisk(rho * r, ring.Inner * r, sigma);
        ringLight += ring.Light * inside;
        opacity += ring.Opacity * inside;
      }
      const bool nearSide = y > f.Y;
      const double light = nearSide ? ball * (1 - std::min(opacity, 1.0)) + ringLight
                                    : ball + ringLight * (1 - cover);
      rgb[0] = 0.65 * light;
      rgb[1] = 0.88 * light;
      rgb[2] = light;
      AddMoon(f, {3.0, 0.3, 0.04 * r, 0.5}, x, y, sigma, rgb);
      return;
    }
    case TScene::Planet:
      return;
  }
}

bool SceneHotPixel(const TSceneFrame& f, int x, int y) {
  std::uint64_t z = (static_cast<std::uint64_t>(f.Seed) << 40) ^
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 20) ^
                    static_cast<std::uint32_t>(x);
  z = (z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 29)) * 0x94D049BB133111EBull;
  return (z ^ (z >> 32)) % 20000 == 0;
}

double SceneSky(const TSceneFrame& f, int x, int y) {
  const TSceneLook look = SceneLook(f.Scene);
  double sky = look.Sky + look.GradientX * x / f.Width + look.GradientY * y / f.Height;
  // A hot column glows in every frame of the dim scene, brighter than the planet's limb.
  if (f.Scene == TScene::Dim && x == f.Width * 4 / 5) sky += 0.06;
  return sky;
}

double SceneNormal(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  const std::uint64_t sum = (z & 0xFFFF) + (z >> 16 & 0xFFFF) + (z >> 32 & 0xFFFF) + (z >> 48);
  return (static_cast<double>(sum) * (1.0 / 65535.0) - 2.0) * 1.7320508075688772;
}

}  // namespace sample_detail
