// The sample's truth as JSON: one line for the options, one per frame, so that a reader can follow
// it with a text tool as well as parse it.
#include <nlohmann/json.hpp>

#include <cmath>

#include "sample/SampleVideo.h"

namespace {

// Thousandths of a pixel are plenty, and keep the file readable.
double Rounded(double value) {
  return std::round(value * 1000) / 1000;
}

}  // namespace

std::string TSampleVideo::TruthJson() const {
  const TSampleVideoOptions& o = FOptions;
  const nlohmann::ordered_json video = {{"width", o.Width},   {"height", o.Height},
                                        {"frames", o.Frames}, {"colour", o.Colour},
                                        {"seeing", o.Seeing}, {"seed", o.Seed}};
  nlohmann::ordered_json head = video;
  const bool scene = o.Scene != sample_detail::TScene::Planet;
  if (scene) head["scene"] = sample_detail::SceneName(o.Scene);
  std::string text = "{\"video\": " + head.dump() + ",\n \"frame\": [\n";
  for (std::int32_t i = 0; i < o.Frames; ++i) {
    const TPlanet planet = PlanetAt(i);
    nlohmann::ordered_json frame = {
        {"index", i},
        {"x", Rounded(planet.X)},
        {"y", Rounded(planet.Y)},
        {"radius", Rounded(planet.Radius)},
        // The plain sample softens the limb by a random amount instead of blurring.
        {"blur", Seeing() ? nlohmann::ordered_json(Rounded(planet.Blur)) : nullptr},
        {"brightness", Rounded(planet.Brightness)},
        {"whole", PlanetWhole(i)},
        {"lost", PlanetLost(i)}};
    // A scene's object, rings included, reaches this far from its centre.
    if (scene) {
      frame["half_width"] = Rounded(planet.HalfWidth);
      frame["half_height"] = Rounded(planet.HalfHeight);
    }
    text += "  " + frame.dump() + (i + 1 < o.Frames ? ",\n" : "\n");
  }
  return text + "]}\n";
}
