#include "detection/PlanetRegion.h"

#include <algorithm>
#include <cmath>

namespace {

template <typename TSample>
TSample Brightest(const TSample* row, int first, int end) {
  TSample most = 0;
  for (int gx = first; gx < end; ++gx) most = std::max(most, row[gx]);
  return most;
}

}  // namespace

int TPlanetRegions::Root(int run) {
  while (FRuns[run].Parent != run) {
    FRuns[run].Parent = FRuns[FRuns[run].Parent].Parent;  // halve the path as it is walked
    run = FRuns[run].Parent;
  }
  return run;
}

void TPlanetRegions::Join(int a, int b) {
  a = Root(a);
  b = Root(b);
  if (a != b) FRuns[std::max(a, b)].Parent = std::min(a, b);
}

template <typename TSample>
TRegionResult TPlanetRegions::Find(const TSample* samples, std::ptrdiff_t stride, int width,
                                   int height, const TRegionSettings& settings,
                                   std::vector<std::uint8_t>* mask) {
  const int first = std::clamp(settings.FirstColumn, 0, width);
  const int end = settings.EndColumn < 0 ? width : std::clamp(settings.EndColumn, first, width);
  const TSkyPlane& sky = settings.Sky;
  // The sky's rise along a row, worked out once for every row.
  FColumnSky.resize(static_cast<std::size_t>(std::max(width, 0)));
  for (int gx = 0; gx < width; ++gx) FColumnSky[static_cast<std::size_t>(gx)] = sky.SlopeX * gx;
  const double* columnSky = FColumnSky.data();
  const auto above = [columnSky](const TSample* row, int gx, double rowSky) {
    return static_cast<double>(row[gx]) - (rowSky + columnSky[gx]);
  };

  // Runs of samples above the threshold, row by row, each joined to the runs within one sample of
  // it (diagonals included): samples two pixels apart cannot tell a gap of a pixel or two from
  // none, so the planet's regions joined by such a gap are one.
  FRuns.clear();
  int twoBack = 0, oneBack = 0;  // where the runs of the rows before start
  // The lowest the sky's slope across a row takes the threshold: a row whose brightest sample
  // stays at or below that holds no run (most rows of a frame: only a quick look for the largest).
  const double lowestSlope = std::min({0.0, sky.SlopeX * first, sky.SlopeX * (end - 1)});
  const bool flat = sky.SlopeX == 0;
  for (int gy = 0; gy < height; ++gy) {
    const TSample* row = samples + gy * stride;
    const double rowSky = sky.Level + sky.SlopeY * gy;
    const int rowFirst = static_cast<int>(FRuns.size());
    if (static_cast<double>(Brightest(row, first, end)) <= rowSky + lowestSlope + settings.Above) {
      twoBack = oneBack;
      oneBack = rowFirst;
      continue;
    }
    int scanOne = oneBack, scanTwo = twoBack;
    // On a flat sky a sample is above when it exceeds the whole number below the row's limit
    // (samples are whole numbers): a plain comparison of integers.
    const auto cut = static_cast<long>(std::floor(rowSky + settings.Above));
    const auto in = [&](int gx) {
      return flat ? row[gx] > cut : above(row, gx, rowSky) > settings.Above;
    };
    for (int gx = first; gx < end; ++gx) {
      if (flat) {
        while (gx < end && row[gx] <= cut) ++gx;
      } else {
        while (gx < end && !(above(row, gx, rowSky) > settings.Above)) ++gx;
      }
      if (gx == end) break;
      const int runStart = gx;
      while (gx + 1 < end && in(gx + 1)) ++gx;
      const int index = static_cast<int>(FRuns.size());
      FRuns.push_back({gy, runStart, gx, index});
      if (index > rowFirst && FRuns[index - 1].Last >= runStart - 2) Join(index, index - 1);
      // Runs of a row before that reach to within a sample of this one's columns.
      const auto joinRow = [&](int& scan, int rowEnd, int rowNumber) {
        while (scan < rowEnd && FRuns[scan].Last < runStart - 2) ++scan;
        for (int k = scan; k < rowEnd && FRuns[k].First <= gx + 2; ++k)
          if (FRuns[k].Row == rowNumber) Join(index, k);
      };
      joinRow(scanOne, rowFirst, gy - 1);
      joinRow(scanTwo, oneBack, gy - 2);
    }
    twoBack = oneBack;
    oneBack = rowFirst;
  }

  // Each region's sums, gathered at its root run.
  TRegionResult result;
  const std::size_t runs = FRuns.size();
  FSums.assign(runs, TRegion{});
  FMomentX.assign(runs, 0.0);
  FMomentY.assign(runs, 0.0);
  for (std::size_t i = 0; i < runs; ++i) {
    const TRun& run = FRuns[i];
    const int root = Root(static_cast<int>(i));
    TRegion& r = FSums[root];
    if (r.Area == 0) {
      ++result.Regions;
      r.Left = run.First;
      r.Right = run.Last;
      r.Top = r.Bottom = run.Row;
    }
    const TSample* row = samples + run.Row * stride;
    const double rowSky = sky.Level + sky.SlopeY * run.Row;
    double weight = 0, moment = 0;
    for (int gx = run.First; gx <= run.Last; ++gx) {
      const double light = above(row, gx, rowSky);
      weight += light;
      moment += light * gx;
      r.Peak = std::max(r.Peak, light);
    }
    r.Area += run.Last - run.First + 1;
    r.Weight += weight;
    FMomentX[root] += moment;
    FMomentY[root] += weight * run.Row;
    r.Left = std::min(r.Left, run.First);
    r.Right = std::max(r.Right, run.Last);
    r.Bottom = std::max(r.Bottom, run.Row);
  }
  int planet = -1;
  for (std::size_t i = 0; i < runs; ++i) {
    const TRegion& r = FSums[i];
    if (r.Area < settings.MinArea || !r.PlanetShaped()) continue;
    if (planet < 0 || r.Weight > FSums[planet].Weight) planet = static_cast<int>(i);
  }
  if (planet < 0) return FinishMask(result, planet, width, height, mask);
  result.Found = true;
  result.Planet = FSums[planet];
  if (settings.CeilingShare > 0) {
    // The planet's sums again, with each sample's weight held to the ceiling.
    const double ceiling =
        settings.CeilingShare * result.Planet.Weight / static_cast<double>(result.Planet.Area);
    double weight = 0, momentX = 0, momentY = 0;
    for (std::size_t i = 0; i < runs; ++i) {
      if (Root(static_cast<int>(i)) != planet) continue;
      const TRun& run = FRuns[i];
      const TSample* row = samples + run.Row * stride;
      const double rowSky = sky.Level + sky.SlopeY * run.Row;
      double rowWeight = 0;
      for (int gx = run.First; gx <= run.Last; ++gx) {
        const double weighed = std::min(above(row, gx, rowSky), ceiling);
        rowWeight += weighed;
        momentX += weighed * gx;
      }
      weight += rowWeight;
      momentY += rowWeight * run.Row;
    }
    result.Planet.X = momentX / weight;
    result.Planet.Y = momentY / weight;
  } else {
    result.Planet.X = FMomentX[planet] / result.Planet.Weight;
    result.Planet.Y = FMomentY[planet] / result.Planet.Weight;
  }
  return FinishMask(result, planet, width, height, mask);
}

// Marks the planet's samples in `mask`, when asked for.
TRegionResult TPlanetRegions::FinishMask(const TRegionResult& result, int planet, int width,
                                         int height, std::vector<std::uint8_t>* mask) {
  if (mask == nullptr) return result;
  mask->assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  if (planet >= 0)
    for (std::size_t i = 0; i < FRuns.size(); ++i)
      if (Root(static_cast<int>(i)) == planet)
        std::fill_n(mask->data() + static_cast<std::size_t>(FRuns[i].Row) * width + FRuns[i].First,
                    FRuns[i].Last - FRuns[i].First + 1, std::uint8_t{1});
  return result;
}

template TRegionResult TPlanetRegions::Find(const std::uint8_t*, std::ptrdiff_t, int, int,
                                            const TRegionSettings&, std::vector<std::uint8_t>*);
template TRegionResult TPlanetRegions::Find(const std::uint16_t*, std::ptrdiff_t, int, int,
                                            const TRegionSettings&, std::vector<std::uint8_t>*);
