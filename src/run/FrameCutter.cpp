#include "run/FrameCutter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "detection/Centring.h"
#include "detection/MosaicCells.h"
#include "formats/FrameDecode.h"
#include "selection/PartialPlanet.h"
#include "selection/SquareQuality.h"
#include "square/PaletteLookup.h"
#include "square/SquareViews.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The pixel bytes with which the centring samples stored rows as they lie (1: 8-bit grey, 2: 16-bit
// little-endian grey of 16 bits whose high byte is the view, 3: 8-bit colour with green in the
// middle); 0 when each sampled row goes through its 8-bit view first.
int DirectPixelBytes(const TSampleFormat& s) {
  if (s.Kind == TSampleKind::Palette || s.Kind == TSampleKind::Bayer) return 0;
  if (s.SampleBytes == 1) return s.PixelBytes();
  return s.Planes() == 1 && !s.BigEndian && s.Depth == 16 ? 2 : 0;
}

// The 8-bit view of a stored row of 2-byte samples that the centring samples: the grey of each
// pixel, or its green. Without `everyColumn` only the even columns are made, the only ones sampled
// without the three-pixel average.
void GreenRow(const TVideoLayout& layout, const std::uint8_t* stored, std::uint8_t* out, int width,
              bool everyColumn) {
  const TSampleFormat& s = layout.Samples;
  const int columnStep = everyColumn ? 1 : 2;
  if (s.Planes() == 1 && !s.BigEndian && std::endian::native == std::endian::little) {
    Views16(stored, out, static_cast<std::size_t>(width), s.Depth);
    return;
  }
  const int step = s.PixelBytes();
  const int green = s.Planes() == 3 ? 2 : 0;  // byte offset of the green sample
  for (int x = 0; x < width; x += columnStep)
    out[x] = View8(StoredSample16(stored + step * x + green, s.BigEndian), s.Depth);
}

// Both columns of a cell get its brightness.
inline void PutCell(std::uint8_t* out, unsigned brightness) {
  const auto both = static_cast<std::uint16_t>(brightness * 0x0101u);
  std::memcpy(out, &both, 2);
}

#if defined(__SSE2__)
// Cells of little-endian 2-byte samples, eight at a time; returns how many cells were done.
// `shift` is at least 3 (9 bits or more), so a shifted sum of four samples fits a signed 16-bit
// lane.
int CellRowSse2(const std::uint8_t* top, const std::uint8_t* below, std::uint8_t* out, int cells,
                int shift) {
  const int whole = cells / 8 * 8;
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m128i low = _mm_set1_epi32(0xFFFF);
  const auto pairs = [&](const std::uint8_t* p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_add_epi32(_mm_and_si128(x, low), _mm_srli_epi32(x, 16));
  };
  for (int c = 0; c < whole; c += 8) {
    const __m128i first =
        _mm_srl_epi32(_mm_add_epi32(pairs(top + 4 * c), pairs(below + 4 * c)), count);
    const __m128i second =
        _mm_srl_epi32(_mm_add_epi32(pairs(top + 4 * c + 16), pairs(below + 4 * c + 16)), count);
    __m128i bytes = _mm_packs_epi32(first, second);  // saturated to 255 in the low half
    bytes = _mm_packus_epi16(bytes, bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * c), _mm_unpacklo_epi8(bytes, bytes));
  }
  return whole;
}
#endif

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// Sixteen cells at a time where the processor has 256-bit vectors.
#define VORLISK_CELL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VORLISK_CELL_CLONES
#endif

// Cells of 8-bit samples, sixteen at a time; returns how many cells were done. Each pair of bytes
// of a row is one 16-bit lane: its two samples added to the pair below, divided by 4, is at most
// 255, so the lane times 0x0101 holds the brightness in both its bytes, the cell's two columns.
VORLISK_CELL_CLONES
int CellRowBytes(const std::uint8_t* top, const std::uint8_t* below, std::uint8_t* out, int cells) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  typedef std::uint16_t TPairs __attribute__((vector_size(32)));
  const int whole = cells / 16 * 16;
  for (int c = 0; c < whole; c += 16) {
    TPairs upper, lower;
    std::memcpy(&upper, top + 2 * c, sizeof upper);
    std::memcpy(&lower, below + 2 * c, sizeof lower);
    const TPairs brightness = ((upper & 0xFF) + (upper >> 8) + (lower & 0xFF) + (lower >> 8)) >> 2;
    const TPairs both = brightness * 0x0101;
    std::memcpy(out + 2 * c, &both, sizeof both);
  }
  return whole;
}

template <bool BigEndian>
void CellRow16(const std::uint8_t* top, const std::uint8_t* below, std::uint8_t* out, int first,
               int cells, int shift) {
  for (int c = first; c < cells; ++c)
    PutCell(out + 2 * c, WordCell<BigEndian>(top + 4 * c, below + 4 * c, shift));
}

// The 8-bit brightness of the 2 × 2 cells of a mosaic whose top rows are `top` and `below` (the
// sum of the four samples scaled to 8 bits), at each cell's two columns: the centring samples the
// even columns, so it sees every cell once, whatever its colours (a red or a blue planet is found
// as well as a white one).
void CellRow(const TSampleFormat& s, const std::uint8_t* top, const std::uint8_t* below,
             std::uint8_t* out, int width) {
  const int cells = width / 2;
  const int shift = CellShift(s);
  int done = 0;
  if (s.SampleBytes == 1) done = CellRowBytes(top, below, out, cells);
#if defined(__SSE2__)
  else if (!s.BigEndian && std::endian::native == std::endian::little)
    done = CellRowSse2(top, below, out, cells, shift);
#endif
  if (s.SampleBytes == 1) {
    for (int c = done; c < cells; ++c) PutCell(out + 2 * c, ByteCell(top + 2 * c, below + 2 * c));
  } else if (s.BigEndian) {
    CellRow16<true>(top, below, out, done, cells, shift);
  } else {
    CellRow16<false>(top, below, out, done, cells, shift);
  }
  if (width % 2 != 0) out[width - 1] = 0;  // a last column without a cell
}

// Where a square of side 2·radius around `centre` starts (left or top): around the rounded centre,
// or for a mosaic on the even column or row nearest to that, so that the square keeps the mosaic's
// pattern.
std::int64_t SquareStart(double centre, std::int64_t radius, bool mosaic) {
  if (!mosaic) return RoundHalfEven(centre) - radius;
  return 2 * static_cast<std::int64_t>(RoundHalfEven((centre - static_cast<double>(radius)) / 2));
}

}  // namespace

TFrameCutter::TFrameCutter(TVideoSource& reader, const TCutSettings& settings)
    : FReader(reader),
      FSettings(settings),
      FLevels(TLevelsTable::For(settings.LevelsFactor)),
      FPalette(reader.Layout().Palette),
      FGreyPalette(reader.Layout().Samples.Kind == TSampleKind::Palette && FPalette.Grey),
      FDirectPixelBytes(FGreyPalette || reader.Layout().LumaOffset != 0
                            ? 1
                            : DirectPixelBytes(reader.Layout().Samples)) {
  if (const TVideoLayout& layout = reader.Layout(); layout.LumaOffset != 0) {
    TVideoLayout& luma = FLuma.emplace();
    luma.Width = layout.Width;
    luma.Height = layout.Height;
    luma.RowStride = static_cast<std::uint64_t>(layout.Width);
    luma.BytesNeeded = luma.RowStride * static_cast<std::uint64_t>(layout.Height);
  }
  const TCropForm form = settings.Form;
  const bool direct =
      form == TCropForm::Grey8 || form == TCropForm::ColourDib || form == TCropForm::Samples;
  if (reader.Layout().Samples.Kind == TSampleKind::Palette && direct && !settings.Judge)
    FPaletteOutput.emplace(FPalette, FLevels, form == TCropForm::ColourDib);
}

// The square holds a palette's colours only where a colour view is to be made of them, and they
// are not its greys: else the green of each entry, all that a Y800 or SER output keeps of it (and
// what the quality score judges).
TSampleFormat TFrameCutter::SquareFormat() const {
  const TSampleFormat& stored = FReader.Layout().Samples;
  const bool colourView =
      FSettings.Form == TCropForm::Colour24 || FSettings.Form == TCropForm::ColourDib;
  if (stored.Kind == TSampleKind::Palette && (FGreyPalette || !colourView)) return TSampleFormat{};
  return SquareFormatFor(stored);
}

// The whole frame in one read when it is small; else bands of rows (an even number for a mosaic,
// whose cells span two).
int TFrameCutter::RowsPerRead(const TVideoLayout& layout) const {
  const int height = layout.Height;
  if (layout.BytesNeeded <= FSettings.WholeFrameBytes) return height;
  const int rows = static_cast<int>(
      std::clamp<std::uint64_t>(FSettings.BandBytes / layout.RowStride, 1, height));
  return layout.Samples.Kind == TSampleKind::Bayer ? std::min(height, (rows + 1) & ~1) : rows;
}

bool TFrameCutter::ConcurrentUse(const TVideoSource& reader) {
  return reader.ConcurrentFrameReads();
}

bool TFrameCutter::Cut(std::int32_t index, TCrop& crop) {
  TFrameVerdict& verdict = crop.Verdict;
  verdict = {};
  verdict.Index = index;
  verdict.Fate = TFrameFate::Unreadable;
  if (!FReader.FrameReadable(index)) return false;
  const TVideoLayout& layout = Centred();
  const int height = layout.Height;
  TFrameView view;
  view.Width = layout.Width;
  view.Height = height;
  view.PixelBytes = layout.Samples.PixelBytes();

  const bool mosaic = layout.Samples.Kind == TSampleKind::Bayer;
  const bool measured = FSettings.Measure != nullptr;
  FHasPlanet = false;
  const int rowsPerRead = RowsPerRead(layout);
  TFrameView sampled = view;
  sampled.PixelBytes = FDirectPixelBytes != 0 ? FDirectPixelBytes : 1;
  // A mosaic's cells already average four samples; the three-pixel average is for whole pixels.
  TCentroidSums sums(sampled, FSettings.Threshold, FSettings.ThreePixel && !mosaic);
  // With a threshold on the 8-bit view, the samples that the sums visit are gathered into a grid
  // as the rows pass (a frame read in bands is gone by the time its centre is known), for the
  // regions and the edge test. Measured, the grid holds the planet's samples once they are known.
  FGridWidth = (layout.Width + 1) / 2;
  FGridHeight = (height + 1) / 2;
  if (!measured)
    FGrid.resize(static_cast<std::size_t>(FGridWidth) * static_cast<std::size_t>(FGridHeight));
  if (measured) FFull.Resize(layout.Width, height);
  for (int first = 0; first < height; first += rowsPerRead) {
    const int end = std::min(height, first + rowsPerRead);
    const std::uint64_t base = FLuma ? FReader.Layout().LumaOffset : 0;
    if (!ReadRowsOf(layout, base, index, first, end, FRows, view)) return false;
    for (int stored = first; stored < end; ++stored) {
      const int y = layout.BottomUp ? height - 1 - stored : stored;
      if (!TCentroidSums::Sampled(y)) continue;
      if (measured) {
        const std::uint8_t* below = mosaic && y + 1 < height ? view.Row(y + 1) : nullptr;
        FillGridRow(layout, view.Row(y), below, FFull.Row(y / 2), FFull.Width);
      } else {
        AddSampledRow(view, y, sums);
      }
    }
  }
  const TPlanetCentre centre = RegionCentre(sums.Centre(mosaic ? 0.5 : 0.0), mosaic);
  verdict.Fate = TFrameFate::NoCentre;
  if (!centre.Found) return false;
  verdict.CentreX = centre.X;
  verdict.CentreY = centre.Y;
  verdict.Fate = TFrameFate::NearEdge;
  if (!centre.Valid) return false;
  const std::int64_t radius = FSettings.Radius;
  const std::int64_t left = SquareStart(centre.X, radius, mosaic);
  const std::int64_t top = SquareStart(centre.Y, radius, mosaic);
  // A frame that is only judged, read whole, whose pixels are the square's 8-bit samples as they
  // are stored, is scored where the square lies in it: the same samples, none copied.
  // (Not a luma plane: the quality of a colour frame is judged on its square's green.)
  const bool judgedInPlace = FSettings.Judge && FSettings.Form == TCropForm::None &&
                             FDirectPixelBytes == 1 && rowsPerRead >= height && !FLuma;
  // The square of a frame centred on its luma is cut from its colour rows, read again.
  if (FLuma) view.PixelBytes = FReader.Layout().Samples.PixelBytes();
  const int squareRowsPerRead = FLuma ? RowsPerRead() : rowsPerRead < height ? rowsPerRead : 0;
  if (judgedInPlace) {
    const TMonoPlane<std::uint8_t> frame{view.Row(0), view.Stride, layout.Width, height};
    verdict.Quality = FrameSquareQuality(frame, left, top, SquareSide());
  } else if (!CutSquare(index, left, top, squareRowsPerRead, view, crop)) {
    verdict.Fate = TFrameFate::Unreadable;
    return false;
  } else if (FSettings.Judge) {
    verdict.Quality = SquareQuality(FSquare, left, top, layout.Width, height, FBrightness);
  }
  verdict.Left = static_cast<std::int32_t>(left);
  verdict.Top = static_cast<std::int32_t>(top);
  verdict.Fate = TFrameFate::Kept;
  if (FSettings.RejectPartial && PlanetCut(centre, mosaic)) {
    verdict.Fate = TFrameFate::Partial;
    return false;
  }
  crop.ClippedSamples = 0;
  if (!FPaletteOutput) FormCrop(crop);
  return true;
}

bool TFrameCutter::CutAt(const TPlacedSquare& square, TCrop& crop) {
  TFrameVerdict& verdict = crop.Verdict;
  verdict = {};
  verdict.Index = square.Frame;
  verdict.Fate = TFrameFate::Unreadable;
  if (!FReader.FrameReadable(square.Frame)) return false;
  const TVideoLayout& layout = FReader.Layout();
  TFrameView view;
  view.Width = layout.Width;
  view.Height = layout.Height;
  view.PixelBytes = layout.Samples.PixelBytes();
  if (!CutSquare(square.Frame, square.Left, square.Top, RowsPerRead(), view, crop)) return false;
  verdict.Left = square.Left;
  verdict.Top = square.Top;
  verdict.Fate = TFrameFate::Kept;
  crop.ClippedSamples = 0;
  if (!FPaletteOutput) FormCrop(crop);
  return true;
}

// The centre of the planet's own region. Measured: always that of the region, found at full
// depth. On the 8-bit view: the centre of the sums as ever when the frame holds one region above
// the threshold (or none), so that such frames keep their centre to the last bit; with several
// (hot pixels, a moon), that of the planet's region, or none when no region is shaped like a
// planet. The regions are looked for in the columns the sums take.
TPlanetCentre TFrameCutter::RegionCentre(const TPlanetCentre& sumsCentre, bool mosaic) {
  const TVideoLayout& layout = FReader.Layout();
  const double shift = mosaic ? 0.5 : 0.0;
  TRegionResult found;
  double margin = kCentreMargin;
  if (FSettings.Measure != nullptr) {
    FEdgeThreshold = 0;
    margin = FSettings.Measure->CentreMargin();
    PatchColumns(FFull, FSettings.Measure->HotColumns);
    found = FRegions.Find(FFull.Values.data(), FFull.Width, FFull.Width, FFull.Height,
                          FSettings.Measure->RegionSettings(),
                          FSettings.RejectPartial || FSettings.PlanetMask ? &FGrid : nullptr);
  } else {
    FEdgeThreshold = FSettings.Threshold;
    TRegionSettings settings;
    settings.Above = std::clamp<std::int32_t>(FSettings.Threshold, -1, 255);
    // The sums take columns 2 to the largest even one at most width − 5.
    const int lastColumn = (layout.Width - 5) & ~1;
    settings.FirstColumn = 1;
    settings.EndColumn = lastColumn >= 2 ? lastColumn / 2 + 1 : 1;
    found = FRegions.Find(FGrid.data(), FGridWidth, FGridWidth, FGridHeight, settings);
    if (found.Regions < 2) return sumsCentre;
  }
  if (!found.Found) return {};
  FPlanet = found.Planet;
  FHasPlanet = true;
  return PlanetCentreAt(2 * FPlanet.X + shift, 2 * FPlanet.Y + shift, layout.Width, layout.Height,
                        margin);
}

void TFrameCutter::AddSampledRow(const TFrameView& view, int y, TCentroidSums& sums) {
  const TVideoLayout& layout = Centred();
  if (const int direct = FDirectPixelBytes; direct != 0) {
    sums.AddRow(view, y);
    AddGridRow(view.Row(y) + view.GreenOffset(), 2 * direct, y);
    return;
  }
  int brightest = 255;  // of the row's 8-bit view, where the lookups tell it
  if (layout.Samples.Kind == TSampleKind::Bayer) {
    if (y + 1 >= layout.Height) {  // a last row without a cell
      AddGridRow(nullptr, 0, y);
      return;
    }
    FGreen.resize(static_cast<std::size_t>(layout.Width));
    CellRow(layout.Samples, view.Row(y), view.Row(y + 1), FGreen.data(), layout.Width);
  } else if (layout.Samples.Kind == TSampleKind::Palette) {
    const auto width = static_cast<std::size_t>(layout.Width);
    FGreen.resize(width);
    brightest = FSettings.ThreePixel
                    ? LookUpBytes(view.Row(y), FGreen.data(), width, FPalette.Greens)
                    : LookUpEvenBytes(view.Row(y), FGreen.data(), width, FPalette.Greens);
  } else {
    FGreen.resize(static_cast<std::size_t>(layout.Width));
    GreenRow(layout, view.Row(y), FGreen.data(), layout.Width, FSettings.ThreePixel);
  }
  AddGridRow(FGreen.data(), 2, y);
  // A row of dark sky, with nothing above the threshold, adds nothing to the sums (nor with three
  // pixels: an average is never above the largest of its parts): where the lookups tell that, its
  // summing is left out.
  if (brightest <= FSettings.Threshold) return;
  TFrameView row = view;
  row.Base = FGreen.data();
  row.FirstRow = y;
  row.Stride = 0;
  row.PixelBytes = 1;
  sums.AddRow(row, y);
}

// Row y / 2 of the grid: every `step`-th byte from `samples` (0 where a row has no samples).
void TFrameCutter::AddGridRow(const std::uint8_t* samples, int step, int y) {
  std::uint8_t* out = FGrid.data() + static_cast<std::size_t>(y / 2) * FGridWidth;
  if (samples == nullptr) {
    std::fill_n(out, FGridWidth, std::uint8_t{0});
    return;
  }
  int done = 0;
#if defined(__SSE2__)
  // Sixteen samples at a time, every second or fourth byte, while the loads stay before the last
  // sample (each reads up to 16 · step bytes from the first).
  if (step == 2 || step == 4) {
    const __m128i lowByte16 = _mm_set1_epi16(0x00FF), lowByte32 = _mm_set1_epi32(0xFF);
    const auto load = [&](int x, int k) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + x * step + 16 * k));
    };
    for (; done + 17 <= FGridWidth; done += 16) {
      __m128i bytes;
      if (step == 2) {
        bytes = _mm_packus_epi16(_mm_and_si128(load(done, 0), lowByte16),
                                 _mm_and_si128(load(done, 1), lowByte16));
      } else {
        const __m128i low = _mm_packs_epi32(_mm_and_si128(load(done, 0), lowByte32),
                                            _mm_and_si128(load(done, 1), lowByte32));
        const __m128i high = _mm_packs_epi32(_mm_and_si128(load(done, 2), lowByte32),
                                             _mm_and_si128(load(done, 3), lowByte32));
        bytes = _mm_packus_epi16(low, high);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), bytes);
    }
  }
#endif
  // Constant steps, so that the compiler can gather several bytes at once.
  const auto gather = [&](auto constantStep) {
    for (int x = done; x < FGridWidth; ++x) out[x] = samples[x * decltype(constantStep)::value];
  };
  switch (step) {
    case 2:
      return gather(std::integral_constant<int, 2>());
    case 4:
      return gather(std::integral_constant<int, 4>());
    default:
      return gather(std::integral_constant<int, 6>());
  }
}

// On the grid, a mosaic's cell stands for the middle of its four samples. The grid is the 8-bit
// samples the centring visits, or the planet's own samples when the threshold was measured.
bool TFrameCutter::PlanetCut(const TPlanetCentre& centre, bool mosaic) const {
  const double shift = mosaic ? 0.5 : 0.0;
  const double x = (centre.X - shift) / 2, y = (centre.Y - shift) / 2;
  const TMonoPlane<std::uint8_t> grid{FGrid.data(), FGridWidth, FGridWidth, FGridHeight};
  return PlanetCutByEdge(grid, 1, FEdgeThreshold, x, y);
}

bool TFrameCutter::ReadStoredRows(std::int32_t index, int first, int end, std::int64_t firstColumn,
                                  std::int64_t endColumn, std::vector<std::uint8_t>& buffer,
                                  TFrameView& view) {
  const TVideoLayout& layout = FReader.Layout();
  const auto column = [&](std::int64_t x) {
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(x, 0, layout.Width)) *
           static_cast<std::uint64_t>(view.PixelBytes);
  };
  const std::uint64_t firstRowByte = column(firstColumn);
  const std::uint64_t endRowByte = column(endColumn);
  if (endRowByte <= firstRowByte)  // no column of the frame: read as a whole
    return ReadRowsOf(layout, 0, index, first, end, buffer, view);
  return ReadRowsOf(layout, 0, index, first, end, buffer, view, firstRowByte, endRowByte);
}

bool TFrameCutter::ReadRowsOf(const TVideoLayout& layout, std::uint64_t base, std::int32_t index,
                              int first, int end, std::vector<std::uint8_t>& buffer,
                              TFrameView& view, std::uint64_t firstRowByte,
                              std::uint64_t endRowByte) {
  const std::uint64_t rowPixelBytes =
      static_cast<std::uint64_t>(layout.Width) * static_cast<std::uint64_t>(view.PixelBytes);
  // The last row without its padding, so that the read never reaches past the frame's bytes.
  const std::uint64_t count =
      static_cast<std::uint64_t>(end - 1 - first) * layout.RowStride + rowPixelBytes;
  if (buffer.size() < count) buffer.resize(count);
  const std::uint64_t offset = base + static_cast<std::uint64_t>(first) * layout.RowStride;
  if (endRowByte == 0 ? !FReader.ReadFrameBytes(index, offset, count, buffer.data())
                      : !FReader.ReadFrameRowBytes(index, offset, count, firstRowByte, endRowByte,
                                                   buffer.data()))
    return false;
  view.Base = buffer.data();
  const auto stride = static_cast<std::ptrdiff_t>(layout.RowStride);
  view.FirstRow = layout.BottomUp ? layout.Height - 1 - first : first;
  view.Stride = layout.BottomUp ? -stride : stride;
  return true;
}

int TFrameCutter::SquareSide() const {
  const std::int64_t side = 2 * static_cast<std::int64_t>(std::max(FSettings.Radius, 0));
  if (side > TBitmap::MaxSide) throw std::length_error("crop side too large");
  return static_cast<int>(side);
}

// Cuts the square from row `top` and column `left` into FSquare, or a palette capture's straight
// into `crop` when it can: from the view of the whole frame when `rowsPerRead` is 0, else from the
// picture rows that it covers, read in bands of that many rows (a large frame's square never needs
// more memory than a band). False when they cannot be read.
bool TFrameCutter::CutSquare(std::int32_t index, std::int64_t left, std::int64_t top,
                             int rowsPerRead, TFrameView& view, TCrop& crop) {
  const int side = SquareSide();
  const TVideoLayout& layout = FReader.Layout();
  TSquareRows rows;
  if (FPaletteOutput)
    rows = PaletteOutputRows(side, crop);
  else
    FSquare.Reset(side, SquareFormat());
  const auto cutRows = [&](std::int64_t firstRow, std::int64_t endRow) {
    if (FPaletteOutput)
      CutPaletteRows(view, *FPaletteOutput, side, left, top, rows, firstRow, endRow);
    else
      CutSquareSamples(view, layout.Samples, FPalette, left, top, FSquare, firstRow, endRow);
  };
  if (rowsPerRead == 0) {
    cutRows(0, side);
    return true;
  }
  const int height = layout.Height;
  const int firstRow = static_cast<int>(std::clamp<std::int64_t>(top, 0, height));
  const int endRow = static_cast<int>(std::clamp<std::int64_t>(top + side, firstRow, height));
  // The square's rows above and below the frame are black and read nothing.
  cutRows(0, firstRow - top);
  cutRows(endRow - top, side);
  for (int row = firstRow; row < endRow; row += rowsPerRead) {
    const int rowEnd = std::min(endRow, row + rowsPerRead);
    const int first = layout.BottomUp ? height - rowEnd : row;
    const int end = layout.BottomUp ? height - row : rowEnd;
    if (!ReadStoredRows(index, first, end, left, left + side, FRows, view)) return false;
    cutRows(row - top, rowEnd - top);
  }
  return true;
}

// Sizes `crop` in the form asked for, as FormCrop would, and tells where its rows lie: a colour
// AVI's bottom first and padded to whole 32-bit words (the padding zeroed here), the others packed
// top first.
TSquareRows TFrameCutter::PaletteOutputRows(int side, TCrop& crop) const {
  const auto count = static_cast<std::size_t>(side);
  switch (FSettings.Form) {
    case TCropForm::ColourDib:
      return DibRows(side, side, crop.Dib);
    case TCropForm::Grey8:
      crop.Bitmap.SetPixelFormat(TPixelFormat::pf8bit);
      crop.Bitmap.SetSize(side, side);
      if (side == 0) return {};
      return {crop.Bitmap.ScanLine(0), static_cast<std::ptrdiff_t>(crop.Bitmap.RowBytes())};
    default:
      crop.Samples.Reset(side, SquareFormat());
      return {crop.Samples.Bytes(), static_cast<std::ptrdiff_t>(count)};
  }
}

// A palette's square is already the 8-bit greens here unless a colour view is made: its colours
// have no depth to keep, and its samples are what a Y800 output keeps, 8-bit mono.
void TFrameCutter::FormCrop(TCrop& crop) {
  crop.ClippedSamples = ClipToDepth(FSquare);
  switch (FSettings.Form) {
    case TCropForm::Grey8:
      GreyView(FSquare, FLevels, crop.Bitmap);
      break;
    case TCropForm::Colour24:
      ColourView(FSquare, FLevels, crop.Bitmap, FDebayered);
      break;
    case TCropForm::ColourDib:
      ColourDibView(FSquare, FLevels, crop.Dib, FDebayered);
      break;
    case TCropForm::Samples:
      LevelledSamples(FSquare, FSettings.LevelsFactor, FLevels, crop.Samples);
      break;
    case TCropForm::None:
      break;
  }
}
