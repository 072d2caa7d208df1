/*
 * Opens the given bytes, decodes a few frames, crops them through the preview path and cuts them
 * through the batch path, and returns the first broken rule that stops it as text. All of this
 * runs once on a new reader and once on a reader that already holds a valid file. Refusing the
 * bytes or a frame is a legal outcome as long as the reader gives a reason. The order matters: the
 * first frame is read again last, after the other work has used the reader's buffers.
 */
#include "support/ReaderExercise.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "detection/Centring.h"
#include "formats/VideoFile.h"
#include "platform/ByteSource.h"
#include "run/FrameCropper.h"
#include "run/FrameCutter.h"
#include "run/FrameSink.h"
#include "support/DamagedAvis.h"
#include "support/SamePixels.h"

namespace {

// Keeps the work small however many frames a file claims.
constexpr std::size_t MaxFramesDecoded = 8;

// Counts crops of the wrong size.
class TCheckingSink final : public TFrameSink {
 public:
  // Exercise switches this between 40 and 64, so the side expected of a crop is 80 or 128 pixels.
  std::int32_t Radius = 40;
  int WrongCrops = 0;
  void CropReady(const TBitmap& crop, std::int32_t, bool) override {
    if (crop.Width() != 2 * Radius || crop.Height() != 2 * Radius) ++WrongCrops;
  }
  void Idle() override {}
};

// First, last and some frames between, at most MaxFramesDecoded.
std::vector<std::int64_t> FramesToDecode(std::uint32_t count) {
  std::vector<std::int64_t> picks;
  if (count > 0) {
    const std::int64_t last = std::int64_t{count} - 1;
    // The ends come first, and duplicates or positions outside the file are dropped: 3 frames give
    // 0, 2, 1, and a single frame gives just 0. The 64-bit type keeps 3 * last from overflowing
    // for a large count.
    for (std::int64_t f : {std::int64_t{0}, last, last / 2, std::int64_t{1}, last - 1, last / 4,
                           3 * last / 4, last / 3})
      if (f >= 0 && f <= last && std::find(picks.begin(), picks.end(), f) == picks.end() &&
          picks.size() < MaxFramesDecoded)
        picks.push_back(f);
  }
  return picks;
}

// The batch run's path on the same frames: every output form, read whole and in bands, and the
// frames taken as a mosaic when they hold grey samples.
std::string ExerciseCutter(TVideoFile& reader, const std::vector<std::int64_t>& picks) {
  const TCropForm forms[] = {TCropForm::Samples, TCropForm::Colour24, TCropForm::Grey8,
                             TCropForm::ColourDib};
  std::string problem;
  for (const bool mosaic : {false, true}) {
    // A text returned here means that the pattern was refused, so the mosaic pass is left out and
    // this is not a problem.
    if (mosaic && !reader.SetBayerPattern(TBayerPattern::GRBG).empty()) break;
    std::size_t turn = 0;
    for (const std::int64_t f : picks) {
      TCutSettings cut;
      cut.Radius = 40;
      cut.Threshold = 30;
      cut.LevelsFactor = 1.5f;
      // The settings rotate with the turn: turn 3, for one, asks for ColourDib, rejects partial
      // squares and reads in bands. The turn also advances when a cut gives nothing.
      cut.Form = forms[turn % 4];
      // Judged too, the edge test on frames read whole and in bands alike.
      cut.Judge = true;
      cut.RejectPartial = turn % 3 == 0;
      if (turn++ % 2 == 1) {
        cut.WholeFrameBytes = 0;
        cut.BandBytes = 4096;
      }
      TFrameCutter cutter(reader, cut);
      TCrop crop;
      if (!cutter.Cut(static_cast<std::int32_t>(std::min<std::int64_t>(f, INT32_MAX)), crop)) {
        // Giving no square is fine for a rejected frame; only a verdict of Kept contradicts it.
        if (crop.Verdict.Fate == TFrameFate::Kept) problem = "a kept frame without a square";
        continue;
      }
      // A square placed where the cut found it is the same square.
      TCrop again;
      if (!cutter.CutAt({crop.Verdict.Index, crop.Verdict.Left, crop.Verdict.Top}, again))
        problem = "a square that cannot be cut again where it was found";
      else if (cut.Form == TCropForm::Samples
                   ? !std::equal(crop.Samples.Bytes(),
                                 crop.Samples.Bytes() + crop.Samples.ByteCount(),
                                 again.Samples.Bytes())
                   : !SamePixels(crop.Bitmap, again.Bitmap) || crop.Dib != again.Dib)
        problem = "a square cut again where it was found differs";
      // The side is twice the radius of 40. A ColourDib square is 80 * 80 * 3 = 19200 bytes
      // without row padding, as 240 bytes a row is already a multiple of four.
      const bool sized = cut.Form == TCropForm::Samples ? crop.Samples.Side == 80
                         : cut.Form == TCropForm::ColourDib
                             ? crop.Dib.size() == 80 * 80 * 3
                             : crop.Bitmap.Width() == 80 && crop.Bitmap.Height() == 80;
      if (!sized) problem = "a square of the wrong size";
    }
  }
  // Without this reset the first frame would be read again under the mosaic pattern and compared
  // with a copy decoded without one.
  reader.SetBayerPattern(TBayerPattern::None);
  return problem;
}

std::string Exercise(TVideoFile& reader, const std::uint8_t* data, std::size_t size) {
  if (!reader.Open(std::make_unique<MemoryByteSource>(data, size), "fuzz.avi")) {
    if (reader.LastError().empty()) return "a refusal without a reason";
    if (!reader.OpenFileName().empty()) return "a refused file still counts as open";
    return {};
  }
  const std::uint32_t count = reader.FrameCount();
  TCheckingSink sink;
  bool threePixel = false;
  // The cropper gets the flag through a callback that reads the local variable, so the flip at the
  // end of each turn reaches it without a new cropper.
  TFrameCropper cropper(sink, [&threePixel] { return threePixel; });
  TBitmap frame, firstFrame;
  bool firstDecoded = false;
  const std::vector<std::int64_t> picks = FramesToDecode(count);
  for (const std::int64_t f : picks) {
    // A position can exceed the signed 32-bit index, so larger ones are held at INT32_MAX.
    const auto index = static_cast<std::int32_t>(std::min<std::int64_t>(f, INT32_MAX));
    if (reader.GetFrame(index, frame)) {
      if (frame.PixelFormat() != TPixelFormat::pf24bit || frame.Empty())
        return "a decoded frame without pixels";
      if (f == picks.front()) {
        // Later turns decode into the same bitmap, so the first frame needs its own copy for the
        // comparison at the end.
        firstFrame.Assign(frame);
        firstDecoded = true;
      }
      const TPlanetCentre centre = LocatePlanet(frame, 30, threePixel);
      if (centre.Valid)
        cropper.CropFrame(frame, RoundHalfEven(centre.X), RoundHalfEven(centre.Y), sink.Radius,
                          1.5f, false, index);
    } else if (reader.LastError().empty()) {
      return "a refused frame without a reason";
    }
    threePixel = !threePixel;
    sink.Radius = sink.Radius == 40 ? 64 : 40;
  }
  if (sink.WrongCrops > 0) return "a crop of the wrong size";
  if (std::string problem = ExerciseCutter(reader, picks); !problem.empty()) return problem;
  // A frame depends on its own bytes only, never on what an earlier frame left in a buffer.
  if (firstDecoded && picks.size() > 1) {
    if (!reader.GetFrame(static_cast<std::int32_t>(picks.front()), frame))
      return "the first frame was refused when read again";
    if (!SamePixels(frame, firstFrame)) return "the first frame changed when read again";
  }
  // The index is signed, so the check is made only while the count stays below INT32_MAX.
  if (count < static_cast<std::uint32_t>(INT32_MAX) &&
      reader.GetFrame(static_cast<std::int32_t>(count), frame))
    return "the frame after the last was decoded";
  if (reader.GetFrame(-1, frame)) return "frame -1 was decoded";
  return {};
}

}  // namespace

std::string ExerciseReader(const std::uint8_t* data, std::size_t size) {
  {
    TVideoFile fresh;
    if (std::string problem = Exercise(fresh, data, size); !problem.empty())
      return "new reader: " + problem;
  }
  // Built on the first call and kept, since a fuzzing run calls this function over and over; the
  // bytes also outlive the reader opened on them.
  static const TBytes valid = ValidGreyAvi().Bytes;
  TVideoFile used;
  // The used reader must really hold the valid file first, or the second pass would repeat the
  // first.
  if (!used.Open(std::make_unique<MemoryByteSource>(valid.data(), valid.size()), "valid.avi") ||
      used.FrameCount() != 3)
    return "the valid capture was refused: " + used.LastError();
  if (std::string problem = Exercise(used, data, size); !problem.empty())
    return "used reader: " + problem;
  return {};
}
