#include "calibration/MasterBuilder.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "calibration/CalibrationError.h"
#include "calibration/Parts.h"
#include "calibration/SampleRows.h"
#include "platform/LargeBuffer.h"

namespace {

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// Twice the lanes where the processor has 256-bit vectors.
#define VORLISK_COMBINE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VORLISK_COMBINE_CLONES
#endif

constexpr std::size_t MaxFrames = 65535;
// The frames whose median sets the centre, the pixels handled together, and the frames added to
// the sums in one go, in pieces of rows of about PieceBytes each.
constexpr std::size_t Looked = 15;
constexpr std::size_t Stretch = 1024;
constexpr std::size_t FramesAtOnce = 4;
constexpr std::uint64_t PieceBytes = 64 << 10;

// Per pixel of [0, pixels): the centre and limit of the samples kept, and their sum and count.
// The sums hold 32 bits, the counts 16: at most 65535 samples of at most 16 bits.
struct TSums {
  const std::uint16_t* Centre;
  const std::uint16_t* Limit;
  std::uint32_t* Sum;
  std::uint16_t* Kept;
};

// Adds the samples of frames[0, count) within the limit of the centre to the sums: whole numbers,
// one frame after another over a stretch of pixels, so that the compiler vectorises the loop.
VORLISK_COMBINE_CLONES
void AddKept(const std::uint16_t* const* frames, std::size_t count, std::size_t pixels,
             const TSums& s) {
  for (std::size_t first = 0; first < pixels; first += Stretch) {
    const std::size_t n = std::min(Stretch, pixels - first);
    const std::uint16_t* centre = s.Centre + first;
    const std::uint16_t* limit = s.Limit + first;
    std::uint32_t* sum = s.Sum + first;
    std::uint16_t* kept = s.Kept + first;
    for (std::size_t f = 0; f < count; ++f) {
      const std::uint16_t* v = frames[f] + first;
      for (std::size_t p = 0; p < n; ++p) {
        const std::uint16_t a = v[p], c = centre[p];
        const std::uint16_t distance = static_cast<std::uint16_t>(std::max(a, c) - std::min(a, c));
        const bool in = distance <= limit[p];
        sum[p] += in ? a : 0u;
        kept[p] = static_cast<std::uint16_t>(kept[p] + (in ? 1 : 0));
      }
    }
  }
}

// Sorts values[0, n) of each of `pixels` pixels, held value by value (values[k][p]): an odd-even
// transposition network, whose steps are the same for every pixel, so that the compiler runs it
// over many pixels at once. At most Looked values: about a hundred steps.
inline void SortEachPixel(std::uint16_t (*values)[Stretch], std::size_t n, std::size_t pixels) {
  for (std::size_t round = 0; round < n; ++round)
    for (std::size_t k = round & 1; k + 1 < n; k += 2) {
      std::uint16_t* a = values[k];
      std::uint16_t* b = values[k + 1];
      for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint16_t low = std::min(a[p], b[p]), high = std::max(a[p], b[p]);
        a[p] = low;
        b[p] = high;
      }
    }
}

// The centres of pixels [first, end) from frames[0, looked), 3 or more: their median, and the
// spread of the frames about it (their median distance from it), which sets the limits below.
VORLISK_COMBINE_CLONES
void MedianCentres(const std::uint16_t* const* frames, std::size_t looked, std::size_t first,
                   std::size_t end, std::uint16_t* centre, std::uint16_t* spread) {
  const auto values = std::make_unique_for_overwrite<std::uint16_t[][Stretch]>(looked);
  for (; first < end; first += Stretch) {
    const std::size_t n = std::min(Stretch, end - first);
    for (std::size_t k = 0; k < looked; ++k) std::copy_n(frames[k] + first, n, values[k]);
    SortEachPixel(values.get(), looked, n);
    std::copy_n(values[looked / 2], n, centre + first);
    for (std::size_t k = 0; k < looked; ++k)
      for (std::size_t p = 0; p < n; ++p) {
        const std::uint16_t a = values[k][p], c = centre[first + p];
        values[k][p] = static_cast<std::uint16_t>(std::max(a, c) - std::min(a, c));
      }
    SortEachPixel(values.get(), looked, n);
    std::copy_n(values[looked / 2], n, spread + first);
  }
}

// The spread of half the pixels or less: the floor of every pixel's limit. A pixel's spread
// from a few frames is itself uncertain (15 frames of Gaussian noise give one pixel in five a
// spread 30 % low or more), and clipping its noise much nearer than 3 deviations would bias its
// mean where the centre lies to one side; a frame's noise is much the same from pixel to pixel,
// save where it stands out (hot pixels, amp glow), which keep their own.
std::uint16_t MedianSpread(const std::uint16_t* spread, std::size_t pixels) {
  std::vector<std::uint32_t> counts(65536, 0);
  for (std::size_t p = 0; p < pixels; ++p) ++counts[spread[p]];
  std::size_t below = 0;
  for (std::size_t v = 0; v < counts.size(); ++v)
    if ((below += counts[v]) * 2 >= pixels) return static_cast<std::uint16_t>(v);
  return 0xFFFF;
}

// The limits of pixels [first, end), in place of their spreads: Kappa deviations (1.4826 × the
// spread, at least the floor's) from the centre. The mean and deviation of all the samples would
// let an outlier through (one in ten lies less than 3 of the deviations it makes itself from
// their mean). One unit more keeps samples that only the rounding to whole values set apart.
void LimitsOfSpreads(std::size_t first, std::size_t end, float kappa, std::uint16_t floor,
                     std::uint16_t* spreadToLimit) {
  for (std::size_t p = first; p < end; ++p)
    spreadToLimit[p] = static_cast<std::uint16_t>(std::min(
        kappa * 1.4826f * static_cast<float>(std::max(spreadToLimit[p], floor)) + 1, 65535.0f));
}

// The centres and limits of `pixels` pixels from frames[0, looked), on up to `parts` threads.
// With two frames or fewer, too few to tell an outlier, every sample is kept.
void CentresAndLimits(const std::uint16_t* const* frames, std::size_t looked, std::size_t pixels,
                      float kappa, int parts, std::uint16_t* centre, std::uint16_t* limit) {
  const std::size_t stretches = (pixels + Stretch - 1) / Stretch;
  if (looked <= 2) {
    ForEachPart(parts, stretches, [&](int, std::size_t begin, std::size_t end) {
      const std::size_t first = begin * Stretch, last = std::min(end * Stretch, pixels);
      std::copy(frames[looked - 1] + first, frames[looked - 1] + last, centre + first);
      std::fill(limit + first, limit + last, std::uint16_t{0xFFFF});
    });
    return;
  }
  ForEachPart(parts, stretches, [&](int, std::size_t begin, std::size_t end) {
    MedianCentres(frames, looked, begin * Stretch, std::min(end * Stretch, pixels), centre, limit);
  });
  const std::uint16_t floor = MedianSpread(limit, pixels);
  ForEachPart(parts, stretches, [&](int, std::size_t begin, std::size_t end) {
    LimitsOfSpreads(begin * Stretch, std::min(end * Stretch, pixels), kappa, floor, limit);
  });
}

// Each pixel's mean of the samples kept, or its centre where none was.
void MeanOfKept(const std::uint32_t* sum, const std::uint16_t* kept, const std::uint16_t* centre,
                std::size_t first, std::size_t end, float* out) {
  for (std::size_t p = first; p < end; ++p)
    out[p] = kept[p] > 0 ? static_cast<float>(static_cast<double>(sum[p]) / kept[p])
                         : static_cast<float>(centre[p]);
}

}  // namespace

void CombineSamples(const std::uint16_t* samples, std::size_t frames, std::size_t pixels,
                    float kappa, float* out) {
  std::vector<const std::uint16_t*> all(frames);
  for (std::size_t f = 0; f < frames; ++f) all[f] = samples + f * pixels;
  const std::size_t looked = std::min(frames, Looked);
  std::vector<const std::uint16_t*> spread(looked);
  for (std::size_t k = 0; k < looked; ++k) spread[k] = all[k * frames / looked];
  std::vector<std::uint16_t> centre(pixels), limit(pixels), kept(pixels, 0);
  std::vector<std::uint32_t> sum(pixels, 0);
  CentresAndLimits(spread.data(), looked, pixels, kappa, 1, centre.data(), limit.data());
  AddKept(all.data(), frames, pixels, {centre.data(), limit.data(), sum.data(), kept.data()});
  MeanOfKept(sum.data(), kept.data(), centre.data(), 0, pixels, out);
}

TMasterFrame BuildMaster(TVideoSource& capture, const std::string& name,
                         const TMasterBuild& build) {
  const TVideoLayout& layout = capture.Layout();
  if (!layout.Problem.empty())
    throw ECalibration(fmt::format("{} cannot be read: {}", name, layout.Problem));
  if (!layout.Samples.GreySamples())
    throw ECalibration(fmt::format(
        "{} holds colour pixels, not raw mono or mosaic samples: it cannot make a master", name));
  const std::uint32_t count = capture.FrameCount();
  std::vector<std::int32_t> usable;
  for (std::uint32_t i = 0; i < count && i <= 0x7FFFFFFFu; ++i)
    if (capture.FrameReadable(static_cast<std::int32_t>(i)))
      usable.push_back(static_cast<std::int32_t>(i));
  const auto refuse = [&name] {
    return ECalibration(fmt::format("{} has no usable frame to make a master from", name));
  };
  if (usable.empty()) throw refuse();
  // The counts hold at most 65535 samples a pixel: a longer capture gives as many frames spread
  // through it, far more than a master's noise needs.
  if (usable.size() > MaxFrames) {
    std::vector<std::int32_t> spread(MaxFrames);
    for (std::size_t k = 0; k < MaxFrames; ++k) spread[k] = usable[k * usable.size() / MaxFrames];
    usable = std::move(spread);
  }

  const int width = layout.Width, height = layout.Height;
  const std::size_t rowSamples = static_cast<std::size_t>(width);
  const std::size_t pixels = rowSamples * static_cast<std::size_t>(height);
  TMasterFrame master;
  master.Width = width;
  master.Height = height;
  master.Pattern =
      layout.Samples.Kind == TSampleKind::Bayer ? layout.Samples.Pattern : TBayerPattern::None;
  master.Source = name;
  master.Pixels.resize(pixels);

  const std::uint64_t rowBytes =
      rowSamples * static_cast<std::uint64_t>(layout.Samples.SampleBytes);
  // Rows of samples in the host's order, top first and without padding go straight to their place.
  const bool asTheyLie = layout.Samples.SampleBytes == 2 && !layout.BottomUp &&
                         layout.RowStride == rowBytes &&
                         layout.Samples.BigEndian == (std::endian::native == std::endian::big);
  // The stored rows [first, first + rows) of `frame` into out, in picture order (out's first row
  // is the picture row the last of them holds when they lie bottom up); false when the frame is
  // cut short there.
  const auto readRows = [&](std::int32_t frame, int first, int rows, std::uint16_t* out,
                            std::vector<std::uint8_t>& buffer) {
    const std::uint64_t offset = static_cast<std::uint64_t>(first) * layout.RowStride;
    const auto bytes = static_cast<std::size_t>(
        static_cast<std::uint64_t>(rows - 1) * layout.RowStride + rowBytes);
    if (asTheyLie)
      return capture.ReadFrameBytes(frame, offset, bytes, reinterpret_cast<std::uint8_t*>(out));
    buffer.resize(bytes);
    if (!capture.ReadFrameBytes(frame, offset, bytes, buffer.data())) return false;
    const int top = PictureRow(layout, layout.BottomUp ? first + rows - 1 : first);
    for (int r = 0; r < rows; ++r)
      DecodeRow(layout.Samples, buffer.data() + static_cast<std::size_t>(r) * layout.RowStride,
                out + static_cast<std::size_t>(PictureRow(layout, first + r) - top) * rowSamples,
                width);
    return true;
  };
  const int threads = capture.ConcurrentFrameReads() ? std::clamp(build.Threads, 1, 256) : 1;
  const int pixelParts = std::clamp(build.Threads, 1, 256);
  const std::size_t stretches = (pixels + Stretch - 1) / Stretch;

  // The centres and limits, from up to Looked frames spread through the capture; where some of
  // them are cut short, from those that are not (the first that is, should none of them be).
  const auto centre = MakeLargeBuffer<std::uint16_t>(pixels);
  const auto limit = MakeLargeBuffer<std::uint16_t>(pixels);
  {
    const std::size_t looked = std::min(usable.size(), Looked);
    const auto samples = MakeLargeBuffer<std::uint16_t>(pixels * looked);
    std::vector<char> read(looked, 0);
    ForEachPart(threads, looked, [&](int, std::size_t begin, std::size_t end) {
      std::vector<std::uint8_t> buffer;
      for (std::size_t k = begin; k < end; ++k)
        read[k] = readRows(usable[k * usable.size() / looked], 0, height,
                           samples.get() + k * pixels, buffer);
    });
    std::vector<const std::uint16_t*> frames;
    for (std::size_t k = 0; k < looked; ++k)
      if (read[k]) frames.push_back(samples.get() + k * pixels);
    if (frames.empty()) {
      std::vector<std::uint8_t> buffer;
      for (const std::int32_t frame : usable)
        if (readRows(frame, 0, height, samples.get(), buffer)) {
          frames.push_back(samples.get());
          break;
        }
      if (frames.empty()) throw refuse();
    }
    CentresAndLimits(frames.data(), frames.size(), pixels, build.Kappa, pixelParts, centre.get(),
                     limit.get());
  }

  // Every frame, read in order a few at a time, in pieces of rows small enough that the pieces
  // and their pixels' sums stay in the processor's cache while the frames are added. The threads
  // share out the rows, each reading and adding up its own of every frame, so that the sums are
  // held once whatever the threads. A frame cut short gives the rows it holds.
  const int pieceRows = static_cast<int>(
      std::clamp<std::uint64_t>(PieceBytes / std::max<std::uint64_t>(layout.RowStride, 1), 1,
                                static_cast<std::uint64_t>(height)));
  const std::size_t pieceSamples = rowSamples * static_cast<std::size_t>(pieceRows);
  const std::size_t pieces =
      (static_cast<std::size_t>(height) + static_cast<std::size_t>(pieceRows) - 1) /
      static_cast<std::size_t>(pieceRows);
  const std::size_t parts = std::min<std::size_t>(static_cast<std::size_t>(threads), pieces);
  const auto sum = MakeLargeBuffer<std::uint32_t>(pixels);
  const auto kept = MakeLargeBuffer<std::uint16_t>(pixels);
  // Per part, the frames whose rows it read whole.
  std::vector<std::vector<char>> whole(parts, std::vector<char>(usable.size(), 1));
  capture.WillRead(usable.front(), usable.back() + 1);
  ForEachPart(
      static_cast<int>(parts), pieces, [&](int part, std::size_t firstPiece, std::size_t endPiece) {
        const int firstRow = static_cast<int>(firstPiece) * pieceRows;
        const int endRow = std::min(static_cast<int>(endPiece) * pieceRows, height);
        // The picture rows of stored rows [firstRow, endRow), the same many.
        const int topRow = PictureRow(layout, layout.BottomUp ? endRow - 1 : firstRow);
        const std::size_t partFirst = static_cast<std::size_t>(topRow) * rowSamples;
        const std::size_t partPixels = static_cast<std::size_t>(endRow - firstRow) * rowSamples;
        std::fill_n(sum.get() + partFirst, partPixels, 0u);
        std::fill_n(kept.get() + partFirst, partPixels, std::uint16_t{0});
        const auto samples =
            std::make_unique_for_overwrite<std::uint16_t[]>(pieceSamples * FramesAtOnce);
        std::vector<std::uint8_t> buffer;
        std::vector<char>& read = whole[static_cast<std::size_t>(part)];
        for (std::size_t batch = 0; batch < usable.size(); batch += FramesAtOnce) {
          const std::size_t batchEnd = std::min(batch + FramesAtOnce, usable.size());
          for (int first = firstRow; first < endRow; first += pieceRows) {
            const int rows = std::min(pieceRows, endRow - first);
            const std::uint16_t* frames[FramesAtOnce];
            std::size_t count = 0;
            for (std::size_t i = batch; i < batchEnd; ++i) {
              std::uint16_t* out = samples.get() + count * pieceSamples;
              if (read[i] && readRows(usable[i], first, rows, out, buffer))
                frames[count++] = out;
              else
                read[i] = 0;
            }
            const int top = PictureRow(layout, layout.BottomUp ? first + rows - 1 : first);
            const std::size_t at = static_cast<std::size_t>(top) * rowSamples;
            AddKept(frames, count, static_cast<std::size_t>(rows) * rowSamples,
                    {centre.get() + at, limit.get() + at, sum.get() + at, kept.get() + at});
          }
        }
      });
  std::size_t frames = 0;
  for (std::size_t i = 0; i < usable.size(); ++i)
    frames += std::all_of(whole.begin(), whole.end(),
                          [i](const std::vector<char>& read) { return read[i] != 0; });
  if (frames == 0) throw refuse();
  master.Frames = static_cast<std::uint32_t>(frames);
  ForEachPart(pixelParts, stretches, [&](int, std::size_t begin, std::size_t end) {
    MeanOfKept(sum.get(), kept.get(), centre.get(), begin * Stretch,
               std::min(end * Stretch, pixels), master.Pixels.data());
  });
  return master;
}
