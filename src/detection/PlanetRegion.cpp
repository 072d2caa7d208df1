#include "detection/PlanetRegion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

template <typename TSample>
TSample Brightest(const TSample* row, int first, int end) {
  TSample most = 0;
  for (int gx = first; gx < end; ++gx) most = std::max(most, row[gx]);
  return most;
}

#if defined(__SSE2__)
// 16-bit samples sixteen at a time, in two lanes of maxima that do not wait for each other. The
// processor's 16-bit maximum is of signed numbers: the samples are taken less 32768 (their top
// bit flipped), which keeps their order.
template <>
std::uint16_t Brightest(const std::uint16_t* row, int first, int end) {
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  __m128i one = _mm_set1_epi16(static_cast<short>(0x8000)), two = one;
  const auto load = [&](int gx) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + gx)), flip);
  };
  int gx = first;
  for (; gx + 16 <= end; gx += 16) {
    one = _mm_max_epi16(one, load(gx));
    two = _mm_max_epi16(two, load(gx + 8));
  }
  one = _mm_max_epi16(one, two);
  one = _mm_max_epi16(one, _mm_srli_si128(one, 8));
  one = _mm_max_epi16(one, _mm_srli_si128(one, 4));
  one = _mm_max_epi16(one, _mm_srli_si128(one, 2));
  auto most = static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm_xor_si128(one, flip)) & 0xFFFF);
  for (; gx < end; ++gx) most = std::max(most, row[gx]);
  return most;
}
#endif

// The first of the samples [gx, end) above `bound`, or `end`: a vector of samples at a time while
// none is (most of a row crossing the planet is sky).
template <typename TSample>
int FirstAbove(const TSample* row, int gx, int end, long bound) {
  if (bound < 0) return std::min(gx, end);
  if (bound >= static_cast<long>(std::numeric_limits<TSample>::max())) return std::max(gx, end);
#if defined(__SSE2__)
  constexpr int PerVector = 16 / sizeof(TSample);
  const __m128i zero = _mm_setzero_si128();
  __m128i limit;
  if constexpr (sizeof(TSample) == 1)
    limit = _mm_set1_epi8(static_cast<char>(bound));
  else
    limit = _mm_set1_epi16(static_cast<short>(bound));
  for (; gx + PerVector <= end; gx += PerVector) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + gx));
    // A sample above the bound leaves something after the bound is taken away, saturating at 0.
    const __m128i over = sizeof(TSample) == 1 ? _mm_subs_epu8(v, limit) : _mm_subs_epu16(v, limit);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(over, zero)) != 0xFFFF) break;
  }
#endif
  while (gx < end && row[gx] <= bound) ++gx;
  return gx;
}

// A whole number from a level that may lie far outside any sample's range.
long WholeBelow(double level) {
  return static_cast<long>(std::floor(std::clamp(level, -2.0, 1e6)));
}

// The sum of the whole numbers [first, last] and of their squares.
double SumTo(int first, int last) {
  return 0.5 * (static_cast<double>(first) + last) * (static_cast<double>(last) - first + 1);
}
double SquaresTo(int first, int last) {
  const auto upTo = [](double k) { return k * (k + 1) * (2 * k + 1) / 6; };
  return upTo(last) - upTo(first - 1.0);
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
  // The lowest and the highest the sky's slope across a row takes the threshold: a row whose
  // brightest sample stays at or below the lowest holds no run (most rows of a frame: only a quick
  // look for the largest).
  const double lowestSlope = std::min({0.0, sky.SlopeX * first, sky.SlopeX * (end - 1)});
  const double highestSlope = std::max({0.0, sky.SlopeX * first, sky.SlopeX * (end - 1)});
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
    // (samples are whole numbers): a plain comparison of integers. On a sloped one, a sample a
    // whole unit below the row's lowest limit is not above, nor one a unit over its highest
    // limit below: only the samples between are weighed against the sky where they lie.
    const long cut = WholeBelow(rowSky + settings.Above);
    const long dark = WholeBelow(rowSky + lowestSlope + settings.Above) - 1;
    const long bright = WholeBelow(rowSky + highestSlope + settings.Above) + 2;
    const auto in = [&](int gx) {
      return flat ? row[gx] > cut : row[gx] >= bright || above(row, gx, rowSky) > settings.Above;
    };
    for (int gx = first; gx < end; ++gx) {
      if (flat) {
        gx = FirstAbove(row, gx, end, cut);
      } else {
        while ((gx = FirstAbove(row, gx, end, dark)) < end && !in(gx)) ++gx;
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

  // Each region's sums, gathered at its root run. A run's light above the sky is its samples' sum
  // (a whole number) less the sky under it, whose sums over the run's columns have a closed form.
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
    std::int64_t sum = 0, sumX = 0;
    for (int gx = run.First; gx <= run.Last; ++gx) {
      sum += row[gx];
      sumX += static_cast<std::int64_t>(row[gx]) * gx;
    }
    const int count = run.Last - run.First + 1;
    const double columns = SumTo(run.First, run.Last);
    const double weight = static_cast<double>(sum) - count * rowSky - sky.SlopeX * columns;
    const double moment =
        static_cast<double>(sumX) - rowSky * columns - sky.SlopeX * SquaresTo(run.First, run.Last);
    r.Area += count;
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
  result.Planet.X = FMomentX[planet] / result.Planet.Weight;
  result.Planet.Y = FMomentY[planet] / result.Planet.Weight;
  // The planet's samples once more: its brightest, and with a ceiling its sums again, with each
  // sample's weight held to the ceiling. Four columns at a time, each with sums of its own, so that
  // no sum waits for the one before.
  const bool held = settings.CeilingShare > 0;
  const double ceiling =
      held ? settings.CeilingShare * result.Planet.Weight / static_cast<double>(result.Planet.Area)
           : std::numeric_limits<double>::infinity();
  constexpr int Lanes = 4;
  double peak[Lanes] = {}, weight[Lanes] = {}, momentX[Lanes] = {};
  double momentY = 0;
  for (std::size_t i = 0; i < runs; ++i) {
    if (Root(static_cast<int>(i)) != planet) continue;
    const TRun& run = FRuns[i];
    const TSample* row = samples + run.Row * stride;
    const double rowSky = sky.Level + sky.SlopeY * run.Row;
    double rowWeight[Lanes] = {};
    const auto add = [&](int lane, int gx) {
      const double light = above(row, gx, rowSky);
      const double weighed = std::min(light, ceiling);
      peak[lane] = std::max(peak[lane], light);
      rowWeight[lane] += weighed;
      momentX[lane] += weighed * gx;
    };
    int gx = run.First;
    for (; gx + Lanes - 1 <= run.Last; gx += Lanes)
      for (int lane = 0; lane < Lanes; ++lane) add(lane, gx + lane);
    for (int lane = 0; gx <= run.Last; ++gx, ++lane) add(lane, gx);
    const double sum = (rowWeight[0] + rowWeight[1]) + (rowWeight[2] + rowWeight[3]);
    for (int lane = 0; lane < Lanes; ++lane) weight[lane] += rowWeight[lane];
    momentY += sum * run.Row;
  }
  result.Planet.Peak = std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3]));
  if (held) {
    const double total = (weight[0] + weight[1]) + (weight[2] + weight[3]);
    result.Planet.X = ((momentX[0] + momentX[1]) + (momentX[2] + momentX[3])) / total;
    result.Planet.Y = momentY / total;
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
