#include "detection/CaptureMeasure.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>

#include "detection/BrightnessGrid.h"
#include "detection/CentroidSums.h"
#include "detection/SampleMedian.h"

namespace {

// A robust standard deviation: the median absolute deviation of a normal distribution is 0.6745 of
// its standard deviation.
constexpr double MadToSigma = 1.4826;

// The grid is cut into about this many tiles along its longer side for the sky's fit.
constexpr int TilesAlong = 16;

double Median(std::vector<double>& values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

struct TTile {
  double X, Y, Level;
};

// The least-squares plane through the tiles that `use` keeps; false when they cannot fix one.
bool FitPlane(const std::vector<TTile>& tiles, const std::vector<bool>& use, TSkyPlane& plane) {
  double n = 0, sx = 0, sy = 0, sz = 0, sxx = 0, sxy = 0, syy = 0, sxz = 0, syz = 0;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (!use[i]) continue;
    const TTile& t = tiles[i];
    n += 1;
    sx += t.X;
    sy += t.Y;
    sz += t.Level;
    sxx += t.X * t.X;
    sxy += t.X * t.Y;
    syy += t.Y * t.Y;
    sxz += t.X * t.Level;
    syz += t.Y * t.Level;
  }
  if (n < 3) return false;
  // Centred sums, so that the 2 × 2 system for the slopes is well conditioned.
  const double mx = sx / n, my = sy / n, mz = sz / n;
  const double cxx = sxx - n * mx * mx, cxy = sxy - n * mx * my, cyy = syy - n * my * my;
  const double cxz = sxz - n * mx * mz, cyz = syz - n * my * mz;
  const double det = cxx * cyy - cxy * cxy;
  if (!(std::abs(det) > 1e-9)) return false;
  plane.SlopeX = (cxz * cyy - cyz * cxy) / det;
  plane.SlopeY = (cyz * cxx - cxz * cxy) / det;
  plane.Level = mz - plane.SlopeX * mx - plane.SlopeY * my;
  return true;
}

struct TFrameSky {
  TSkyPlane Plane;
  double Noise = 0;
};

// The sky of one frame: a plane through the medians of its tiles, fitted again and again without
// the tiles that lie far from it (those that hold the object); the noise from the differences of
// neighbouring samples in the tiles kept.
TFrameSky FrameSky(const TBrightnessGrid& grid) {
  const int side = std::max(4, (std::max(grid.Width, grid.Height) + TilesAlong - 1) / TilesAlong);
  // Tiles are sampled sparsely: a median of a hundred samples or so is plenty.
  const int step = std::max(1, side / 10);
  std::vector<TTile> tiles;
  std::vector<std::uint16_t> samples;
  for (int top = 0; top < grid.Height; top += side)
    for (int left = 0; left < grid.Width; left += side) {
      const int bottom = std::min(grid.Height, top + side),
                right = std::min(grid.Width, left + side);
      samples.clear();
      for (int gy = top; gy < bottom; gy += step)
        for (int gx = left; gx < right; gx += step) samples.push_back(grid.Row(gy)[gx]);
      tiles.push_back(
          {(left + right - 1) / 2.0, (top + bottom - 1) / 2.0, MedianOfSamples(samples)});
    }
  std::vector<double> values;

  TFrameSky sky;
  std::vector<bool> use(tiles.size(), true);
  values.clear();
  for (const TTile& t : tiles) values.push_back(t.Level);
  sky.Plane.Level = Median(values);  // flat until a plane can be fitted
  std::vector<double> residuals(tiles.size());
  for (int round = 0; round < 6; ++round) {
    values.clear();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      residuals[i] = tiles[i].Level - sky.Plane.At(tiles[i].X, tiles[i].Y);
      values.push_back(std::abs(residuals[i]));
    }
    // Tiles more than three robust deviations from the plane hold something other than sky;
    // the deviation's floor keeps a noiseless sky's tiles from being thrown out one by one.
    const double limit = std::max(3 * MadToSigma * Median(values), 1.0);
    for (std::size_t i = 0; i < tiles.size(); ++i) use[i] = std::abs(residuals[i]) <= limit;
    TSkyPlane plane = sky.Plane;
    if (!FitPlane(tiles, use, plane)) break;
    sky.Plane = plane;
  }

  // The noise of a sample: differences of neighbours in the sky's tiles, each √2 times the noise.
  samples.clear();
  std::size_t tile = 0;
  for (int top = 0; top < grid.Height; top += side)
    for (int left = 0; left < grid.Width; left += side, ++tile) {
      if (!use[tile]) continue;
      const int bottom = std::min(grid.Height, top + side);
      const int right = std::min(grid.Width, left + side) - 1;
      for (int gy = top; gy < bottom; gy += step)
        for (int gx = left; gx < right; gx += step)
          samples.push_back(
              static_cast<std::uint16_t>(std::abs(grid.Row(gy)[gx + 1] - grid.Row(gy)[gx])));
    }
  sky.Noise = MadToSigma * MedianOfSamples(samples) / std::sqrt(2.0);
  return sky;
}

// The threshold above the sky for a frame whose noise is `noise` and whose object's brightest
// light above the sky is `peak` (0 when none is known yet).
double AboveSky(double noise, double peak, const TMeasureSettings& settings) {
  double above = settings.Sigmas * noise;
  if (peak > 0) above = std::clamp(above, settings.PeakFloor * peak, settings.PeakShare * peak);
  // Never within three noises of the sky, nor below two steps of the samples.
  return std::max({above, 3 * noise, 2.0});
}

// The grid columns above the sky by more than `above` in nineteen of every twenty rows: more than
// any object (a full Moon fills four fifths of a 4K frame's height) but a hot column.
std::vector<int> HotColumns(const TBrightnessGrid& grid, const TSkyPlane& sky, double above) {
  std::vector<int> count(static_cast<std::size_t>(grid.Width), 0);
  // Every fourth row tells.
  int rows = 0;
  // A sample a whole unit below the row's lowest limit is not above, nor one a unit over its
  // highest limit below: only those between are weighed against the sky where they lie.
  const double lowestSlope = std::min(0.0, sky.SlopeX * (grid.Width - 1));
  const double highestSlope = std::max(0.0, sky.SlopeX * (grid.Width - 1));
  const auto whole = [](double level) {
    return static_cast<long>(std::floor(std::clamp(level, -2.0, 1e6)));
  };
  for (int gy = 0; gy < grid.Height; gy += 4, ++rows) {
    const std::uint16_t* row = grid.Row(gy);
    const double rowLimit = sky.At(0, gy) + above;
    const long dark = whole(rowLimit + lowestSlope) - 1,
               bright = whole(rowLimit + highestSlope) + 2;
    for (int gx = 0; gx < grid.Width; ++gx) {
      const long v = row[gx];
      if (v > dark && (v >= bright || v - sky.At(gx, gy) > above))
        ++count[static_cast<std::size_t>(gx)];
    }
  }
  std::vector<int> hot;
  for (int gx = 0; gx < grid.Width; ++gx)
    if (20 * count[static_cast<std::size_t>(gx)] >= 19 * rows) hot.push_back(gx);
  return hot;
}

}  // namespace

double TCaptureMeasure::CentreMargin() const {
  return Extent > 0 ? std::clamp(Extent, 8.0, kCentreMargin) : kCentreMargin;
}

int TCaptureMeasure::Threshold() const {
  return static_cast<int>(std::clamp<long>(std::lround(SkyLevel + Above), 0, FullScale));
}

TRegionSettings TCaptureMeasure::RegionSettings() const {
  TRegionSettings settings;
  settings.Sky = Sky;
  settings.Above = Above;
  settings.MinArea = MinArea;
  settings.CeilingShare = 0.5;
  return settings;
}

std::vector<std::int32_t> FramesToMeasure(std::uint32_t frames, const TMeasureSettings& settings) {
  if (frames == 0) return {};
  const auto wanted = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
      (frames + settings.FramesPerMeasured - 1) / settings.FramesPerMeasured, 1,
      std::min<std::uint64_t>(settings.MostFrames, frames)));
  std::vector<std::int32_t> list;
  for (std::uint32_t k = 0; k < wanted; ++k)
    list.push_back(static_cast<std::int32_t>(
        wanted == 1 ? frames / 2 : std::uint64_t{k} * (frames - 1) / (wanted - 1)));
  return list;
}

int RadiusForExtent(double extent, int largest) {
  const double margin = std::max(6.0, 0.1 * extent);
  const int radius = static_cast<int>(std::ceil((extent + margin) / 4)) * 4;
  return std::clamp(radius, 16, std::max(16, largest / 4 * 4));
}

namespace {

// What one frame tells of the capture.
struct TFrameMeasure {
  bool Read = false;  // false: the frame could not be read
  TFrameSky Sky;
  std::vector<int> Hot;  // its hot columns
  bool Found = false;    // an object in it
  double Above = 0;      // the threshold it was found with
  double Area = 0;       // its grid samples
  double Extent = 0;     // from its centre, in pixels; 0 when it runs over the frame's edge
};

// A thread's buffers, kept from frame to frame.
struct TMeasureScratch {
  TBrightnessGrid Grid;
  std::vector<std::uint8_t> Buffer;
  TPlanetRegions Regions;
};

TFrameMeasure MeasureFrame(TVideoSource& video, std::int32_t index,
                           const TMeasureSettings& settings, TMeasureScratch& scratch) {
  TFrameMeasure frame;
  TBrightnessGrid& grid = scratch.Grid;
  if (!ReadBrightnessGrid(video, index, grid, scratch.Buffer)) return frame;
  frame.Read = true;
  frame.Sky = FrameSky(grid);
  // Found first above the noise alone, then again once its brightness is known.
  TRegionSettings find;
  find.Sky = frame.Sky.Plane;
  find.Above = AboveSky(frame.Sky.Noise, 0, settings);
  frame.Hot = HotColumns(grid, frame.Sky.Plane, find.Above);
  PatchColumns(grid, frame.Hot);
  find.MinArea = 4;
  TRegionResult found =
      scratch.Regions.Find(grid.Values.data(), grid.Width, grid.Width, grid.Height, find);
  if (!found.Found) return frame;
  const double above = AboveSky(frame.Sky.Noise, found.Planet.Peak, settings);
  if (above != find.Above) {
    find.Above = above;
    found = scratch.Regions.Find(grid.Values.data(), grid.Width, grid.Width, grid.Height, find);
    if (!found.Found) return frame;
  }
  frame.Found = true;
  frame.Above = find.Above;
  const TRegion& planet = found.Planet;
  frame.Area = static_cast<double>(planet.Area);
  // A planet that runs over the frame's edge shows less than its extent.
  if (planet.Left == 0 || planet.Top == 0 || planet.Right == grid.Width - 1 ||
      planet.Bottom == grid.Height - 1)
    return frame;
  // Grid sample g stands for pixels 2g and 2g + 1 (a cell's centre half a pixel further).
  const double cellShift = video.Layout().Samples.Kind == TSampleKind::Bayer ? 0.5 : 0.0;
  const double x = 2 * planet.X + cellShift, y = 2 * planet.Y + cellShift;
  frame.Extent = std::max({x - 2 * planet.Left, 2 * planet.Right + 1 - x, y - 2 * planet.Top,
                           2 * planet.Bottom + 1 - y}) +
                 0.5;
  return frame;
}

}  // namespace

TCaptureMeasure MeasureCapture(TVideoSource& video, const TMeasureSettings& settings) {
  const TVideoLayout& layout = video.Layout();
  TCaptureMeasure measure;
  measure.FullScale = FullScale(layout.Samples);
  const int largest = std::max(layout.Width, layout.Height);
  const int gridWidth = (std::max(layout.Width, 0) + 1) / 2;
  const int gridHeight = (std::max(layout.Height, 0) + 1) / 2;

  std::vector<double> levels, slopesX, slopesY, noises, aboves, areas, extents;
  std::vector<int> hotCounts(static_cast<std::size_t>(gridWidth));
  TMeasureScratch scratch;
  for (const std::int32_t index : FramesToMeasure(video.FrameCount(), settings)) {
    const TFrameMeasure frame = MeasureFrame(video, index, settings, scratch);
    if (!frame.Read) continue;
    ++measure.FramesMeasured;
    levels.push_back(frame.Sky.Plane.Level);
    slopesX.push_back(frame.Sky.Plane.SlopeX);
    slopesY.push_back(frame.Sky.Plane.SlopeY);
    noises.push_back(frame.Sky.Noise);
    for (const int gx : frame.Hot) ++hotCounts[static_cast<std::size_t>(gx)];
    if (!frame.Found) continue;
    aboves.push_back(frame.Above);
    areas.push_back(frame.Area);
    if (frame.Extent > 0) extents.push_back(frame.Extent);
  }
  // With no whole planet seen, a square as large as the one always offered before.
  constexpr double UnknownExtent = 88;
  if (measure.FramesMeasured == 0) {
    measure.Radius = RadiusForExtent(UnknownExtent, largest);
    return measure;
  }
  measure.Sky = {Median(levels), Median(slopesX), Median(slopesY)};
  measure.SkyLevel = measure.Sky.At((gridWidth - 1) / 2.0, (gridHeight - 1) / 2.0);
  measure.Noise = Median(noises);
  measure.Found = !aboves.empty();
  measure.Above = measure.Found ? Median(aboves) : AboveSky(measure.Noise, 0, settings);
  // A planet dimmed by cloud or half out of the field still counts; a few bright pixels do not.
  measure.MinArea = measure.Found ? std::max(4, static_cast<int>(0.1 * Median(areas))) : 4;
  double extent = 0;
  for (const double e : extents) extent = std::max(extent, e);
  for (std::size_t gx = 0; gx < hotCounts.size(); ++gx)
    if (2 * hotCounts[gx] > measure.FramesMeasured)
      measure.HotColumns.push_back(static_cast<int>(gx));
  measure.Extent = Median(extents);
  measure.Radius = RadiusForExtent(extents.empty() ? UnknownExtent : extent, largest);
  return measure;
}
