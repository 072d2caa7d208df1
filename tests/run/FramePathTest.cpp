// The batch run's frame path (frames cut from their stored bytes, on several threads, in bands)
// against a plain reference: each frame decoded to 24 bits by the reader, then centred and cropped
// pixel by pixel as the rules say, and written through the writers' 24-bit entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FramePathCaptures.h"
#include "detection/Centring.h"
#include "formats/AviWriter.h"
#include "formats/Dib.h"
#include "formats/VideoFile.h"
#include "formats/tinyAvi.h"
#include "formats/tinyAviWriter.h"
#include "platform/ByteFile.h"
#include "platform/ByteSource.h"
#include "run/CropSession.h"
#include "run/FramePipeline.h"
#include "square/Debayer.h"
#include "support/RecordingRunView.h"
#include "support/RiffBuilder.h"
#include "support/SamePixels.h"
#include "support/SerBuilder.h"
#include "support/TempDir.h"

namespace {

// ---- The reference: pixel by pixel, every rounding spelled out ----

std::uint8_t GreenAt(const TBitmap& frame, int x, int y) {
  return frame.ScanLine(y)[3 * x + 1];
}

// std::nearbyint rounds to nearest with halves to even, the rule for every rounding here.
TPlanetCentre ReferenceCentre(const TBitmap& frame, int threshold, bool threePixel) {
  std::int64_t sw = 0, sx = 0, sy = 0;
  for (int y = 0; y <= frame.Height() - 1; y += 2)
    for (int x = 2; x <= frame.Width() - 5; x += 2) {
      int v = GreenAt(frame, x, y);
      if (threePixel)
        v = static_cast<int>(std::nearbyint(
            (GreenAt(frame, x - 1, y) + GreenAt(frame, x, y) + GreenAt(frame, x + 1, y)) / 3.0));
      if (v > threshold) {
        sw += v;
        sx += v * x;
        sy += v * y;
      }
    }
  const double divisor = sw != 0 ? static_cast<double>(sw) : 1.0;
  TPlanetCentre c;
  c.X = static_cast<double>(sx) / divisor;
  c.Y = static_cast<double>(sy) / divisor;
  c.Valid = c.X >= 40 && c.X <= frame.Width() - 41 && c.Y >= 40 && c.Y <= frame.Height() - 41;
  return c;
}

std::uint8_t ReferenceLevel(std::uint8_t value, float factor) {
  const float scaled = static_cast<float>(value) * factor;
  return scaled > 255.0f ? 255 : static_cast<std::uint8_t>(std::nearbyint(scaled));
}

TBitmap ReferenceCrop(const TBitmap& frame, int cx, int cy, int r, float factor) {
  TBitmap crop(2 * r, 2 * r);
  for (int j = 0; j < 2 * r; ++j)
    for (int i = 0; i < 2 * r; ++i) {
      const int sx = cx - r + i, sy = cy - r + j;
      const bool inside = sx >= 0 && sx < frame.Width() && sy >= 0 && sy < frame.Height();
      for (int k = 0; k < 3; ++k)
        crop.ScanLine(j)[3 * i + k] =
            inside ? ReferenceLevel(frame.ScanLine(sy)[3 * sx + k], factor) : 0;
    }
  return crop;
}

// The centre of a mosaic as the 2 × 2 cells' brightness gives it: every second row from row 0 (with
// a row below it) and every second column from column 2 up to width − 5, a cell's brightness the
// sum of its four 8-bit views divided by 4 (the captures here have no bits below their views), its
// centre half a pixel right of and below its top-left pixel.
TPlanetCentre ReferenceCellCentre(const TBitmap& frame, int threshold) {
  std::int64_t sw = 0, sx = 0, sy = 0;
  for (int y = 0; y + 1 <= frame.Height() - 1; y += 2)
    for (int x = 2; x <= frame.Width() - 5; x += 2) {
      const int v = (GreenAt(frame, x, y) + GreenAt(frame, x + 1, y) + GreenAt(frame, x, y + 1) +
                     GreenAt(frame, x + 1, y + 1)) /
                    4;
      if (v > threshold) {
        sw += v;
        sx += v * x;
        sy += v * y;
      }
    }
  const double divisor = sw != 0 ? static_cast<double>(sw) : 1.0;
  TPlanetCentre c;
  c.X = static_cast<double>(sx) / divisor + 0.5;
  c.Y = static_cast<double>(sy) / divisor + 0.5;
  c.Valid = c.X >= 40 && c.X <= frame.Width() - 41 && c.Y >= 40 && c.Y <= frame.Height() - 41;
  return c;
}

// What a Y800 output keeps of a 24-bit crop: its green bytes.
TBitmap GreenOf(const TBitmap& crop) {
  TBitmap green(crop.Width(), crop.Height(), TPixelFormat::pf8bit);
  for (int y = 0; y < crop.Height(); ++y)
    for (int x = 0; x < crop.Width(); ++x) green.ScanLine(y)[x] = crop.ScanLine(y)[3 * x + 1];
  return green;
}

// The colours of a mosaic square of 8-bit views (grey bitmap bytes), debayered at the capture's
// depth: 8-bit samples as they are, 2-byte ones as the views in their top 8 bits (the captures here
// hold nothing below them); then the levels.
TBitmap ReferenceDebayered(const TBitmap& mosaic, const TSampleFormat& samples, float factor) {
  const int side = mosaic.Width();
  const std::size_t count = static_cast<std::size_t>(side) * side;
  TBitmap colour(side, side);
  std::vector<std::uint8_t> bytes(count), bgr8(3 * count);
  std::vector<std::uint16_t> deep(count), bgr16(3 * count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = mosaic.ScanLine(0)[3 * i + 1];
    deep[i] = static_cast<std::uint16_t>(bytes[i] << (samples.Depth - 8));
  }
  if (samples.SampleBytes == 1) {
    Debayer(bytes.data(), side, side, samples.Pattern, bgr8.data());
  } else {
    Debayer(deep.data(), side, side, samples.Pattern, (1 << samples.Depth) - 1, bgr16.data());
    for (std::size_t i = 0; i < 3 * count; ++i)
      bgr8[i] = static_cast<std::uint8_t>(bgr16[i] >> (samples.Depth - 8));
  }
  for (std::size_t i = 0; i < 3 * count; ++i)
    colour.ScanLine(0)[i] = ReferenceLevel(bgr8[i], factor);
  return colour;
}

struct TRefSettings {
  int Radius = 60;
  int Threshold = 30;
  float Levels = 1.0f;
  bool ThreePixel = false;
};

// A frame's square in the forms of a colour and a Y800 output.
struct TRefCrop {
  TBitmap Colour;
  TBitmap Grey;
};

// The crop of every frame (none where the reader refuses it or it has no usable centre). A mosaic
// is centred on its cells, its square starts on the even column and row nearest to where it would
// start, its grey form is the raw mosaic and its colour form debayered.
std::vector<std::optional<TRefCrop>> ReferenceCrops(TVideoSource& reader, const TRefSettings& s) {
  const TSampleFormat& samples = reader.Layout().Samples;
  const bool mosaic = samples.Kind == TSampleKind::Bayer;
  std::vector<std::optional<TRefCrop>> crops;
  for (std::int32_t f = 0; f < static_cast<std::int32_t>(reader.FrameCount()); ++f) {
    TBitmap frame;
    std::optional<TRefCrop> crop;
    if (reader.GetFrame(f, frame)) {
      const TPlanetCentre c = mosaic ? ReferenceCellCentre(frame, s.Threshold)
                                     : ReferenceCentre(frame, s.Threshold, s.ThreePixel);
      if (c.Valid) {
        int cx = static_cast<int>(std::nearbyint(c.X)), cy = static_cast<int>(std::nearbyint(c.Y));
        if (mosaic) {
          cx = 2 * static_cast<int>(std::nearbyint((c.X - s.Radius) / 2)) + s.Radius;
          cy = 2 * static_cast<int>(std::nearbyint((c.Y - s.Radius) / 2)) + s.Radius;
        }
        crop.emplace();
        crop->Colour = ReferenceCrop(frame, cx, cy, s.Radius, s.Levels);
        crop->Grey = GreenOf(crop->Colour);
        if (mosaic)
          crop->Colour =
              ReferenceDebayered(ReferenceCrop(frame, cx, cy, s.Radius, 1.0f), samples, s.Levels);
      }
    }
    crops.push_back(std::move(crop));
  }
  return crops;
}

// The pixel block a colour AVI keeps of a 24-bit bitmap, as its writer's 24-bit entry makes it.
std::vector<std::uint8_t> DibPixels(const TBitmap& bitmap) {
  const TDibSizes sizes = GetDIBSizes(bitmap, TPixelFormat::pf24bit);
  std::vector<std::uint8_t> header(sizes.InfoHeaderSize), bits(sizes.ImageSize);
  EXPECT_TRUE(GetDIB(bitmap, header.data(), bits.data(), TPixelFormat::pf24bit));
  return bits;
}

// Whether a crop in `form` holds the reference's square.
bool SameCrop(const TCrop& crop, TCropForm form, const TRefCrop& expected) {
  switch (form) {
    case TCropForm::Grey8:
      return SamePixels(crop.Bitmap, expected.Grey);
    case TCropForm::ColourDib:
      return crop.Dib == DibPixels(expected.Colour);
    default:
      return SamePixels(crop.Bitmap, expected.Colour);
  }
}

}  // namespace

TEST(CentroidSums, MatchTheReferenceOnEveryKindOfRow) {
  // Widths around the sixteen-sample steps (rows ending 1, 3 and 12 samples past one) and past the
  // 2048-sample blocks; thresholds at and beyond the ends of the byte range.
  std::mt19937 random(7);
  for (int pixelBytes : {1, 2, 3})
    for (int width : {6, 7, 8, 37, 38, 61, 70, 203, 4200})
      for (bool threePixel : {false, true})
        for (int threshold : {-5, 0, 100, 254, 255}) {
          SCOPED_TRACE(testing::Message()
                       << pixelBytes << " bytes a pixel, width " << width << ", three-pixel "
                       << threePixel << ", threshold " << threshold);
          const int height = 5;
          const std::size_t stride = static_cast<std::size_t>(width) * pixelBytes + 3;
          TBytes stored(stride * height);
          for (auto& b : stored) b = static_cast<std::uint8_t>(random());
          TBitmap decoded(width, height);
          for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
              for (int k = 0; k < 3; ++k)
                decoded.ScanLine(y)[3 * x + k] = stored[y * stride + x * pixelBytes +
                                                        (pixelBytes == 3   ? k
                                                         : pixelBytes == 2 ? 1
                                                                           : 0)];
          TFrameView view;
          view.Base = stored.data();
          view.Stride = static_cast<std::ptrdiff_t>(stride);
          view.Width = width;
          view.Height = height;
          view.PixelBytes = pixelBytes;

          const TPlanetCentre expected = ReferenceCentre(decoded, threshold, threePixel);
          const TPlanetCentre got = LocatePlanet(view, threshold, threePixel);
          EXPECT_EQ(got.X, expected.X);
          EXPECT_EQ(got.Y, expected.Y);
          EXPECT_EQ(got.Valid, expected.Valid);
          const TPlanetCentre fromBitmap = LocatePlanet(decoded, threshold, threePixel);
          EXPECT_EQ(fromBitmap.X, expected.X);
          EXPECT_EQ(fromBitmap.Y, expected.Y);
          // The narrower vectors, which the processor's widest would otherwise hide.
          TCentroidSums narrow(view, threshold, threePixel, TCentroidSums::TVectors::Narrow);
          for (int y = 0; y < height; y += 2) narrow.AddRow(view, y);
          EXPECT_EQ(narrow.Centre().X, expected.X);
          EXPECT_EQ(narrow.Centre().Y, expected.Y);
        }
}

TEST(CentroidSums, MosaicCellsMatchTheReference) {
  // 1 or 2 bytes a sample, either byte order, shifts of 9 to 16-bit samples; random samples, so
  // that many cells of 2-byte ones lie above 255 when shifted and count as 255.
  const TCellSamples formats[] = {
      {1, false, 2}, {2, false, 3}, {2, false, 6}, {2, false, 10}, {2, true, 6},
  };
  std::mt19937 random(11);
  for (const TCellSamples& cells : formats)
    for (int width : {6, 7, 8, 37, 38, 61, 70, 203, 4200})
      for (int threshold : {-5, 0, 100, 254, 255})
        for (auto vectors : {TCentroidSums::TVectors::Widest, TCentroidSums::TVectors::Narrow}) {
          SCOPED_TRACE(testing::Message()
                       << cells.Bytes << " bytes a sample, big-endian " << cells.BigEndian
                       << ", shift " << cells.Shift << ", width " << width << ", threshold "
                       << threshold << ", narrow " << (vectors == TCentroidSums::TVectors::Narrow));
          const int height = 5;
          const std::size_t stride = static_cast<std::size_t>(width) * cells.Bytes + 3;
          TBytes stored(stride * height);
          for (auto& b : stored) b = static_cast<std::uint8_t>(random());
          const auto sample = [&](int x, int y) {
            const std::uint8_t* p = stored.data() + y * stride + x * cells.Bytes;
            if (cells.Bytes == 1) return unsigned{p[0]};
            return cells.BigEndian ? p[0] * 256u + p[1] : p[1] * 256u + p[0];
          };
          // Every cell on the sampled rows, its value at the sampled column of its top-left pixel.
          std::int64_t sw = 0, sx = 0, sy = 0;
          for (int y = 0; y + 1 < height; y += 2)
            for (int x = 2; x <= width - 5; x += 2) {
              const unsigned sum =
                  sample(x, y) + sample(x + 1, y) + sample(x, y + 1) + sample(x + 1, y + 1);
              const int v = static_cast<int>(std::min(sum >> cells.Shift, 255u));
              if (v > threshold) {
                sw += v;
                sx += v * x;
                sy += v * y;
              }
            }
          TFrameView view;
          view.Width = width;
          view.Height = height;
          view.PixelBytes = 1;
          TCentroidSums sums(view, threshold, false, vectors);
          for (int y = 0; y + 1 < height; y += 2)
            sums.AddCells(stored.data() + y * stride, stored.data() + (y + 1) * stride, y, cells);
          const TPlanetCentre got = sums.Centre(0.5);
          const double divisor = sw != 0 ? static_cast<double>(sw) : 1.0;
          EXPECT_EQ(got.Found, sw != 0);
          EXPECT_EQ(got.X, static_cast<double>(sx) / divisor + 0.5);
          EXPECT_EQ(got.Y, static_cast<double>(sy) / divisor + 0.5);
        }
}

TEST(FramePipeline, CropsAreThoseOfTheReferenceForEveryInputAndSetting) {
  for (const TKindCase& kind : AllKinds) {
    SCOPED_TRACE(kind.Name);
    const auto reader = OpenCapture(kind.Kind);
    for (float levels : {1.0f, 0.5f, 1.7f})
      for (bool threePixel : {false, true}) {
        TRefSettings ref;
        ref.Levels = levels;
        ref.ThreePixel = threePixel;
        const auto expected = ReferenceCrops(*reader, ref);
        ASSERT_EQ(expected.size(), 8u);
        ASSERT_FALSE(expected[2] || expected[3] || expected[4]);  // the reference skips these
        for (TCropForm form : {TCropForm::Grey8, TCropForm::Colour24, TCropForm::ColourDib})
          for (int threads : {1, 3})
            for (bool banded : {false, true}) {
              SCOPED_TRACE(testing::Message()
                           << "levels " << levels << ", three-pixel " << threePixel << ", form "
                           << static_cast<int>(form) << ", " << threads << " threads"
                           << (banded ? ", read in bands" : ""));
              TCutSettings cut;
              cut.Radius = ref.Radius;
              cut.Threshold = ref.Threshold;
              cut.LevelsFactor = levels;
              cut.Form = form;
              if (banded) {
                cut.WholeFrameBytes = 0;
                cut.BandBytes = 5000;  // a few rows at a time
              }
              // Every frame in frame order; then squares placed where that found them, in
              // an order of their own.
              std::vector<std::int32_t> order;
              std::vector<TPlacedSquare> placed(expected.size());
              TFramePipeline::Run(
                  *reader, threads, TFrameOrder::All(static_cast<std::int32_t>(expected.size())),
                  cut, [&] { return threePixel; },
                  [&](const TFrameVerdict& verdict, const TCrop* crop) {
                    const std::int32_t f = verdict.Index;
                    order.push_back(f);
                    ASSERT_EQ(crop != nullptr, expected[f].has_value()) << "frame " << f;
                    EXPECT_EQ(verdict.Fate == TFrameFate::Kept, expected[f].has_value());
                    placed[f] = {f, verdict.Left, verdict.Top};
                    if (crop) {
                      EXPECT_TRUE(SameCrop(*crop, form, *expected[f])) << "frame " << f;
                    }
                  });
              EXPECT_EQ(order, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
              const std::vector<TPlacedSquare> listed = {placed[6], placed[0], placed[7],
                                                         placed[1]};
              order.clear();
              TFramePipeline::Run(*reader, threads, TFrameOrder::Of(listed), cut, {},
                                  [&](const TFrameVerdict& verdict, const TCrop* crop) {
                                    const std::int32_t f = verdict.Index;
                                    order.push_back(f);
                                    ASSERT_NE(crop, nullptr) << "frame " << f;
                                    EXPECT_TRUE(SameCrop(*crop, form, *expected[f]))
                                        << "frame " << f << " placed";
                                  });
              EXPECT_EQ(order, (std::vector<std::int32_t>{6, 0, 7, 1}));
            }
      }
  }
}

namespace {

// A selection's first pass with the edge test: frames judged and cut as `form`; `banded` reads
// them in small bands instead of whole.
TCutSettings JudgingSettings(int radius, int threshold, TCropForm form, bool banded) {
  TCutSettings cut;
  cut.Radius = radius;
  cut.Threshold = threshold;
  cut.Form = form;
  cut.Judge = true;
  cut.RejectPartial = true;
  if (banded) {
    cut.WholeFrameBytes = 0;
    cut.BandBytes = 5000;
  }
  return cut;
}

}  // namespace

// A frame that is only judged (a selection's first pass) may be scored where its square lies in
// the frame rather than cut out first: scores and verdicts must be those of the square cut out,
// read whole or in bands.
TEST(FramePipeline, FramesOnlyJudgedScoreAsTheirSquaresCutOut) {
  for (const TKindCase& kind : AllKinds) {
    SCOPED_TRACE(kind.Name);
    const auto reader = OpenCapture(kind.Kind);
    const auto verdicts = [&](TCropForm form, bool banded) {
      const TCutSettings cut =
          JudgingSettings(TRefSettings().Radius, TRefSettings().Threshold, form, banded);
      std::vector<TFrameVerdict> judged;
      TFramePipeline::Run(
          *reader, 1, TFrameOrder::All(8), cut, {},
          [&](const TFrameVerdict& verdict, const TCrop*) { judged.push_back(verdict); });
      return judged;
    };
    const std::vector<TFrameVerdict> cutOut = verdicts(TCropForm::Grey8, false);
    ASSERT_EQ(cutOut.size(), 8u);
    // The discs' texture is too fine for a mosaic's cells; whole pixels score it.
    const bool mosaic = kind.Kind == TKind::MosaicGrey || kind.Kind == TKind::MosaicSer12;
    if (!mosaic) {
      EXPECT_TRUE(std::any_of(cutOut.begin(), cutOut.end(),
                              [](const TFrameVerdict& v) { return v.Quality > 0; }));
    }
    for (const bool banded : {false, true}) {
      const std::vector<TFrameVerdict> judged = verdicts(TCropForm::None, banded);
      ASSERT_EQ(judged.size(), cutOut.size());
      for (std::size_t f = 0; f < judged.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f << (banded ? ", read in bands" : ""));
        EXPECT_EQ(judged[f].Fate, cutOut[f].Fate);
        EXPECT_EQ(judged[f].Left, cutOut[f].Left);
        EXPECT_EQ(judged[f].Top, cutOut[f].Top);
        // (Frames without a centre score NaN either way.)
        const double score = judged[f].Quality, expected = cutOut[f].Quality;
        EXPECT_TRUE(score == expected || (std::isnan(score) && std::isnan(expected)))
            << score << " against " << expected;
      }
    }
  }
}

// A frame read whole gets a quick look at its edges before the edge test walks them; a planet cut
// by any edge must still be told, as it is on a frame read in bands.
TEST(FramePipeline, PlanetsCutByAnyEdgeAreToldReadWholeOrInBands) {
  constexpr int w = 200, h = 160, planetRadius = 50;
  struct Case {
    const char* name;
    int x, y;  // the planet's centre, 45 pixels from the edge it runs over
    TFrameFate fate;
  };
  const Case cases[] = {
      {"left", 45, 80, TFrameFate::Partial}, {"right", w - 1 - 45, 80, TFrameFate::Partial},
      {"top", 100, 45, TFrameFate::Partial}, {"bottom", 100, h - 1 - 45, TFrameFate::Partial},
      {"inside", 100, 80, TFrameFate::Kept},
  };
  for (const Case& c : cases) {
    TAviFile file;
    file.Streams[0].Width = w;
    file.Streams[0].Height = -h;  // top row first
    TBytes frame(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        frame[y * w + x] =
            (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= planetRadius * planetRadius ? 220 : 5;
    file.Frames.push_back(frame);
    TVideoFile reader;
    ASSERT_TRUE(reader.Open(std::make_unique<MemoryByteSource>(BuildAvi(file).Bytes), "c.avi"))
        << reader.LastError();
    for (const bool banded : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (banded ? ", read in bands" : ""));
      const TCutSettings cut = JudgingSettings(40, 30, TCropForm::None, banded);
      std::vector<TFrameFate> fates;
      TFramePipeline::Run(
          reader, 1, TFrameOrder::All(1), cut, {},
          [&](const TFrameVerdict& verdict, const TCrop*) { fates.push_back(verdict.Fate); });
      EXPECT_EQ(fates, std::vector<TFrameFate>{c.fate});
    }
  }
}

namespace {

struct TRunCase {
  const char* Name;
  bool Y800;
  int LevelsPosition;
  bool CheckBox2;
};

// The outputs the per-frame step and the writers' 24-bit entry points give for `sources`.
void WriteReferenceOutput(const std::string& source, const std::string& output, const TRunCase& c,
                          int radius) {
  TVideoFile reader;
  ASSERT_TRUE(reader.Open(source)) << reader.LastError();
  TRefSettings ref;
  ref.Radius = radius;
  ref.Levels = static_cast<float>(c.LevelsPosition / 100.0);
  ref.ThreePixel = c.CheckBox2;
  const auto crops = ReferenceCrops(reader, ref);
  if (c.Y800) {
    TTinyAviWriter writer;
    ASSERT_TRUE(writer.Open(output));
    for (const auto& crop : crops)
      if (crop) writer.AddGreyFrame(crop->Grey);
    writer.WriteIndex();
    writer.WriteHeader();
    ASSERT_TRUE(writer.Close());
  } else {
    TAviWriter writer;
    writer.FileName = output;
    writer.Width = c.CheckBox2 ? 640 : 2 * radius;
    writer.Height = c.CheckBox2 ? 480 : 2 * radius;
    writer.OpenVideo();
    for (std::size_t f = 0; f < crops.size(); ++f)
      if (crops[f]) writer.AddFrame(crops[f]->Colour, static_cast<std::int32_t>(f));
    writer.CloseVideo();
  }
}

}  // namespace

TEST(BatchRun, OutputsAndReportsAreThoseOfTheReferenceWhateverTheJobs) {
  TempDir dir;
  const std::vector<std::pair<TKind, std::string>> sources = {
      {TKind::Grey, dir.File("grey.avi")},
      {TKind::BgrBottomUp, dir.File("colour.avi")},
      {TKind::Grey16, dir.File("grey16.avi")},
      {TKind::PaletteBottomUp, dir.File("palette.avi")},
      {TKind::GreyPaletteTopDown, dir.File("grey-palette.avi")},
      {TKind::Ser12Low, dir.File("deep.ser")},
      {TKind::SerRgb8, dir.File("rgb.ser")},
      {TKind::MosaicSer12, dir.File("mosaic.ser")},
  };
  for (const auto& [kind, path] : sources) {
    const TBytes bytes = Capture(kind);
    WriteAllBytes(path, bytes);
  }
  const TRunCase cases[] = {
      {"Y800", true, 100, false},
      {"Y800, levels 0.5, three-pixel", true, 50, true},
      {"colour", false, 100, false},
      {"colour, levels 1.7, three-pixel", false, 170, true},
  };
  const int radiusPosition = 15;  // a radius of 60
  for (const TRunCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> firstCalls, firstLog;
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(testing::Message() << jobs << " jobs");
      RecordingRunView view;
      for (const auto& source : sources) view.Files.push_back(source.second);
      view.Files.insert(view.Files.begin() + 1, dir.File("missing.avi"));
      view.Radius = radiusPosition;
      view.Y800 = c.Y800;
      view.Levels = c.LevelsPosition;
      view.CheckBox2 = c.CheckBox2;
      TCropSession session(view);
      session.OutputDir = dir.File("out/");
      std::filesystem::create_directories(session.OutputDir);
      session.Jobs = jobs;
      session.Button1Click();
      EXPECT_EQ(session.LastRun().Done, 8);

      for (const auto& [kind, path] : sources) {
        const std::string stem =
            path.substr(path.rfind('/') + 1, path.size() - path.rfind('/') - 5);
        const std::string name = stem + (c.Y800 ? "_vorliskTiny.avi" : "_vorlisk.avi");
        WriteReferenceOutput(path, dir.File("reference.avi"), c, 4 * radiusPosition);
        EXPECT_TRUE(ReadAllBytes(session.OutputDir + name) ==
                    ReadAllBytes(dir.File("reference.avi")))
            << name;
      }
      // With several jobs the three-pixel switch is asked once a file instead of once a frame
      // (only the terminal runs several, and its switch cannot change); every other call stays.
      std::erase(view.Calls, "CheckBox2Checked");
      if (jobs == 1) {
        firstCalls = view.Calls;
        firstLog = view.Log;
      } else {
        EXPECT_EQ(view.Calls, firstCalls);
        EXPECT_EQ(view.Log, firstLog);
      }
      std::filesystem::remove_all(session.OutputDir);
    }
  }
}
