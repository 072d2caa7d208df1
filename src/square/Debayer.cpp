#include "square/Debayer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

// How it is made fast: every row is split into its even and odd columns, which in a row of the
// mosaic are one green site and one red or blue site in turn. The rows the kernels read are split
// and widened once into a ring of five (16-bit sums for 8-bit samples, 32-bit ones for deeper
// samples), mirrored at both ends, so that every neighbour of a site is a load at a fixed offset
// from it. Vectors of even sites and of odd sites then each work out only the two estimates their
// kind of site needs; an even and an odd result go back side by side in one wider lane, which puts
// the pixels in their order again. Bytes are then interleaved into pixels by byte shuffles straight
// into the output row; 16-bit results in a pass of their own.

// The kernels' helpers pass vectors of 32 bytes by value, which the calling conventions of
// processors with and without 256-bit vectors pass differently; they are all inlined into the one
// function of each version, so no call between versions ever passes one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#elif defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#endif

namespace {

// Where sample `i` of a line of `n` lies once the line is mirrored about its ends without
// repeating them; the period 2(n − 1) is even, so a sample keeps its parity (its colour).
int Mirror(int i, int n) {
  if (i >= 0 && i < n) return i;  // nearly always: no division
  if (n == 1) return 0;
  const int period = 2 * (n - 1);
  if (i < 0 && i > -n) return -i;  // the margins, just outside either end: no division either
  if (i >= n && i <= period) return period - i;
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - i;
}

// Sums of `Count` sites: 32 bytes, the widest vectors the processor may have. A pair of samples
// (an even and an odd one) fits one unsigned lane of the same width, TPairs.
template <typename TSum>
struct TLanes {
  static constexpr int Count = 32 / sizeof(TSum);
  typedef TSum TVector __attribute__((vector_size(32)));
  using TPair = std::make_unsigned_t<TSum>;
  typedef TPair TPairs __attribute__((vector_size(32)));
};

// A source row's even and odd samples, widened to sums; element −1 and those past the row are its
// mirrored margins.
template <typename TSum>
struct TSplitRow {
  const TSum* Even;
  const TSum* Odd;
};

// Source rows split and widened, kept in a ring of five, which holds the rows any output row needs
// (its own and two on either side), never two in one slot: those lie within five consecutive
// source rows, mirrored or not, so a row stays where Row left it while its output rows last.
template <typename TSample, typename TSum>
class TSplitRows {
 public:
  TSplitRows(const TSample* mosaic, int width, int height, std::ptrdiff_t stride)
      : FMosaic(mosaic),
        FWidth(width),
        FHeight(height),
        FStride(stride),
        FEvenCount((width + 1) / 2),
        // Whole vectors of even sites, one element before them and a few after.
        FLength((FEvenCount + TLanes<TSum>::Count - 1) / TLanes<TSum>::Count * TLanes<TSum>::Count +
                4),
        FSums(10 * FLength, TSum{0}) {}

  // Source row y (any y; mirrored).
  TSplitRow<TSum> Row(int y) {
    const int source = Mirror(y, FHeight);
    const std::size_t slot = static_cast<std::size_t>(source % 5);
    TSum* even = &FSums[2 * slot * FLength] + 1;
    TSum* odd = even + FLength;
    if (FHeld[slot] != source) {
      Split(FMosaic + source * FStride, even, odd);
      FHeld[slot] = source;
    }
    return {even, odd};
  }

 private:
  void Split(const TSample* __restrict__ in, TSum* __restrict__ even,
             TSum* __restrict__ odd) const {
    using TPairs = typename TLanes<TSum>::TPairs;
    constexpr int lanes = TLanes<TSum>::Count;
    constexpr int bits = 8 * sizeof(TSample);
    // A pair of samples read as one number: the even sample in its low half (little-endian).
    int k = 0;
    if constexpr (sizeof(TSum) == 2 * sizeof(TSample) &&
                  __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
      const auto split = [&](int at) {
        TPairs pairs;
        std::memcpy(&pairs, in + 2 * at, sizeof pairs);
        const TPairs low = pairs & static_cast<typename TLanes<TSum>::TPair>((1u << bits) - 1);
        const TPairs high = pairs >> bits;
        std::memcpy(even + at, &low, sizeof low);
        std::memcpy(odd + at, &high, sizeof high);
      };
      for (; 2 * (k + lanes) <= FWidth; k += lanes) split(k);
      // The last whole pairs in one more vector that overlaps those done.
      if (k > 0 && 2 * k + 1 < FWidth) {
        split(FWidth / 2 - lanes);
        k = FWidth / 2;
      }
    }
    for (; 2 * k < FWidth; ++k) {
      even[k] = static_cast<TSum>(in[2 * k]);
      if (2 * k + 1 < FWidth) odd[k] = static_cast<TSum>(in[2 * k + 1]);
    }
    // The margins: the sites just before the row and the two pairs after its last even one.
    even[-1] = in[Mirror(-2, FWidth)];
    odd[-1] = in[Mirror(-1, FWidth)];
    const int oddCount = FWidth / 2;
    for (const int j : {0, 1}) {
      even[FEvenCount + j] = in[Mirror(2 * (FEvenCount + j), FWidth)];
      odd[oddCount + j] = in[Mirror(2 * (oddCount + j) + 1, FWidth)];
    }
  }

  const TSample* FMosaic;
  int FWidth, FHeight;
  std::ptrdiff_t FStride;
  int FEvenCount;
  std::size_t FLength;
  std::vector<TSum> FSums;  // per slot: its even sums, then its odd sums, FLength each
  std::array<int, 5> FHeld{-1, -1, -1, -1, -1};
};

// What the kernels of the sites k to k + Count − 1 of one parity (odd or not) read around them.
template <typename TSum>
struct TNeighbours {
  using TVector = typename TLanes<TSum>::TVector;
  TVector Centre, Across1, Across2, Along1, Along2, Diagonals;

  static TVector At(const TSum* p) {
    TVector v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  template <bool Odd>
  static TNeighbours Of(const std::array<TSplitRow<TSum>, 5>& rows, int k) {
    // Each site's own parity, and the site of the other one just left of it: odd site k − 1 left
    // of even site k, even site k left of odd site k.
    const auto same = [&](int r, int offset) {
      return At((Odd ? rows[r].Odd : rows[r].Even) + k + offset);
    };
    const auto other = [&](int r, int offset) {
      return At((Odd ? rows[r].Even : rows[r].Odd - 1) + k + offset);
    };
    return {same(2, 0),
            other(2, 0) + other(2, 1),
            same(2, -1) + same(2, 1),
            same(1, 0) + same(3, 0),
            same(0, 0) + same(4, 0),
            other(1, 0) + other(1, 1) + other(3, 0) + other(3, 1)};
  }
};

// A kernel's sum in sixteenths to a sample: rounded to nearest (halves up: the shift floors, also
// below 0) and clamped to [0, maxValue].
template <typename TVector>
TVector Level(TVector sum, const TVector& maxima) {
  sum = (sum + 8) >> 4;
  sum = sum < 0 ? 0 : sum;
  return sum > maxima ? maxima : sum;
}

// A site's blue, green and red.
template <typename TSum>
struct TColours {
  typename TLanes<TSum>::TVector Blue, Green, Red;
};

// A green site: the colour of its row (across) and of its column (along).
template <typename TSum>
TColours<TSum> AtGreen(const TNeighbours<TSum>& n, bool redRow,
                       const typename TLanes<TSum>::TVector& maxima) {
  const auto base = 10 * n.Centre - 2 * n.Diagonals;
  const auto across = Level(base + 8 * n.Across1 - 2 * n.Across2 + n.Along2, maxima);
  const auto along = Level(base + 8 * n.Along1 - 2 * n.Along2 + n.Across2, maxima);
  return redRow ? TColours<TSum>{along, n.Centre, across} : TColours<TSum>{across, n.Centre, along};
}

// A red or blue site: green, and the other of red and blue.
template <typename TSum>
TColours<TSum> AtChroma(const TNeighbours<TSum>& n, bool redRow,
                        const typename TLanes<TSum>::TVector& maxima) {
  const auto far = n.Across2 + n.Along2;
  const auto green = Level(8 * n.Centre + 4 * (n.Across1 + n.Along1) - 2 * far, maxima);
  const auto other = Level(12 * n.Centre + 4 * n.Diagonals - 3 * far, maxima);
  return redRow ? TColours<TSum>{other, green, n.Centre} : TColours<TSum>{n.Centre, green, other};
}

// One colour of 2 × Count pixels in their order: each even site's value beside the odd one's, then
// with a `viewShift` shifted right by it and clamped to 255 (the 8-bit view of deep samples).
template <typename TOut, typename TSum>
auto Pixels(typename TLanes<TSum>::TVector even, typename TLanes<TSum>::TVector odd,
            int viewShift) {
  using TPairs = typename TLanes<TSum>::TPairs;
  constexpr int lanes = TLanes<TSum>::Count;
  if (viewShift > 0) {
    even >>= viewShift;
    even = even > 255 ? 255 : even;
    odd >>= viewShift;
    odd = odd > 255 ? 255 : odd;
  }
  // The values lie in [0, the sample's largest], so that the odd one fits the lane's upper half.
  // (A cast between vectors of one size keeps the bits.)
  const TPairs pairs = (TPairs)even | ((TPairs)odd << (8 * sizeof(TSum) / 2));
  typedef std::conditional_t<sizeof(TSum) == 2, std::uint8_t, std::uint16_t> THalf;
  typedef THalf THalves __attribute__((vector_size(2 * lanes * sizeof(THalf))));
  typedef TOut TOutputs __attribute__((vector_size(2 * lanes * sizeof(TOut))));
  return __builtin_convertvector((THalves)pairs, TOutputs);
}

typedef std::uint8_t TBytes __attribute__((vector_size(32)));

// The byte shuffle that moves, in each 16-byte half, sample i of colour c to byte (3i + c) mod 16.
template <std::size_t Size>
constexpr std::array<std::uint8_t, Size> ShuffleToPieces(int c) {
  std::array<std::uint8_t, Size> mask{};
  for (std::size_t i = 0; i < Size; ++i)
    mask[(3 * (i % 16) + c) % 16 + i / 16 * 16] = static_cast<std::uint8_t>(i);
  return mask;
}

// The colour of each byte of a piece that starts `c` colours on.
template <std::size_t Size>
constexpr std::array<std::uint8_t, Size> PieceColours(int c) {
  std::array<std::uint8_t, Size> colours{};
  for (std::size_t i = 0; i < Size; ++i) colours[i] = static_cast<std::uint8_t>((i % 16 + c) % 3);
  return colours;
}

// Constant bytes as a vector (the compiler folds the copy).
template <typename TVector>
TVector VectorOf(const std::array<std::uint8_t, sizeof(TVector)>& bytes) {
  TVector v;
  std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

// Byte `mask[i]` of `v` (of `a` then `b`, for two) into byte i: one byte shuffle where the
// processor has it. clang spells the shuffle differently; its builds (the fuzzer's) take a loop.
template <typename TVector>
TVector Shuffled(TVector v, TVector mask) {
#if defined(__clang__)
  TVector out;
  for (std::size_t i = 0; i < sizeof(TVector); ++i) out[i] = v[mask[i] % sizeof(TVector)];
  return out;
#else
  return __builtin_shuffle(v, mask);
#endif
}
template <typename TVector>
TVector Shuffled(TVector a, TVector b, TVector mask) {
#if defined(__clang__)
  TVector out;
  for (std::size_t i = 0; i < sizeof(TVector); ++i) {
    const std::size_t at = mask[i] % (2 * sizeof(TVector));
    out[i] = at < sizeof(TVector) ? a[at] : b[at - sizeof(TVector)];
  }
  return out;
#else
  return __builtin_shuffle(a, b, mask);
#endif
}

// 16 or 32 pixels' blue, green and red bytes as 48 or 96 bytes of pixels. Each half of a 32-byte
// vector (16 pixels, 48 bytes of output) is worked on its own, as the processor's byte shuffles
// do: sample i of colour c goes to byte 3i + c, which is byte (3i + c) mod 16 of the half's piece
// (3i + c) div 16. For each colour, i → (3i + c) mod 16 is a one-to-one map (3 is odd), so one
// shuffle per colour puts every sample where it goes within its piece, and each piece takes from
// the three what its bytes' colours are.
template <typename TVector>
void InterleaveBytes(TVector blue, TVector green, TVector red, std::uint8_t* __restrict__ out) {
  constexpr std::size_t size = sizeof(TVector);
  blue = Shuffled(blue, VectorOf<TVector>(ShuffleToPieces<size>(0)));
  green = Shuffled(green, VectorOf<TVector>(ShuffleToPieces<size>(1)));
  red = Shuffled(red, VectorOf<TVector>(ShuffleToPieces<size>(2)));
  const TVector colour0 = VectorOf<TVector>(PieceColours<size>(0)),
                colour1 = VectorOf<TVector>(PieceColours<size>(1)),
                colour2 = VectorOf<TVector>(PieceColours<size>(2));
  const TVector pieces[3] = {colour0 == 0   ? blue
                             : colour0 == 1 ? green
                                            : red,
                             colour1 == 0   ? blue
                             : colour1 == 1 ? green
                                            : red,
                             colour2 == 0   ? blue
                             : colour2 == 1 ? green
                                            : red};
  if constexpr (sizeof(TVector) == 16) {
    std::memcpy(out, &pieces[0], 16);
    std::memcpy(out + 16, &pieces[1], 16);
    std::memcpy(out + 32, &pieces[2], 16);
  } else {
    // The halves in order: pieces 0, 1, 2 of the first 16 pixels, then of the last 16.
    constexpr TBytes lowHalves = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                  32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
    constexpr TBytes lowThenHigh =
        lowHalves + TBytes{0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                           16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
    const TBytes first = Shuffled(pieces[0], pieces[1], lowHalves);
    const TBytes second = Shuffled(pieces[2], pieces[0], lowThenHigh);
    const TBytes third = Shuffled(pieces[1], pieces[2], lowHalves + 16);
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + 32, &second, sizeof second);
    std::memcpy(out + 64, &third, sizeof third);
  }
}

// One output row: blue, green and red of `width` pixels. 8-bit results go straight into `out`, the
// output row; others into `planes` (three runs of `length`, whole vectors of pairs) for a pass of
// their own. rows: the rows two above to two below. `maxima`: the largest value in every lane.
template <bool GreenOnEven, bool RedRow, typename TOut, typename TSum>
void KernelRow(const std::array<TSplitRow<TSum>, 5>& rows, int width,
               const typename TLanes<TSum>::TVector& maxima, int viewShift,
               TOut* __restrict__ planes, std::size_t length, TOut* __restrict__ out) {
  constexpr int lanes = TLanes<TSum>::Count;
  const int evenCount = (width + 1) / 2;
  for (int k = 0; k < evenCount; k += lanes) {
    const auto atEven = TNeighbours<TSum>::template Of<false>(rows, k);
    const auto atOdd = TNeighbours<TSum>::template Of<true>(rows, k);
    const TColours<TSum> e =
        GreenOnEven ? AtGreen(atEven, RedRow, maxima) : AtChroma(atEven, RedRow, maxima);
    const TColours<TSum> o =
        GreenOnEven ? AtChroma(atOdd, RedRow, maxima) : AtGreen(atOdd, RedRow, maxima);
    const auto blue = Pixels<TOut, TSum>(e.Blue, o.Blue, viewShift);
    const auto green = Pixels<TOut, TSum>(e.Green, o.Green, viewShift);
    const auto red = Pixels<TOut, TSum>(e.Red, o.Red, viewShift);
    const std::size_t x = 2 * static_cast<std::size_t>(k);
    if constexpr (sizeof(TOut) == 1) {
      std::uint8_t* to = out + 3 * x;
      if (static_cast<int>(x) + 2 * lanes <= width) {
        InterleaveBytes(blue, green, red, to);
      } else {  // the row's last pixels
        std::uint8_t last[6 * lanes];
        InterleaveBytes(blue, green, red, last);
        std::memcpy(to, last, 3 * (width - x));
      }
    } else {
      std::memcpy(planes + x, &blue, sizeof blue);
      std::memcpy(planes + length + x, &green, sizeof green);
      std::memcpy(planes + 2 * length + x, &red, sizeof red);
    }
  }
}

// The first `width` pixels of a row from its planes, straight into the output row.
template <typename TSample>
void Interleave(const TSample* __restrict__ planes, std::size_t length, int width,
                TSample* __restrict__ out) {
  const TSample* __restrict__ blue = planes;
  const TSample* __restrict__ green = planes + length;
  const TSample* __restrict__ red = planes + 2 * length;
  for (int x = 0; x < width; ++x) {
    out[3 * x + 0] = blue[x];
    out[3 * x + 1] = green[x];
    out[3 * x + 2] = red[x];
  }
}

template <typename TSample, typename TOut>
void DebayerAny(const TSample* mosaic, int width, int height, std::ptrdiff_t stride,
                TBayerPattern pattern, int maxValue, int viewShift, TOut* bgr,
                std::ptrdiff_t bgrStride) {
  // 8-bit samples: every sum lies within ±28 · 255, which 16 bits hold.
  using TSum = std::conditional_t<sizeof(TSample) == 1, std::int16_t, std::int32_t>;
  if (pattern == TBayerPattern::None) throw std::invalid_argument("Debayer needs a Bayer pattern");
  if (width <= 0 || height <= 0) return;
  if (bgrStride == 0) bgrStride = 3 * static_cast<std::ptrdiff_t>(width);
  // Row 0 of RGGB and GRBG holds red and green, row 1 green and blue; GBRG and BGGR the other way.
  // Green comes first in GRBG and GBRG row 0, and second in row 1.
  const bool redFirstRow = pattern == TBayerPattern::RGGB || pattern == TBayerPattern::GRBG;
  const bool greenFirstInRow0 = pattern == TBayerPattern::GRBG || pattern == TBayerPattern::GBRG;

  TSplitRows<TSample, TSum> rows(mosaic, width, height, stride);
  // The planes of deep samples' results hold whole vectors of pairs.
  constexpr std::size_t group = 2 * TLanes<TSum>::Count;
  const std::size_t length = (static_cast<std::size_t>(width) + group - 1) / group * group;
  std::vector<TOut> planes(sizeof(TOut) == 1 ? 0 : 3 * length);
  typename TLanes<TSum>::TVector maxima;
  for (int i = 0; i < TLanes<TSum>::Count; ++i) maxima[i] = static_cast<TSum>(maxValue);
  // The rows two above to two below the output row; each next row takes one more.
  std::array<TSplitRow<TSum>, 5> window = {rows.Row(-2), rows.Row(-1), rows.Row(0), rows.Row(1),
                                           rows.Row(2)};
  for (int y = 0; y < height; ++y) {
    if (y > 0) {
      std::copy(window.begin() + 1, window.end(), window.begin());
      window[4] = rows.Row(y + 2);
    }
    const bool redRow = (y % 2 == 0) == redFirstRow;
    const bool greenOnEven = (y % 2 == 0) == greenFirstInRow0;
    TOut* out = bgr + y * bgrStride;
    // Direct calls, each inlined into the version of the processor it runs on.
    if (greenOnEven && redRow)
      KernelRow<true, true>(window, width, maxima, viewShift, planes.data(), length, out);
    else if (greenOnEven)
      KernelRow<true, false>(window, width, maxima, viewShift, planes.data(), length, out);
    else if (redRow)
      KernelRow<false, true>(window, width, maxima, viewShift, planes.data(), length, out);
    else
      KernelRow<false, false>(window, width, maxima, viewShift, planes.data(), length, out);
    if constexpr (sizeof(TOut) != 1) Interleave(planes.data(), length, width, out);
  }
}

}  // namespace

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// With 256-bit vectors, where the processor has them, the kernels and the interleaving take far
// less time. The whole debayer is inlined into each version.
#define VORLISK_DEBAYER_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define VORLISK_DEBAYER_CLONES
#endif

VORLISK_DEBAYER_CLONES
void Debayer(const std::uint16_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
             TBayerPattern pattern, int maxValue, std::uint16_t* bgr, std::ptrdiff_t bgrStride) {
  // Beyond 65535 the clamp would let a sum past the sample's range through.
  DebayerAny(mosaic, width, height, mosaicStride, pattern, std::clamp(maxValue, 0, 65535), 0, bgr,
             bgrStride);
}

VORLISK_DEBAYER_CLONES
void DebayerViews(const std::uint16_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
                  TBayerPattern pattern, int depth, std::uint8_t* bgr, std::ptrdiff_t bgrStride) {
  depth = std::clamp(depth, 9, 16);
  DebayerAny(mosaic, width, height, mosaicStride, pattern, (1 << depth) - 1, depth - 8, bgr,
             bgrStride);
}

VORLISK_DEBAYER_CLONES
void Debayer(const std::uint8_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
             TBayerPattern pattern, std::uint8_t* bgr, std::ptrdiff_t bgrStride) {
  DebayerAny(mosaic, width, height, mosaicStride, pattern, 255, 0, bgr, bgrStride);
}
